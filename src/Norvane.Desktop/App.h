#pragma once

#include <QApplication>

#include <memory>

namespace Norvane {

class MainWindow;

// The application object of the windowed program: the Inter typeface as the default font,
// the dark look until the saved theme is applied, and the start-up that brings up the main
// window with its panels loading.
class App : public QApplication
{
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // Reads the font configuration and the font caches on a thread of its own, while the
    // process loads the toolkit and connects to the display: the toolkit reads them first
    // thing when it lists the fonts, which held the UI thread for several ms. Called once,
    // at the start of main, before the application object.
    static void StartFontWarmUp();

    // The start-up once the toolkit is ready (needs the published services): applies the
    // theme and the language, creates and shows the main window over its model and starts
    // restoring the panels without waiting for them. A missing required service throws.
    static std::unique_ptr<MainWindow> OnFrameworkInitializationCompleted();
};

} // namespace Norvane
