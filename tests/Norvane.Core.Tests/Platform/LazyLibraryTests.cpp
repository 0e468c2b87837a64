/*
 * Checks that looking up a function in a shared library at run time either gives a callable
 * address or throws an error naming what was missing.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Norvane::Platform {
namespace {

// A missing library or function fails the one feature that needs it, and says which.
TEST(LazyLibraryTest, AMissingLibraryOrFunctionIsAnErrorThatNamesIt)
{
    LazyLibrary absent("libnorvane-absent.so.0");
    // The second round checks that a failed load is reported again and not remembered as done.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            absent.Resolve("strlen");
            FAIL() << "a missing library resolved";
        } catch (const NotSupportedError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("libnorvane-absent.so.0"))) << qPrintable(e.Message());
        }
    }

    LazyLibrary c("libc.so.6");
    // The cast gives the address the type of strlen; calling it proves that the right function was
    // found.
    const auto length = reinterpret_cast<decltype(&std::strlen)>(c.Resolve("strlen"));
    EXPECT_EQ(length("four"), 4U);
    try {
        c.Resolve("norvane_no_such_function");
        FAIL() << "a missing function resolved";
    } catch (const NotSupportedError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("norvane_no_such_function"))) << qPrintable(e.Message());
    }
}

} // namespace
} // namespace Norvane::Platform
