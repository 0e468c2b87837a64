#pragma once

#include "Norvane.Core/Search/SearchHit.h"

#include <QString>

namespace Norvane {

// One result row of the find-files window; its texts are made once, off the UI thread.
class SearchHitViewModel
{
public:
    explicit SearchHitViewModel(SearchHit hit);

    const SearchHit& Hit() const { return m_hit; }
    const QString& Name() const { return m_hit.Name; }
    // The parent folder's path text, empty at a root.
    const QString& Location() const { return m_location; }
    // "<DIR>" for folders, else the humanised size.
    const QString& SizeText() const { return m_sizeText; }
    // Local time "yyyy-MM-dd HH:mm"; empty for the zero time.
    const QString& ModifiedText() const { return m_modifiedText; }
    const QString& Preview() const { return m_preview; }
    bool HasPreview() const { return !m_preview.isEmpty(); }

    bool operator==(const SearchHitViewModel& other) const { return m_hit == other.m_hit; }

private:
    SearchHit m_hit;
    QString m_location;
    QString m_sizeText;
    QString m_modifiedText;
    QString m_preview;
};

} // namespace Norvane
