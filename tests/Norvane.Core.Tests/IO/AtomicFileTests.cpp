/*
 * Checks that a write replaces a file's content as a whole or leaves the old state behind,
 * including under two competing writers, across links and with restricted permissions. Each test
 * works in its own temporary folder and looks at the result through plain Qt and POSIX calls
 * instead of the code under test. Several cases look for or plant a file named after the target
 * plus ".tmp", which a write must neither leave behind, take over nor follow.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/IO/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace Norvane;

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so the tests
// compare with non-empty content.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

mode_t ModeOf(const QString& path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask strips the file type and keeps the permission bits along with setuid, setgid and
    // sticky. stat follows links, so a link reports its target's mode.
    return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.json");
    AtomicFile::Write(path, "old");
    AtomicFile::Write(path, "new content");
    EXPECT_EQ(ReadFile(path), QByteArray("new content"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST(AtomicFile, OwnerOnlyGives0600EvenOverALeftoverTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("secret.json");
    {
        // The inner scope closes the file before its mode is changed and the write begins. A write
        // that reused this file would carry the wider 0644 over to the target.
        QFile leftover(path + ".tmp");
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("stale");
    }
    ::chmod(QFile::encodeName(path + ".tmp").constData(), 0644);
    AtomicFile::Write(path, "s", { .OwnerOnly = true });
    EXPECT_EQ(ModeOf(path), mode_t(0600));
    EXPECT_EQ(ReadFile(path), QByteArray("s"));
}

TEST(AtomicFile, FailureKeepsTheOldFileAndRemovesTheTemporaryFile)
{
    QTemporaryDir dir;
    // The target is a non-empty folder, so the rename over it fails after the temporary
    // file has been written.
    const QString path = dir.filePath("target");
    ASSERT_TRUE(QDir(dir.path()).mkpath("target/inner"));
    // Only the base class is expected, since the test is about what is left on disk and not about
    // the kind of error.
    EXPECT_THROW(AtomicFile::Write(path, "x"), NorvaneError);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_TRUE(QFileInfo(path + "/inner").isDir());
}

TEST(AtomicFile, MissingFolderIsAnIoError)
{
    QTemporaryDir dir;
    // The folders are not created on the way; the caller has to make them.
    EXPECT_THROW(AtomicFile::Write(dir.filePath("no/such/folder/a.json"), "x"), IoError);
}

TEST(AtomicFile, ALinkPlantedAtTheOldTemporaryNameIsNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    AtomicFile::Write(victim, "keep");
    const QString path = dir.filePath("a.json");
    // Opening that name for writing would follow the link and overwrite the victim's "keep".
    ASSERT_TRUE(QFile::link(victim, path + ".tmp"));
    AtomicFile::Write(path, "x");
    EXPECT_EQ(ReadFile(path), QByteArray("x"));
    EXPECT_EQ(ReadFile(victim), QByteArray("keep"));
}

TEST(AtomicFile, TwoWritersNeverShareATemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.json");
    // Both contents are 300000 bytes long, so a mix of the two could not be told by its size; the
    // whole content has to be compared.
    const QByteArray a = QByteArray("{\"writer\": \"a\"}").repeated(20000);
    const QByteArray b = QByteArray("{\"writer\": \"b\"}").repeated(20000);
    // A clash depends on timing, so one round would prove little.
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> failed = false;
        std::thread first([&] {
            // An exception that left the thread function would end the whole program, so it is
            // turned into a flag, atomic because both threads may set it.
            try {
                AtomicFile::Write(path, a);
            } catch (const NorvaneError&) {
                failed = true;
            }
        });
        std::thread second([&] {
            try {
                AtomicFile::Write(path, b);
            } catch (const NorvaneError&) {
                failed = true;
            }
        });
        first.join();
        second.join();
        EXPECT_FALSE(failed);
        const QByteArray content = ReadFile(path);
        EXPECT_TRUE(content == a || content == b) << "round " << round << ": a mix of both writers";
    }
    // Temporary files with a leading dot would escape the listing without the Hidden filter.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("config.json") });
}

TEST(AtomicFile, WritingALinkToAFileWritesTheFileKeepsTheLinkAndTheMode)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.json");
    const QString link = dir.filePath("link.json");
    AtomicFile::Write(real, "old");
    // Neither the owner-only 0600 nor the common default 0644, so finding 0640 afterwards points
    // to a mode that was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));
    AtomicFile::Write(link, "new");
    // A rename onto the link's own path would turn it into a regular file and leave "old" in the
    // real one.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(real), QByteArray("new"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
