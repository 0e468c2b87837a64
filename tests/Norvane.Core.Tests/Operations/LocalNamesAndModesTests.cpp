// Jobs on real folders with names the kernel allows but text does not carry plainly, and
// the permissions a copy carries.
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/PackOperation.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;

namespace {

// The three kinds of awkward names, as raw bytes.
const QByteArray NotUtf8 = QByteArray("caf\xe9.txt");
const QByteArray NewLine = QByteArray("two\nlines.txt");
// The copy, move and wipe tests expect this name in LeftOut, while the other two are carried. The
// zip test expects all three to be left out.
const QByteArray BackSlash = QByteArray("back\\slash.txt");

// Builds and inspects trees with system calls on raw bytes, so the checks do not depend on the
// provider under test. B makes the byte path for those calls and V the decoded path for the jobs;
// both must lead to the same file.
class LocalNamesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();

    // QTemporaryDir cannot name the awkward files; the provider removes them by bytes.
    void TearDown() override { local->Delete(VfsPath::FromLocal(dir.path()), true, {}); }

    // The relative part is appended as it is, without passing through text, so a byte such as 0xE9
    // reaches the kernel unchanged.
    QByteArray B(const QByteArray& relative) const { return QFile::encodeName(dir.path()) + '/' + relative; }
    VfsPath V(const QByteArray& relative) const { return VfsPath::FromLocal(DecodeFileName(B(relative))); }

