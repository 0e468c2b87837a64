/*
 * Picks the background of one side of a comparison row. Convert checks the type held by each
 * variant before reading it, then maps kind and side to one of five brushes. Each brush is built
 * on first use and shared afterwards.
 */
#include "Norvane.Desktop/Converters/DiffSideBrushConverter.h"

#include "Norvane.Core/Compare/DiffRow.h"

#include <QVariant>

namespace Norvane {

namespace {

QBrush Solid(QRgb argb)
{
    // fromRgba keeps the alpha byte, which QColor's plain QRgb constructor ignores: 0x33 is 51 of
    // 255, one fifth opaque.
    return QBrush(QColor::fromRgba(argb));
}

} // namespace

const QBrush& DiffSideBrushConverter::Added()
{
    static const QBrush brush = Solid(0x333FB950);
    return brush;
}

const QBrush& DiffSideBrushConverter::Removed()
{
    static const QBrush brush = Solid(0x33E04F5F);
    return brush;
}

const QBrush& DiffSideBrushConverter::Changed()
{
    static const QBrush brush = Solid(0x33D8A657);
    return brush;
}

const QBrush& DiffSideBrushConverter::Placeholder()
{
    static const QBrush brush = Solid(0x12808080);
    return brush;
}

const QBrush& DiffSideBrushConverter::Transparent()
{
    static const QBrush brush = Solid(0x00FFFFFF);
    return brush;
}

QBrush DiffSideBrushConverter::Convert(const QVariant& kind, const QVariant& side)
{
    if (kind.metaType() != QMetaType::fromType<DiffKind>())
        return Transparent();
    const bool left = side.metaType() == QMetaType::fromType<QString>() && side.toString() == QLatin1String("Left");
    switch (kind.value<DiffKind>()) {
    case DiffKind::Added:
        // An added row has text only on the right, so the left gets the filler colour; Removed
        // mirrors this.
        return left ? Placeholder() : Added();
    case DiffKind::Removed:
        return left ? Removed() : Placeholder();
    case DiffKind::Changed:
        return Changed();
    case DiffKind::Equal:
        break;
    }
    return Transparent();
}

} // namespace Norvane
