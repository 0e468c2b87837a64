#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Norvane {

// One reported line of the log filter.
struct MatchedLine
{
    std::int32_t LineNumber = 0; // 1-based; 0 for an unnumbered line of a server command
    qint64 ByteOffset = 0; // -1 for lines of a server command
    QString Text;
    bool IsContext = false;

    bool operator==(const MatchedLine&) const = default;
};

// Receives the lines of one block (or one batch) in file order on the scanning thread;
// returns false to stop the run early, which reads nothing further.
using MatchedLineSink = std::function<bool(const QList<MatchedLine>&)>;
// Fractions 0.0 .. 1.0 of the file scanned.
using ProgressSink = std::function<void(double)>;

} // namespace Norvane
