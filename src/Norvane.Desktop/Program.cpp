#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ElevatedWorker.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <cstring>

namespace {

// Arguments as lossless text: a path with bytes that are not UTF-8 must still name the
// same file.
QStringList ArgumentsFrom(int argc, char** argv, int first)
{
    QStringList arguments;
    for (int i = first; i < argc; ++i)
        arguments.append(Norvane::DecodeFileName(QByteArrayView(argv[i])));
    return arguments;
}

// The two modes the program starts itself in with administrator rights. They build no
// application object, settings or services, and a malformed argument list ends with an
// error instead of opening a window as root.
std::optional<int> RunWindowlessMode(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--elevated-worker") == 0) {
        if (argc != 3) {
            std::fputs("--elevated-worker needs exactly one socket path.\n", stderr);
            return 2;
        }
        return Norvane::ElevatedWorker::Run(Norvane::DecodeFileName(QByteArrayView(argv[2])));
    }
    if (std::strcmp(argv[1], "--elevated-copy") == 0)
        return Norvane::RunElevatedCopy(ArgumentsFrom(argc, argv, 2));
    return std::nullopt;
}

} // namespace

// The windowed mode comes with the desktop shell; until then the program opens an empty
// main window so that the build can be started.
int main(int argc, char** argv)
{
    if (const std::optional<int> code = RunWindowlessMode(argc, argv))
        return *code;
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
