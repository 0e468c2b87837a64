/*
 * Turns a search hit into the texts of a result row, all in the constructor, so reading a row
 * later formats nothing.
 */
#include "Norvane.App/ViewModels/SearchHitViewModel.h"
#include "Norvane.App/Services/SizeFormatter.h"

#include <QLocale>

namespace Norvane {

SearchHitViewModel::SearchHitViewModel(SearchHit hit)
    : m_hit(std::move(hit))
{
    if (const std::optional<VfsPath> parent = m_hit.Path.Parent())
        m_location = parent->Path();
    m_sizeText = m_hit.IsDirectory ? QStringLiteral("<DIR>") : SizeFormatter::Humanize(m_hit.Size);
    if (m_hit.Modified != DateTimeOffset())
        m_modifiedText
            = QLocale().toString(m_hit.Modified.ToQDateTime().toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    // A hit without a preview gets an empty text, which HasPreview reports as none.
    m_preview = m_hit.Preview.value_or(QString());
}

} // namespace Norvane
