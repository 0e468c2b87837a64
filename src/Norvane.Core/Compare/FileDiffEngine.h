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
// The search costs about the length of the middles plus the square of the number of edits,
// whatever the length of the files. It stops once it has taken more steps than its budget;
// only then is the middle paired wholesale (linear), and the result says it is approximate.
// Its history is kept whole up to some 700 edits; past that only every 64th pass is kept
// (at most some 18 MiB at the budget's 20,000 edits) and the others are run again for the
// backtrack, which gives the same rows.
class FileDiffEngine
{
public:
    // Steps (a diagonal visited or a pair of lines compared) the search may take: about a
    // second, enough for some 20,000 edits scattered over files of any length.
    static constexpr qint64 DefaultSearchBudget = 200'000'000;

    struct LineDiff
    {
        QList<DiffRow> Rows;
        // The search was given up and the middle paired wholesale: the rows hold every line
        // of both sides in order, but not the fewest changes.
        bool Approximate = false;
    };

    static QList<DiffRow> Diff(const QStringList& left, const QStringList& right, CancellationToken token = {});
    static QList<DiffRow> Diff(
        const QStringList& left, const QStringList& right, qint64 searchBudget, CancellationToken token);
    // The rows' texts share the buffers of the two line sets.
    static LineDiff Diff(const TextLines& left, const TextLines& right, qint64 searchBudget, CancellationToken token);
};

} // namespace Norvane
