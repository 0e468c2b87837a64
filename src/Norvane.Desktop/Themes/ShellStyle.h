#pragma once

#include <QProxyStyle>

namespace Norvane {

// The program's widget style: Fusion, whose drawing follows the palette and the style sheet
// on every desktop. Its one difference: the menu bar's overflow button gets its standard
// icon when the icon is first drawn, not when the bar is built. Reading that picture is the
// first image the process decodes, which loads the image format plug-ins: a stretch of
// milliseconds the start-up does not need, for a button shown only when the window is too
// narrow for its menus. Spin boxes, which the style sheet leaves to it, get arrow buttons
// wide and high enough to aim at and read (the base style's are 14 by 8 pixels) and the
// accent focus ring the sheet gives the other controls.
class ShellStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ShellStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
        const QWidget* widget) const override;
};

} // namespace Norvane
