/*
 * Chooses from the first argument whether this process acts as an elevated helper or runs the
 * tests. The helper modes return before RunTests, so they never reach GoogleTest.
 */
#include "TestMain.h"

#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ElevatedWorker.h"

#include <QCoreApplication>

#include <cstring>

namespace {
int RunTests(int argc, char** argv)
{
    // Set before the application object exists, and only when empty, so a caller's own choice
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must come before InitGoogleTest, which removes the flags it recognises from argv.
    Norvane::Testing::KeepShardsToWholeRuns(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
} // namespace

// The elevation tests start this executable in the two elevated modes, as the program
// starts its own.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--elevated-worker") == 0)
        return Norvane::ElevatedWorker::Run(QString::fromUtf8(argv[2]));
    if (argc >= 2 && std::strcmp(argv[1], "--elevated-copy") == 0) {
        QStringList paths;
        for (int i = 2; i < argc; ++i)
            paths << QString::fromUtf8(argv[i]);
        return Norvane::RunElevatedCopy(paths);
    }
    return RunTests(argc, argv);
}
