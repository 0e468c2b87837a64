/*
 * Reads and edits the bookmark list of the current settings, with the path as a bookmark's
 * identity. Nothing is cached here; both edits go through ChangeListAndSave with a callback that
 * returns whether it altered the list.
 */
#include "Norvane.App/Services/BookmarkService.h"

#include "Norvane.App/Services/SettingsListEdit.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Errors.h"

namespace Norvane {

namespace {

QString PathOf(const BookmarkConfig& bookmark)
{
    // A missing path counts as an empty one, so bookmarks without a path are duplicates of each
    // other.
    return bookmark.Path.value_or(QString());
}

} // namespace

BookmarkService::BookmarkService(std::shared_ptr<IConfigService> config)
    : m_config(std::move(config))
{
    if (!m_config)
        throw ArgumentError(QStringLiteral("config"));
}

const QList<BookmarkConfig>& BookmarkService::Bookmarks() const
{
    return m_config->Current().Bookmarks();
}

void BookmarkService::Add(const BookmarkConfig& bookmark)
{
    if (Contains(PathOf(bookmark)))
        return;
    ChangeListAndSave(*m_config, m_config->Current().Bookmarks(), [&](QList<BookmarkConfig>& list) {
        list.append(bookmark);
        return true;
    });
}

void BookmarkService::Remove(const BookmarkConfig& bookmark)
{
    // Copied first, because the argument may refer to an element of the very list that removeIf
    // shifts.
    const QString path = PathOf(bookmark);
    ChangeListAndSave(*m_config, m_config->Current().Bookmarks(), [&](QList<BookmarkConfig>& list) {
        return list.removeIf([&](const BookmarkConfig& b) { return PathOf(b) == path; }) > 0;
    });
}

bool BookmarkService::Contains(const QString& path) const
{
    const QList<BookmarkConfig>& list = Bookmarks();
    return std::any_of(list.begin(), list.end(), [&](const BookmarkConfig& b) { return PathOf(b) == path; });
}

} // namespace Norvane
