#pragma once

#include "Norvane.Core/Compare/DiffRow.h"
#include "Norvane.Core/Compare/TextLines.h"
#include "Norvane.Core/Threading.h"

#include <QList>
#include <QStringList>

namespace Norvane {

// Aligns two lists of lines into the rows of a side-by-side comparison: the common start
// and end are stripped, the middle is searched for a shortest edit script (Myers), and each
// run of deletions and insertions becomes rows, pairing a deleted line with an inserted
// line as one Changed row. Pure and stateless; safe on any thread.
//
// The search keeps, per pass, only the diagonals its backtrack reads. When that history
// would pass the budget (or the middles hold more than SearchLineLimit lines together),
// the middle is paired wholesale instead, which is linear.
class FileDiffEngine
{
public:
    static constexpr qint64 SearchLineLimit = 100'000;
    // Entries (4 bytes each) of search history kept at most: 128 MiB.
    static constexpr qint64 DefaultHistoryBudget = 32 * 1024 * 1024;

    static QList<DiffRow> Diff(const QStringList& left, const QStringList& right, CancellationToken token = {});
    static QList<DiffRow> Diff(
        const QStringList& left, const QStringList& right, qint64 historyBudget, CancellationToken token);
    // The rows' texts share the buffers of the two line sets.
    static QList<DiffRow> Diff(
        const TextLines& left, const TextLines& right, qint64 historyBudget, CancellationToken token);
};

} // namespace Norvane
