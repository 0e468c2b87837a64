#pragma once

#include <QString>
#include <QtGlobal>

namespace Norvane {

// A snapshot of how far a job is; jobs replace it as a whole.
struct OperationProgress
{
    QString CurrentItem;
    qint64 BytesTotal = 0;
    qint64 BytesDone = 0;
    qint32 ItemsTotal = 0;
    qint32 ItemsDone = 0;

    static OperationProgress Empty() { return {}; }

    // Bytes when the job counts them, else items; not clamped.
    double Fraction() const
    {
        if (BytesTotal > 0)
            return static_cast<double>(BytesDone) / static_cast<double>(BytesTotal);
        if (ItemsTotal > 0)
            return static_cast<double>(ItemsDone) / static_cast<double>(ItemsTotal);
        return 0.0;
    }

    bool operator==(const OperationProgress&) const = default;
};

} // namespace Norvane
