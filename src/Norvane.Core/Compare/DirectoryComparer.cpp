/*
 * Decides which file names to mark in two listings. The right files go into a map under the given
 * name rules, the left list is checked against it, and a last pass over the right list marks what
 * found no partner. Folders are skipped on both sides, so a left file whose right namesake is a
 * folder counts as missing there.
 */
#include "Norvane.Core/Compare/DirectoryComparer.h"

#include "Norvane.Core/FileSystem/FileSystemEntry.h"

namespace Norvane {

int DirectoryComparer::CompareTimes(const DateTimeOffset& a, const DateTimeOffset& b, bool approximate)
{
    // The bound itself still counts as equal: exact times 2 seconds apart give 0, one tick more
    // gives 1 or -1.
    const qint64 tolerance = approximate ? ApproximateTimeSpanTicks : 2 * DateTimeOffset::TicksPerSecond;
    const qint64 difference = a.UtcTicks() - b.UtcTicks();
    if (difference > tolerance)
        return 1;
    if (difference < -tolerance)
        return -1;
    return 0;
}

DirectoryComparison DirectoryComparer::Compare(
    const QList<CompareItem>& left, const QList<CompareItem>& right, NameComparer nameComparer)
{
    auto rightFiles = MakeNameMap<const CompareItem*>(nameComparer);
    for (const CompareItem& item : right) {
        // Of right names the comparer holds equal, the last one supplies the time and size.
        if (!item.IsDirectory)
            rightFiles.insert_or_assign(item.Name, &item);
    }

    DirectoryComparison result { MakeNameSet(nameComparer), MakeNameSet(nameComparer) };
    // Filled with left spellings but asked for right ones, which works because it shares the map's
    // comparer.
    NameSet matched = MakeNameSet(nameComparer);
    for (const CompareItem& l : left) {
        if (l.IsDirectory)
            continue;
        auto found = rightFiles.find(l.Name);
        if (found == rightFiles.end()) {
            result.MarkLeft.insert(l.Name);
            continue;
        }
        const CompareItem& r = *found->second;
        matched.insert(l.Name);
        // Times that cannot tell which file is newer count as equal: the sizes decide.
        switch (CompareTimes(l.Modified, r.Modified, l.ModifiedIsApproximate || r.ModifiedIsApproximate)) {
        case 1:
            result.MarkLeft.insert(l.Name);
            break;
        case -1:
            result.MarkRight.insert(r.Name);
            break;
        default:
            if (l.Size != r.Size) {
                result.MarkLeft.insert(l.Name);
                result.MarkRight.insert(r.Name);
            }
            break;
        }
    }
    for (const CompareItem& r : right) {
        if (!r.IsDirectory && !matched.contains(r.Name))
            result.MarkRight.insert(r.Name);
    }
    return result;
}

} // namespace Norvane
