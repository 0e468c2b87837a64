/*
 * Checks which exception type an errno value turns into, what text the exceptions carry and how
 * their types are related. KindOf runs an action and names the type it throws, so a table of errno
 * values can be compared row by row. The last test sorts the types by whether a handler for
 * ItemError takes them.
 */
#include "Norvane.Core/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace Norvane {
namespace {

// Which of the system's error types a throw produced, most derived first.
QString KindOf(const std::function<void()>& action)
{
    // C++ takes the first handler that fits, so a base type placed above a type derived from it
    // would hide the derived one. A new error type belongs above its base; NorvaneError stays last
    // to take the rest.
    try {
        action();
    } catch (const FileNotFoundError&) {
        return "FileNotFound";
    } catch (const DirectoryNotFoundError&) {
        return "DirectoryNotFound";
    } catch (const IoError&) {
        return "Io";
    } catch (const AccessDeniedError&) {
        return "AccessDenied";
    } catch (const TimeoutError&) {
        return "Timeout";
    } catch (const OperationCanceledError&) {
        return "Canceled";
    } catch (const NotSupportedError&) {
        return "NotSupported";
    } catch (const NorvaneError&) {
        return "Other";
    }
    // Reached when the action returns without throwing. An exception that none of the handlers
    // takes leaves KindOf and fails the calling test.
    return "None";
}

} // namespace

TEST(ErrorsTests, ErrnoMapsToOneErrorType)
{
    const std::vector<std::pair<int, const char*>> table {
        { ENOENT, "FileNotFound" },
        { ENOTDIR, "DirectoryNotFound" },
        { EACCES, "AccessDenied" },
        { EPERM, "AccessDenied" },
        // A read-only mount: an administrator's retry cannot help.
        { EROFS, "Io" },
        { ETIMEDOUT, "Timeout" },
        // The system's own "cancelled" is a failure, not the user's cancellation.
        { ECANCELED, "Io" },
        { ENOTSUP, "NotSupported" },
        { ENOSYS, "NotSupported" },
        { EEXIST, "Io" },
        { ENOSPC, "Io" },
        { EIO, "Io" },
        { EXDEV, "Io" },
        { EINVAL, "Io" },
        { ENAMETOOLONG, "Io" },
        { EISDIR, "Io" },
    };
    for (const auto& [number, kind] : table) {
        // Adds the system's text for the number to a failure message, which would otherwise not
        // tell which row of the table failed.
        SCOPED_TRACE(std::strerror(number));
        // The capture makes a copy under the same name because C++17 does not let a lambda capture
        // a structured binding itself.
        EXPECT_EQ(KindOf([number = number] { ThrowErrno(number, "Could not open '/a'"); }), kind);
    }
}

TEST(ErrorsTests, SystemCancellationKeepsItsText)
{
    try {
        ThrowErrno(ECANCELED, QStringLiteral("Could not read '/a'"));
        // An OperationCanceledError would pass the IoError handler below and fail the test, so
        // this also fixes the type.
        FAIL() << "nothing thrown";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Could not read '/a': "))) << e.Message().toStdString();
    }
}

TEST(ErrorsTests, ErrnoMessageNamesTheActionAndTheReason)
{
    try {
        // ThrowLastErrno is given no number and has to read errno, so nothing that may change
        // errno can stand between these two lines.
        errno = ENOENT;
        ThrowLastErrno(QStringLiteral("Could not open '/tmp/ü'"));
    } catch (const FileNotFoundError& e) {
        // The message is the action, a colon, a space and the system's reason. what() has to give
        // the same text in UTF-8, where the ü takes two bytes.
        EXPECT_EQ(
            e.Message(), QStringLiteral("Could not open '/tmp/ü': ") + QString::fromLocal8Bit(std::strerror(ENOENT)));
        EXPECT_STREQ(e.what(), e.Message().toUtf8().constData());
    }
}

TEST(ErrorsTests, ArgumentErrorsCarryTheParameterName)
{
    // Without a text of its own the error still has to name the parameter; with one, as for range
    // below, the message is that text unchanged.
    const ArgumentError plain(QStringLiteral("path"));
    EXPECT_EQ(plain.ParamName(), "path");
    EXPECT_TRUE(plain.Message().contains("path"));
    const ArgumentOutOfRangeError range(QStringLiteral("count"), QStringLiteral("Too many."));
    EXPECT_EQ(range.ParamName(), "count");
    EXPECT_EQ(range.Message(), "Too many.");
    EXPECT_EQ(KindOf([] { throw AccessDeniedError("x"); }), "AccessDenied");
}

// Code that goes on past one failed item catches ItemError; the failures that stop the
// whole work (cancellation, a timeout, bad data, a wrong call) must pass through it.
TEST(ErrorsTests, ItemErrorCatchesOnlyTheItemFailures)
{
    // True when the ItemError handler takes the exception. False covers both another NorvaneError
    // and no throw at all, so each action passed in has to throw for a false to mean something.
    const auto caughtAsItem = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const ItemError&) {
            return true;
        } catch (const NorvaneError&) {
            return false;
        }
        return false;
    };
    EXPECT_TRUE(caughtAsItem([] { throw IoError("x"); }));
    EXPECT_TRUE(caughtAsItem([] { throw FileNotFoundError("x"); }));
    EXPECT_TRUE(caughtAsItem([] { throw DirectoryNotFoundError("x"); }));
    EXPECT_TRUE(caughtAsItem([] { throw AccessDeniedError("x"); }));
    EXPECT_TRUE(caughtAsItem([] { throw NotSupportedError("x"); }));
    EXPECT_FALSE(caughtAsItem([] { throw OperationCanceledError(); }));
    EXPECT_FALSE(caughtAsItem([] { throw TimeoutError("x"); }));
    EXPECT_FALSE(caughtAsItem([] { throw InvalidDataError("x"); }));
    EXPECT_FALSE(caughtAsItem([] { throw ArgumentError("x"); }));
    // A refusal is still not an I/O failure.
    EXPECT_EQ(KindOf([] { throw AccessDeniedError("x"); }), "AccessDenied");
}

} // namespace Norvane
