/*
 * Copies what the preview shows out of a rename plan item, so a row keeps no reference to the plan
 * or to the localization service. The status text is looked up once, when the row is built.
 */
#include "Norvane.App/ViewModels/RenamePreviewRow.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Core/Rename/RenamePlanItem.h"

namespace Norvane {

namespace {

QString StatusTextOf(RenameStatus status, const ILocalizationService* localization)
{
    switch (status) {
    case RenameStatus::Ok:
        return QString();
    case RenameStatus::Unchanged:
        return Tr(localization, QStringLiteral("mren.rowUnchanged"), QStringLiteral("unchanged"));
    case RenameStatus::Empty:
        return Tr(localization, QStringLiteral("mren.rowEmpty"), QStringLiteral("empty name"));
    case RenameStatus::Conflict:
        return Tr(localization, QStringLiteral("mren.rowConflict"), QStringLiteral("conflict"));
    case RenameStatus::Invalid:
        return Tr(localization, QStringLiteral("mren.rowInvalid"), QStringLiteral("invalid name"));
    }
    // Reached only for a value outside the cases above; such a row has no status text, as if it
    // were Ok.
    return QString();
}

} // namespace

RenamePreviewRow::RenamePreviewRow(const RenamePlanItem& item, const ILocalizationService* localization)
    : m_oldName(item.OldName)
    , m_newName(item.NewName)
    , m_isRename(item.IsRename())
    , m_isProblem(item.IsProblem())
    , m_statusText(StatusTextOf(item.Status, localization))
{
}

} // namespace Norvane
