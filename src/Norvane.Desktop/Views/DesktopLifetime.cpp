/*
 * Keeps the main window in one function-local QPointer, which Qt clears when the widget is
 * destroyed; it owns nothing.
 */
#include "Norvane.Desktop/Views/DesktopLifetime.h"

#include <QPointer>
#include <QWidget>

namespace Norvane {

namespace {

QPointer<QWidget>& Slot()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

QWidget* DesktopLifetime::MainWindow()
{
    return Slot().data();
}

void DesktopLifetime::SetMainWindow(QWidget* window)
{
    Slot() = window;
}

} // namespace Norvane
