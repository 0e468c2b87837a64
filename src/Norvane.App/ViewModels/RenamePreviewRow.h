#pragma once

#include <QString>

namespace Norvane {

class ILocalizationService;
struct RenamePlanItem;

// One line of the batch rename preview; immutable.
class RenamePreviewRow
{
public:
    RenamePreviewRow(const RenamePlanItem& item, const ILocalizationService* localization);

    const QString& OldName() const { return m_oldName; }
    const QString& NewName() const { return m_newName; }
    bool IsRename() const { return m_isRename; }
    bool IsProblem() const { return m_isProblem; }
    // Translated "unchanged", "empty name", "conflict" or "invalid name"; empty for a rename.
    const QString& StatusText() const { return m_statusText; }
    bool HasStatus() const { return !m_statusText.isEmpty(); }

    bool operator==(const RenamePreviewRow&) const = default;

private:
    QString m_oldName;
    QString m_newName;
    bool m_isRename = false;
    bool m_isProblem = false;
    QString m_statusText;
};

} // namespace Norvane
