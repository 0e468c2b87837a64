#pragma once

#include "Norvane.Core/Compare/CompareItem.h"
#include "Norvane.Core/Compare/DirectoryComparison.h"

#include <QList>

namespace Norvane {

// Compares the files of two panel listings (one folder level, by name, time and size) and
// tells which names to mark on each side: files the other side lacks, the newer of two
// namesakes, and both of two namesakes of equal time whose sizes differ. Folders are never
// marked and never stand in for a file. Pure; reads no file.
class DirectoryComparer
{
public:
    static DirectoryComparison Compare(
        const QList<CompareItem>& left, const QList<CompareItem>& right, NameComparer nameComparer);

    // 1 when a is later than b by more than 2 seconds, -1 when earlier by more, else 0. When
    // either time is approximate, only a gap wider than ApproximateTimeSpanTicks orders them.
    static int CompareTimes(const DateTimeOffset& a, const DateTimeOffset& b, bool approximate = false);
};

} // namespace Norvane
