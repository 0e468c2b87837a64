#pragma once

#include <QBrush>

class QVariant;

namespace Norvane {

// The background of one side of a comparison row, by the row's DiffKind and the side
// ("Left", exactly; anything else is the right side). The same translucent colours in both
// themes; transparent for equal rows and anything that is no DiffKind.
class DiffSideBrushConverter
{
public:
    static QBrush Convert(const QVariant& kind, const QVariant& side);

    static const QBrush& Added();
    static const QBrush& Removed();
    static const QBrush& Changed();
    static const QBrush& Placeholder();
    static const QBrush& Transparent();
};

} // namespace Norvane
