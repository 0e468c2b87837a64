#pragma once

// Shared entry of the test executables: a Qt application object exists for the whole run
// so that futures, timers and event loops work in tests.
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstring>

namespace Norvane::Testing {

// ctest runs each executable in shards (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX). A test that
// starts this executable again names the one test the child runs with --gtest_filter: the
// child must run it whatever shard its parent ran, so a filter given on the command line
// drops the inherited shard.
inline void KeepShardsToWholeRuns(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) {
            qunsetenv("GTEST_TOTAL_SHARDS");
            qunsetenv("GTEST_SHARD_INDEX");
            return;
        }
    }
}

} // namespace Norvane::Testing

#define NORVANE_TEST_MAIN(AppType)                                                                                     \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        Norvane::Testing::KeepShardsToWholeRuns(argc, argv);                                                           \
        AppType app(argc, argv);                                                                                       \
        ::testing::InitGoogleTest(&argc, argv);                                                                        \
        return RUN_ALL_TESTS();                                                                                        \
    }
