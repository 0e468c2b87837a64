#pragma once

#include <QProxyStyle>

namespace Norvane {

// The program's widget style: Fusion, whose drawing follows the palette and the style sheet
// on every desktop. Its one difference: the menu bar's overflow button gets its standard
// icon when the icon is first drawn, not when the bar is built. Reading that picture is the
// first image the process decodes, which loads the image format plug-ins: a stretch of
// milliseconds the start-up does not need, for a button shown only when the window is too
// narrow for its menus.
class ShellStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ShellStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace Norvane
