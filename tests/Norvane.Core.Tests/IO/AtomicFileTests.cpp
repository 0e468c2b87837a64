#include "Norvane.Core/Errors.h"
#include "Norvane.Core/IO/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Norvane;

namespace {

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
    EXPECT_THROW(AtomicFile::Write(path, "x"), NorvaneError);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_TRUE(QFileInfo(path + "/inner").isDir());
}

TEST(AtomicFile, MissingFolderIsAnIoError)
{
    QTemporaryDir dir;
    EXPECT_THROW(AtomicFile::Write(dir.filePath("no/such/folder/a.json"), "x"), IoError);
}

TEST(AtomicFile, ALinkPlantedAtTheOldTemporaryNameIsNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    AtomicFile::Write(victim, "keep");
    const QString path = dir.filePath("a.json");
    ASSERT_TRUE(QFile::link(victim, path + ".tmp"));
    AtomicFile::Write(path, "x");
    EXPECT_EQ(ReadFile(path), QByteArray("x"));
    EXPECT_EQ(ReadFile(victim), QByteArray("keep"));
}

} // namespace
