#pragma once

#include "Norvane.Core/Compare/DiffRow.h"

#include <QList>

namespace Norvane {

// What a changed row contributes to the merged text.
enum class MergeChoice : qint32 {
    Left = 0,
    Right = 1,
    Both = 2,
};

// One aligned row of the comparison window: the engine's row and the user's choice. A plain
// value in the rows' list model (a million rows must not be a million QObjects); the model
// changes a choice through DiffViewModel::SetChoice.
struct DiffRowViewModel
{
    DiffRow Row;
    MergeChoice Choice = MergeChoice::Left;

    QString LeftLine() const { return Row.LeftLine ? QString::number(*Row.LeftLine) : QString(); }
    QString LeftText() const { return Row.LeftText.value_or(QString()); }
    QString RightLine() const { return Row.RightLine ? QString::number(*Row.RightLine) : QString(); }
    QString RightText() const { return Row.RightText.value_or(QString()); }
    DiffKind Kind() const { return Row.Kind; }
    bool IsChange() const { return Row.Kind != DiffKind::Equal; }
    bool HasLeft() const { return Row.LeftLine.has_value(); }
    bool HasRight() const { return Row.RightLine.has_value(); }

    static const QList<MergeChoice>& Choices();

    bool operator==(const DiffRowViewModel&) const = default;
};

} // namespace Norvane
