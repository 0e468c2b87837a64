#include "Norvane.App/Services/BookmarkService.h"

#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Errors.h"

namespace Norvane {

namespace {

QString PathOf(const BookmarkConfig& bookmark)
{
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
    m_config->Current().Bookmarks().append(bookmark);
    m_config->Store().Save(m_config->Current());
}

void BookmarkService::Remove(const BookmarkConfig& bookmark)
{
    const QString path = PathOf(bookmark);
    const qsizetype removed
        = m_config->Current().Bookmarks().removeIf([&](const BookmarkConfig& b) { return PathOf(b) == path; });
    if (removed > 0)
        m_config->Store().Save(m_config->Current());
}

bool BookmarkService::Contains(const QString& path) const
{
    const QList<BookmarkConfig>& list = Bookmarks();
    return std::any_of(list.begin(), list.end(), [&](const BookmarkConfig& b) { return PathOf(b) == path; });
}

} // namespace Norvane
