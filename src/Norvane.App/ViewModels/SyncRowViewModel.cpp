/*
 * Turns one compared item into what its list row shows and proposes: a difference label, a text
 * for either side and a default copy direction. The texts are worked out from Item on each call
 * and nothing is cached. SyncViewModel::RunCompare seeds a row with DefaultDirection, and the list
 * model of SyncViewModel reads the text methods through its roles.
 */
#include "Norvane.App/ViewModels/SyncRowViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/SizeFormatter.h"

namespace Norvane {

const QList<SyncDirection>& SyncRowViewModel::Directions()
{
    static const QList<SyncDirection> all { SyncDirection::None, SyncDirection::ToRight, SyncDirection::ToLeft };
    return all;
}

// The side that has the file alone, or has it newer, is the source. Conflict and Equal fall to the
// default and get None, so a conflict is copied only after SetDirection has given it a direction.
SyncDirection SyncRowViewModel::DefaultDirection(SyncDifference difference)
{
    switch (difference) {
    case SyncDifference::LeftOnly:
    case SyncDifference::LeftNewer:
        return SyncDirection::ToRight;
    case SyncDifference::RightOnly:
    case SyncDifference::RightNewer:
        return SyncDirection::ToLeft;
    default:
        return SyncDirection::None;
    }
}

QString SyncRowViewModel::DifferenceText(const ILocalizationService* localization) const
{
    switch (Item.Difference) {
    case SyncDifference::LeftOnly:
        return Tr(localization, QStringLiteral("sync.diff.leftOnly"), QStringLiteral("left only"));
    case SyncDifference::RightOnly:
        return Tr(localization, QStringLiteral("sync.diff.rightOnly"), QStringLiteral("right only"));
    case SyncDifference::LeftNewer:
        return Tr(localization, QStringLiteral("sync.diff.leftNewer"), QStringLiteral("left newer"));
    case SyncDifference::RightNewer:
        return Tr(localization, QStringLiteral("sync.diff.rightNewer"), QStringLiteral("right newer"));
    case SyncDifference::Conflict:
        return Tr(localization, QStringLiteral("sync.diff.conflict"), QStringLiteral("conflict"));
    default:
        return Tr(localization, QStringLiteral("sync.diff.equal"), QStringLiteral("equal"));
    }
}

QString SyncRowViewModel::LeftText() const
{
    return Side(LeftPresent(), Item.IsDirectory, Item.LeftSize, Item.LeftModified);
}

QString SyncRowViewModel::RightText() const
{
    return Side(RightPresent(), Item.IsDirectory, Item.RightSize, Item.RightModified);
}

QString SyncRowViewModel::Side(
    bool present, bool isDirectory, qint64 size, const std::optional<DateTimeOffset>& modified)
{
    // Absence is tested first, so a folder missing on this side shows the dash and not the folder
    // mark.
    if (!present)
        return QStringLiteral("\u2014");
    if (isDirectory)
        return QStringLiteral("<DIR>");
    QString text = SizeFormatter::Humanize(size) + QStringLiteral("  ");
    if (modified)
        text += QLocale::c().toString(modified->ToQDateTime().toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    // Without a time the text still ends in the two separator blanks, which are cut here.
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace Norvane