    // A failed ASSERT in a helper ends the helper, not the calling test, which then runs on with
    // an incomplete tree.
    void MakeDir(const QByteArray& relative, mode_t mode = 0755) const
    {
        ASSERT_EQ(::mkdir(B(relative).constData(), mode), 0) << relative.constData();
        // mkdir takes the umask away from the mode and chmod does not, so the folder gets exactly
        // the bits asked for.
        ASSERT_EQ(::chmod(B(relative).constData(), mode), 0);
    }
    // Creates or truncates a small file in a single write. A mode without write permission works
    // for a new file, but writing the same file again would fail for an ordinary user.
    void Write(const QByteArray& relative, const QByteArray& content, mode_t mode = 0644) const
    {
        const int fd = ::open(B(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
        // Comes after the write for two reasons: open applied the umask, and writing to a file can
        // clear its set-user-ID bit, which the 04755 file needs.
        ASSERT_EQ(::chmod(B(relative).constData(), mode), 0);
    }
    // Returns at most 4096 bytes, enough for the short contents used here. A file that cannot be
    // opened gives "<missing>", so it is not mistaken for an empty one.
    QByteArray Read(const QByteArray& relative) const
    {
        const int fd = ::open(B(relative).constData(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        QByteArray content(4096, Qt::Uninitialized);
        const ssize_t n = ::read(fd, content.data(), size_t(content.size()));
        ::close(fd);
        content.truncate(n < 0 ? 0 : n);
        return content;
    }
    bool Exists(const QByteArray& relative) const
    {
        struct stat st = {};
        // lstat looks at the name itself, so a link whose target is gone still counts as existing.
        return ::lstat(B(relative).constData(), &st) == 0;
    }
    mode_t Mode(const QByteArray& relative) const
    {
        struct stat st = {};
        // The mask drops the file type and keeps the set-ID and sticky bits: 0100755 becomes 0755,
        // and 04755 stays visible as such. A missing file gives 0.
        return ::lstat(B(relative).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // src/ holds one plain file and one of each awkward name.
    void MakeAwkwardTree() const
    {
        MakeDir("src");
        Write("src/plain.txt", "plain");
        Write("src/" + NotUtf8, "latin");
        Write("src/" + NewLine, "newline");
        Write("src/" + BackSlash, "backslash");
    }
    // Compares the end of the name, so an entry may carry a full path. Looking for "src" finds the
    // folder but not the files inside it.
    static bool Names(const QList<UnlistedEntry>& items, const QByteArray& name)
    {
        for (const UnlistedEntry& item : items) {
            if (item.Name.endsWith(DecodeFileName(name)))
                return true;
        }
        return false;
    }
};

TEST_F(LocalNamesTest, CopyCarriesEveryNameItCanAndNamesTheRest)
{
    MakeAwkwardTree();
    MakeDir("out");
    CopyOperation job(local, local, { V("src") }, V("out"), 0, false, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    EXPECT_EQ(Read("out/src/plain.txt"), "plain");
    EXPECT_EQ(Read("out/src/" + NotUtf8), "latin");
    EXPECT_EQ(Read("out/src/" + NewLine), "newline");
    EXPECT_FALSE(Exists("out/src/" + BackSlash));
    // Not a clean complete: the job says what it left out.
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_TRUE(Names(job.LeftOut(), BackSlash));
    EXPECT_TRUE(job.ErrorMessage().contains(QStringLiteral("left out"))) << job.ErrorMessage().toStdString();
}

// The same tree as in the copy test, but now each source file that arrived must also be gone,
// while src has to stay for the one that was not listed.
TEST_F(LocalNamesTest, MoveKeepsTheFolderHoldingWhatItCouldNotList)
{
    MakeAwkwardTree();
    MakeDir("out");
    CopyOperation job(local, local, { V("src") }, V("out"), 0, true, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    EXPECT_EQ(job.State(), OperationState::Faulted);
    // What was moved is gone from the source; the unlisted file and its folder stay.
    EXPECT_EQ(Read("out/src/" + NotUtf8), "latin");
    EXPECT_EQ(Read("out/src/" + NewLine), "newline");
    EXPECT_FALSE(Exists("src/plain.txt"));
    EXPECT_FALSE(Exists("src/" + NotUtf8));
    EXPECT_FALSE(Exists("src/" + NewLine));
    EXPECT_EQ(Read("src/" + BackSlash), "backslash");
    EXPECT_TRUE(Names(job.LeftOut(), BackSlash));
}

TEST_F(LocalNamesTest, MoveRemovesNoFolderThatFilledDuringTheRun)
{
    MakeDir("src");
    MakeDir("src/sub");
    Write("src/sub/a.txt", "a");
    MakeDir("out");
    // A provider that drops a new file into the folder once its content was copied.
    struct Late final : LocalFileSystemProvider
    {
        // Runs after the first deletion only. It writes into src/sub, so that deletion has to be
        // the one of a.txt: once the folder is gone, the write would fail.
        std::function<void()> AfterDelete;
        void Delete(const VfsPath& path, bool permanent, CancellationToken token) override
        {
            LocalFileSystemProvider::Delete(path, permanent, token);
            if (AfterDelete)
                std::exchange(AfterDelete, nullptr)();
        }
    };
    auto late = std::make_shared<Late>();
    late->AfterDelete = [&] { Write("src/sub/new.txt", "arrived late"); };
    CopyOperation job(late, late, { V("src") }, V("out"), 0, true, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    EXPECT_EQ(Read("src/sub/new.txt"), "arrived late");
    EXPECT_EQ(job.State(), OperationState::Faulted);
    // Requires some report without fixing which folder is named; the surviving new.txt is the main
    // check.
    EXPECT_FALSE(job.LeftOut().isEmpty());
}

TEST_F(LocalNamesTest, WipeOverwritesAndDeletesOnlyWhatItListed)
{
    MakeAwkwardTree();
    WipeOperation job(local, { V("src") });
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_FALSE(Exists("src/plain.txt"));
    EXPECT_FALSE(Exists("src/" + NotUtf8));
    EXPECT_FALSE(Exists("src/" + NewLine));
    // Neither overwritten nor unlinked: it was never listed.
    EXPECT_EQ(Read("src/" + BackSlash), "backslash");
    EXPECT_TRUE(Names(job.LeftOut(), BackSlash));
    // The folder is reported too, since it could not be removed while the backslash file is in it.
    EXPECT_TRUE(Names(job.LeftOut(), "src"));
}

TEST_F(LocalNamesTest, PackReportsWhatAZipCannotNameAndNeverEntersAFolderLink)
{
    MakeAwkwardTree();
    // From inside src, ".." is the temporary folder that holds src itself, so following the link
    // would go round without end. The link to "/" would pull in the whole file system.
    ASSERT_EQ(::symlink("..", B("src/up").constData()), 0);
    ASSERT_EQ(::symlink("/", B("src/root").constData()), 0);
    const QString archive = dir.filePath(QStringLiteral("out.zip"));
    PackOperation job(local, { V("src") }, archive);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    EXPECT_EQ(job.State(), OperationState::Faulted) << job.ErrorMessage().toStdString();
    EXPECT_EQ(job.SkippedLinks().size(), 2);
    // Stricter than a copy: the zip leaves out the non-UTF-8 and the newline name as well, which a
    // copy to a local folder carries.
    for (const QByteArray& name : { NotUtf8, NewLine, BackSlash })
        EXPECT_TRUE(Names(job.LeftOut(), name)) << name.constData();

    auto reader = ArchiveReader::Open(archive);
    QStringList names;
    ArchiveEntryHeader header;
    while (reader->Next(header))
        names << header.RawName;
    // Comparing the whole list also shows that neither the links nor the folder itself got an
    // entry of their own.
    EXPECT_EQ(names, QStringList { QStringLiteral("src/plain.txt") });
}

// ---- modes ----

TEST_F(LocalNamesTest, CopyAndMoveCarryTheSourcesPermissionsWithoutSetIdBits)
{
    for (const bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        QTemporaryDir fresh;
        // Gives each pass an empty folder, so the move does not meet the out/src of the copy.
        // After the swap, fresh holds the previous folder and removes it at the end of the pass.
        dir.swap(fresh);
        MakeDir("src", 0750);
        Write("src/key", "secret", 0600);
        Write("src/script.sh", "#!/bin/sh\n", 0755);
        Write("src/setuid", "x", 04755);
        Write("src/readonly", "r", 0444);
        // Bits the umask takes from a new file: still carried.
        Write("src/shared", "s", 0666);
        MakeDir("out");
        CopyOperation job(local, local, { V("src") }, V("out"), 0, move, true);
        job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
        ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
        EXPECT_EQ(Mode("out/src"), 0750u);
        EXPECT_EQ(Mode("out/src/key"), 0600u);
        EXPECT_EQ(Mode("out/src/script.sh"), 0755u);
        // The set-user-ID bit is dropped and the rest kept: 04755 becomes 0755.
        EXPECT_EQ(Mode("out/src/setuid"), 0755u);
        EXPECT_EQ(Mode("out/src/readonly"), 0444u);
        // Under a umask of 022 a file created with 0666 would end up as 0644, so this holds only
        // if the mode is set apart from creation.
        EXPECT_EQ(Mode("out/src/shared"), 0666u);
    }
}

// New files may take their mode as they are made, where the umask keeps it: the umask of
// that moment counts, not one the process had earlier.
TEST_F(LocalNamesTest, ACopyCarriesModesUnderAStricterUmaskThanTheProcessStartedWith)
{
    (void)Platform::DefaultFileMode();
    MakeDir("src");
    Write("src/plain", "p", 0644);
    Write("src/script.sh", "#!/bin/sh\n", 0755);
    MakeDir("out");
    // Set after DefaultFileMode was called, so a umask remembered from that call would now be
    // wrong. With 077, creation alone would turn 0644 into 0600 and 0755 into 0700. The umask
    // belongs to the whole process, so it is restored before the first ASSERT, which could leave
    // the test early.
    const mode_t previous = ::umask(077);
    CopyOperation job(local, local, { V("src") }, V("out"), 0, false, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    ::umask(previous);
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    EXPECT_EQ(Mode("out/src/plain"), 0644u);
    EXPECT_EQ(Mode("out/src/script.sh"), 0755u);
}

TEST_F(LocalNamesTest, OverwritingALinkToAFileWritesItsTargetAndKeepsTheLink)
{
    MakeDir("src");
    MakeDir("out");
    MakeDir("real");
    Write("src/config", "new content", 0644);
    // The mode differs from the source's 0644, so the final check can tell a kept mode from a
    // copied one.
    Write("real/config", "old content", 0640);
    ASSERT_EQ(::symlink(B("real/config").constData(), B("out/config").constData()), 0);
    CopyOperation job(local, local, { V("src/config") }, V("out"), 0, false, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    struct stat st = {};
    // stat would follow the link and report a regular file even if the link were still there;
    // lstat shows which of the two out/config is.
    ASSERT_EQ(::lstat(B("out/config").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read("real/config"), "new content");
    // The file replaced is the link's target, not a copy of the source: it keeps its mode.
    EXPECT_EQ(Mode("real/config"), 0640u);
    // No temporary file was left in either folder.
    EXPECT_EQ(QDir(DecodeFileName(B("real"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("config") });
}

// While data is still arriving, the file has a temporary name and mode 0600, so other users cannot
// read it. Close gives it the real name and the default mode.
TEST_F(LocalNamesTest, AFileBeingWrittenIsTheOwnersOnly)
{
    MakeDir("out");
    QString path = DecodeFileName(B("out/new"));
    auto stream = local->OpenWrite(VfsPath::FromLocal(path), true, {});
    stream->Write("x", 1);
    stream->Flush();
    // The temporary name is not known here, so it is found by listing the folder, hidden files
    // included. Exactly one entry also means that "new" does not exist beside it.
    const QStringList temps = QDir(DecodeFileName(B("out"))).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(temps.size(), 1);
    EXPECT_EQ(Mode("out/" + QFile::encodeName(temps[0])), 0600u);
    stream->Close();
    EXPECT_EQ(Mode("out/new"), Platform::DefaultFileMode());
}

} // namespace
