#pragma once

// Shared entry of the test executables: a Qt application object exists for the whole run
// so that futures, timers and event loops work in tests.
#include <QtGlobal>

#include <gtest/gtest.h>

#define NORVANE_TEST_MAIN(AppType)                                                              \
    int main(int argc, char** argv)                                                             \
    {                                                                                           \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                     \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                            \
        AppType app(argc, argv);                                                                \
        ::testing::InitGoogleTest(&argc, argv);                                                 \
        return RUN_ALL_TESTS();                                                                 \
    }
