#pragma once

class QWidget;

namespace Norvane {

// The window that start-up made the program's main window: the owner of every modal dialog
// that the dialog service shows. None before start-up has set it and after it was destroyed.
// UI thread only.
class DesktopLifetime
{
public:
    static QWidget* MainWindow();
    static void SetMainWindow(QWidget* window);
};

} // namespace Norvane
