#include <QApplication>
#include <QLabel>

// The run modes (elevated copy, elevated worker, windowed) come with the desktop shell;
// until then the program opens an empty main window so that the build can be started.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvane Varnock"));
    // Names the shipped norvane.desktop, so docks match the window and the progress signal to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("norvane"));
    QLabel window(QStringLiteral("Norvane Varnock"));
    window.setObjectName(QStringLiteral("MainWindow"));
    window.resize(800, 500);
    window.show();
    return QApplication::exec();
}
