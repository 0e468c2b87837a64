/*
 * Runs pack jobs that write ZIP archives into a temporary folder and checks them with the `unzip`
 * tool as well as through the archive provider, so a mistake shared by the project's writer and
 * reader would still show. Run returns when the job has finished, so state, progress and files are
 * checked right after it. Sources are local files, entries of another archive, or a memory
 * provider that can fail or list odd names. Besides the contents, the tests cover what is left out
 * or refused, and what becomes of the target when a run fails or is cancelled.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/PackOperation.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace Norvane;

namespace {

// Makes missing parent folders first. A failed ASSERT here ends only this helper, not the test
// that called it.
void WriteFile(const QString& path, const QByteArray& content, std::optional<std::time_t> modified = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // Set after closing, because data flushed later would move the modification time again.
    if (modified) {
        struct utimbuf times
        {
            *modified, *modified
        };
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
}

// A file that cannot be opened reads as empty, so tests that expect a file to be absent ask
// QFile::exists instead.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ProcessResult
{
    // Stays -1 when the tool cannot be started or takes over a minute, so a check for exit code 0
    // fails then too.
    int ExitCode = -1;
    QByteArray Output;
};

ProcessResult RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Has the tool print non-ASCII names as UTF-8, which is how the listing is decoded.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return { process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError() };
}

// Every file entry of a ZIP as name -> content, read back through the archive provider.
QMap<QString, QByteArray> ReadBack(const QString& archive)
{
    // Folders are walked but not recorded, and two entries with one name collapse into one key, so
    // duplicates have to be checked with `unzip` instead.
    ArchiveFileSystemProvider provider;
    QMap<QString, QByteArray> files;
    // A std::function, because the lambda has to call itself for nested folders.
    std::function<void(const VfsPath&)> walk = [&](const VfsPath& folder) {
        for (const FileSystemEntry& e : provider.Enumerate(folder, {})) {
            if (e.IsDirectory) {
                walk(e.Path);
                continue;
            }
            auto stream = provider.OpenRead(e.Path, {});
            // Drops the leading slash: "/docs/a.txt" becomes "docs/a.txt".
            files.insert(e.Path.Path().mid(1), stream->ReadAll());
        }
    };
    // The walk starts at the archive's root; the third argument is the local path of the ZIP file
    // itself.
    walk(VfsPath(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive)));
    return files;
}

class PackOperationTest : public ::testing::Test
{
protected:
    QString P(const QString& relative) const { return m_dir.filePath(relative); }
    VfsPath L(const QString& relative) const { return VfsPath::FromLocal(P(relative)); }

    // Runs the job on the calling thread with a token that never cancels, so a cancellation in
    // these tests comes from the job's own Cancel.
    void Run(PackOperation& job) { job.Run(std::make_shared<AutoSkipConflictResolver>(), {}); }

    QTemporaryDir m_dir;
    std::shared_ptr<LocalFileSystemProvider> m_local = std::make_shared<LocalFileSystemProvider>();
};

TEST_F(PackOperationTest, PacksFoldersAndFilesIntoAZipThatOtherToolsRead)
{
    // An even second, so the time comes back exactly even from the two-second steps of a ZIP's DOS
    // time.
    WriteFile(P(QStringLiteral("src/docs/a.txt")), QByteArray(50'000, 'a'), 1'600'000'000);
    WriteFile(P(QStringLiteral("src/docs/img/b.png")), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // Gets no entry of its own: the counts and listings below have four files and no "docs/empty".
    ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("src/docs/empty"))));
    WriteFile(P(QStringLiteral("src/caf\u00E9/\u00FCber \u65E5\u672C.txt")), "unicode");
    WriteFile(P(QStringLiteral("src/top.txt")), "top");

    PackOperation job(m_local,
        { L(QStringLiteral("src/docs")), L(QStringLiteral("src/top.txt")), L(QStringLiteral("src/caf\u00E9")) },
        P(QStringLiteral("out/pack.zip")));
    // Made only after the job was built, so the constructor does not depend on the target folder;
    // it is there by the time of the run.
    ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("out"))));
    Run(job);
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    EXPECT_EQ(job.Title(), QStringLiteral("Pack"));
    EXPECT_EQ(job.Progress().ItemsTotal, 4);
    EXPECT_EQ(job.Progress().ItemsDone, 4);
    // The four files hold 50,000 + 8 + 7 + 3 = 50,018 bytes before compression.
    EXPECT_EQ(job.Progress().BytesTotal, 50'000 + 8 + 7 + 3);
    EXPECT_EQ(job.Progress().BytesDone, job.Progress().BytesTotal);

    const QString archive = P(QStringLiteral("out/pack.zip"));
    const ProcessResult test = RunTool(QStringLiteral("unzip"), { QStringLiteral("-t"), archive });
    EXPECT_EQ(test.ExitCode, 0) << test.Output.toStdString();
    const ProcessResult names = RunTool(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    QStringList listed = QString::fromUtf8(names.Output).split(u'\n', Qt::SkipEmptyParts);
    listed.sort();
    // Entry names start at the selected item, not at its parent: "src/docs/a.txt" is stored as
    // "docs/a.txt". The list is sorted first, so the order of writing does not matter.
    EXPECT_EQ(listed,
        (QStringList { QStringLiteral("caf\u00E9/\u00FCber \u65E5\u672C.txt"), QStringLiteral("docs/a.txt"),
            QStringLiteral("docs/img/b.png"), QStringLiteral("top.txt") }));
    const ProcessResult verbose = RunTool(QStringLiteral("unzip"), { QStringLiteral("-v"), archive });
    // One hit for each entry: even the three bytes of "top" are deflated rather than stored.
    EXPECT_EQ(verbose.Output.count("Defl:N"), 4) << verbose.Output.toStdString();

    const QMap<QString, QByteArray> files = ReadBack(archive);
    EXPECT_EQ(files.value(QStringLiteral("docs/a.txt")), QByteArray(50'000, 'a'));
    EXPECT_EQ(files.value(QStringLiteral("caf\u00E9/\u00FCber \u65E5\u672C.txt")), "unicode");
    EXPECT_EQ(files.value(QStringLiteral("top.txt")), "top");
    EXPECT_EQ(files.size(), 4);

    ArchiveFileSystemProvider reader;
    const auto entry = reader.GetEntry(
        VfsPath(QStringLiteral("zip"), QStringLiteral("/docs/a.txt"), VfsPath::FromLocal(archive)), {});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Modified.ToTimeT(), 1'600'000'000);
}

TEST_F(PackOperationTest, EmptyFolderGivesAnEmptyArchiveAndSameNamesStayTwoEntries)
{
    ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("empty"))));
    PackOperation empty(m_local, { L(QStringLiteral("empty")) }, P(QStringLiteral("empty.zip")));
    Run(empty);
    ASSERT_EQ(empty.State(), OperationState::Completed) << empty.ErrorMessage().toStdString();
    EXPECT_TRUE(ReadBack(P(QStringLiteral("empty.zip"))).isEmpty());
    // Only the end-of-central-directory record.
    EXPECT_EQ(ReadFile(P(QStringLiteral("empty.zip"))).left(4), QByteArray("PK\x05\x06"));
    // That record is 22 bytes long when the archive has no comment, so nothing else can be in the
    // file.
    EXPECT_EQ(QFileInfo(P(QStringLiteral("empty.zip"))).size(), 22);

    WriteFile(P(QStringLiteral("x/same.txt")), "one");
    WriteFile(P(QStringLiteral("y/same.txt")), "two");
    PackOperation twice(
        m_local, { L(QStringLiteral("x/same.txt")), L(QStringLiteral("y/same.txt")) }, P(QStringLiteral("twice.zip")));
    Run(twice);
    ASSERT_EQ(twice.State(), OperationState::Completed) << twice.ErrorMessage().toStdString();
    const ProcessResult names
        = RunTool(QStringLiteral("unzip"), { QStringLiteral("-Z1"), P(QStringLiteral("twice.zip")) });
    // Both sources are stored as "same.txt"; neither is renamed, skipped or treated as a conflict.
    EXPECT_EQ(names.Output, "same.txt\nsame.txt\n");
}

TEST_F(PackOperationTest, WhatIsNotPackedIsNamedAndTheJobIsNotCompleted)
{
    WriteFile(P(QStringLiteral("src/a.txt")), "a");
    WriteFile(P(QStringLiteral("elsewhere/inside.txt")), "elsewhere");
    // The two links are handled differently: the one to a folder is left out and reported, while
    // the one to a file is read through.
    ASSERT_TRUE(QFile::link(P(QStringLiteral("elsewhere")), P(QStringLiteral("src/link_dir"))));
    ASSERT_TRUE(QFile::link(P(QStringLiteral("elsewhere/inside.txt")), P(QStringLiteral("src/link_file"))));
    WriteFile(P(QStringLiteral("gone.txt")), "gone");

    PackOperation job(m_local, { L(QStringLiteral("src")), L(QStringLiteral("gone.txt")) }, P(QStringLiteral("p.zip")));
    // Removed between building the job and running it, so the run itself meets the missing source.
    ASSERT_TRUE(QFile::remove(P(QStringLiteral("gone.txt"))));
    Run(job);

    // Faulted does not mean there is no archive here: what could be packed is written and kept,
    // and the job reports the rest.
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_EQ(job.LeftOut(),
        (QList<UnlistedEntry> {
            { P(QStringLiteral("src/link_dir")), QStringLiteral("A link to a folder is not packed.") },
            { P(QStringLiteral("gone.txt")), QStringLiteral("It no longer exists.") } }));
    EXPECT_TRUE(job.ErrorMessage().contains(QStringLiteral("link_dir"))) << job.ErrorMessage().toStdString();
    // The rest is packed; a link to a file as the file's content.
    EXPECT_EQ(ReadBack(P(QStringLiteral("p.zip"))),
        (QMap<QString, QByteArray> {
            { QStringLiteral("src/a.txt"), "a" }, { QStringLiteral("src/link_file"), "elsewhere" } }));
}

TEST_F(PackOperationTest, RefusesAnArchiveThatWouldOverwriteWhatItPacks)
{
    WriteFile(P(QStringLiteral("folder/keep.txt")), "precious");
    WriteFile(P(QStringLiteral("file.zip")), "old archive bytes");
    // Makes "alias/out.zip" and "folder/out.zip" the same place, which comparing the path text
    // alone would miss.
    ASSERT_TRUE(QFile::link(P(QStringLiteral("folder")), P(QStringLiteral("alias"))));
    // A real archive whose entries are the sources of a pack into that same archive.
    {
        PackOperation make(m_local, { L(QStringLiteral("folder/keep.txt")) }, P(QStringLiteral("inner.zip")));
        Run(make);
        ASSERT_EQ(make.State(), OperationState::Completed);
    }
    // Taken before the cases run, to show afterwards that the archive did not change by a single
    // byte.
    const QByteArray innerBytes = ReadFile(P(QStringLiteral("inner.zip")));
    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    // The source lies inside inner.zip, so writing the result to inner.zip would destroy what is
    // being read.
    const VfsPath insideInner(QStringLiteral("zip"), QStringLiteral("/keep.txt"), L(QStringLiteral("inner.zip")));

    struct Case
    {
        const char* What;
        std::shared_ptr<IFileSystemProvider> Provider;
        QList<VfsPath> Sources;
        QString Archive;
    };
    const Case cases[] = {
        { "archive is a source file", m_local, { L(QStringLiteral("file.zip")) }, P(QStringLiteral("file.zip")) },
        { "archive inside a selected folder", m_local, { L(QStringLiteral("folder")) },
            P(QStringLiteral("folder/out.zip")) },
        { "archive inside a folder reached through a link", m_local, { L(QStringLiteral("alias")) },
            P(QStringLiteral("folder/out.zip")) },
        { "archive is the one the sources are read from", archives, { insideInner }, P(QStringLiteral("inner.zip")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PackOperation job(c.Provider, c.Sources, c.Archive);
        Run(job);
        EXPECT_EQ(job.State(), OperationState::Faulted);
        // Tells a refusal from an ordinary read or write failure, which would leave the job
        // Faulted as well.
        EXPECT_THROW(std::rethrow_exception(job.Error()), InvalidOperationError);
    }
    EXPECT_EQ(ReadFile(P(QStringLiteral("file.zip"))), "old archive bytes");
    EXPECT_EQ(ReadFile(P(QStringLiteral("folder/keep.txt"))), "precious");
    // The refusal comes before anything is put at the target, so no partial archive appears in the
    // selected folder.
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("folder/out.zip"))));
    EXPECT_EQ(ReadFile(P(QStringLiteral("inner.zip"))), innerBytes);
}

TEST_F(PackOperationTest, RefusesANameThatIsNotOnePlainName)
{
    auto memory = std::make_shared<Testing::MemoryFileSystemProvider>();
    memory->AddFolder(QStringLiteral("/src"));
    memory->AddFile(QStringLiteral("/src/fine.txt"), "fine");
    // On Linux a backslash is an ordinary character in a name, but on Windows it separates
    // folders, so extracting this entry there could climb out of the target folder.
    memory->AddListedName(QStringLiteral("/src"), QStringLiteral("..\\evil.txt"), "evil");
    PackOperation job(memory, { memory->PathOf(QStringLiteral("/src")) }, P(QStringLiteral("names.zip")));
    Run(job);
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_THROW(std::rethrow_exception(job.Error()), InvalidDataError);
}

// Reads through to the local provider; opening the n-th file cancels the job, which must
// still finish that file.
class CancellingProvider final : public LocalFileSystemProvider
{
public:
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override
    {
        // Cancels before the file is opened and then opens it anyway, so the job is already
        // cancelled while it reads the third file's data.
        if (++m_opened == CancelAt && Job)
            Job->Cancel();
        return LocalFileSystemProvider::OpenRead(path, token);
    }
    static constexpr int CancelAt = 3;
    // Set after the job is built, because the job needs the provider first. While it is null,
    // nothing is cancelled.
    IFileOperation* Job = nullptr;

private:
    int m_opened = 0;
};

TEST_F(PackOperationTest, CancelledWhileTheThirdOfFiveIsWrittenLeavesACompleteArchiveOfThree)
{
    QList<VfsPath> sources;
    for (int i = 1; i <= 5; ++i) {
        // Sizes run from 1,000 to 5,000 bytes and each file repeats its own digit, so no two are
        // alike.
        WriteFile(P(QStringLiteral("f%1.txt").arg(i)), QByteArray(1000 * i, char('0' + i)));
        sources << L(QStringLiteral("f%1.txt").arg(i));
    }
    auto provider = std::make_shared<CancellingProvider>();
    PackOperation job(provider, sources, P(QStringLiteral("partial.zip")));
    provider->Job = &job;
    Run(job);
    EXPECT_EQ(job.State(), OperationState::Canceled);
    // The third file is finished although the cancel came as it was opened; the fourth and fifth
    // are not started.
    EXPECT_EQ(job.Progress().ItemsDone, 3);
    const QString archive = P(QStringLiteral("partial.zip"));
    // A cancelled run still has to finish the ZIP structure, or this test of the archive would
    // fail. No earlier archive stood at the target, so the partial one is kept.
    EXPECT_EQ(RunTool(QStringLiteral("unzip"), { QStringLiteral("-t"), archive }).ExitCode, 0);
    EXPECT_EQ(ReadBack(archive).keys(),
        (QStringList { QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt") }));
}

TEST_F(PackOperationTest, AFailedOrCancelledPackLeavesTheArchiveItWouldReplace)
{
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        QTemporaryDir fresh;
        // Each round gets an empty folder. The previous one moves into `fresh` and is deleted at
        // the end of the round.
        m_dir.swap(fresh);
        WriteFile(P(QStringLiteral("old.zip")), "the archive from last week");
        // Cancelled at the third file, or the third cannot be read.
        auto provider = std::make_shared<CancellingProvider>();
        auto failing = std::make_shared<Testing::MemoryFileSystemProvider>();
        QList<VfsPath> sources;
        for (int i = 1; i <= 4; ++i) {
            const QString name = QStringLiteral("src/f%1.txt").arg(i);
            WriteFile(P(name), "data");
            failing->AddFile(QLatin1Char('/') + name, "data");
            // Both kinds of source are prepared in each round, but only one is packed: local files
            // when cancelling, memory files when failing.
            sources << (cancel ? L(name) : failing->PathOf(QLatin1Char('/') + name));
        }
        failing->FailOn(Testing::MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/src/f3.txt"),
            [] { throw IoError(QStringLiteral("disk trouble")); });
        // The cast gives both branches one pointer type, which the conditional operator needs.
        PackOperation job(
            cancel ? std::shared_ptr<IFileSystemProvider>(provider) : failing, sources, P(QStringLiteral("old.zip")));
        provider->Job = &job;
        Run(job);
        EXPECT_EQ(job.State(), cancel ? OperationState::Canceled : OperationState::Faulted);
        // Unlike the cancelled run with a free target, a partial result may not replace an archive
        // that is already there.
        EXPECT_EQ(ReadFile(P(QStringLiteral("old.zip"))), QByteArray("the archive from last week"));
        // Nothing of the run is left behind.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("old.zip") });
    }
}

TEST_F(PackOperationTest, TheArchiveIsNoMoreReadableThanItsSourcesAndReplacesALinkNotItsTarget)
{
    WriteFile(P(QStringLiteral("src/key.pem")), "private");
    WriteFile(P(QStringLiteral("src/notes.txt")), "public");
    ASSERT_TRUE(QFile::setPermissions(P(QStringLiteral("src/key.pem")), QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(P(QStringLiteral("src/notes.txt")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    WriteFile(P(QStringLiteral("elsewhere.txt")), "not an archive");
    ASSERT_TRUE(QFile::link(P(QStringLiteral("elsewhere.txt")), P(QStringLiteral("out.zip"))));
    // The umask belongs to the whole process. Fixing it at 022 makes the expected modes the same
    // wherever the test runs, and it is put back before the first assertion that could end the
    // test.
    const mode_t previous = ::umask(022);

    PackOperation job(m_local, { L(QStringLiteral("src")) }, P(QStringLiteral("out.zip")));
    Run(job);
    PackOperation publicOnly(m_local, { L(QStringLiteral("src/notes.txt")) }, P(QStringLiteral("notes.zip")));
    Run(publicOnly);
    ::umask(previous);
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    EXPECT_EQ(ReadFile(P(QStringLiteral("elsewhere.txt"))), QByteArray("not an archive"));
    EXPECT_FALSE(QFileInfo(P(QStringLiteral("out.zip"))).isSymLink());
    const auto modeOf = [this](const char* name) {
        // lstat looks at the name itself, so a link left at out.zip would show its own mode and
        // not its target's.
        struct stat st = {};
        // Keeps the permission bits and drops the file type. A failed lstat gives 0, which matches
        // neither expected mode.
        return ::lstat(QFile::encodeName(P(QLatin1String(name))).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    // The sources have modes 0600 and 0644, and the archive gets only what both allow: 0600. One
    // private file makes the whole archive private.
    EXPECT_EQ(modeOf("out.zip"), 0600u);
    EXPECT_EQ(ReadBack(P(QStringLiteral("out.zip"))).size(), 2);
    // With only the 0644 file packed, the archive is as readable as that file, so 0600 is not
    // simply used everywhere.
    EXPECT_EQ(modeOf("notes.zip"), 0644u);
}

TEST_F(PackOperationTest, AFileWithoutATimeIsStampedWithThePackingTime)
{
    auto memory = std::make_shared<Testing::MemoryFileSystemProvider>();
    memory->AddFile(QStringLiteral("/untimed.txt"), "no time");
    // Taken before the run, so this and the time read at the end enclose the moment of packing.
    const std::time_t before = std::time(nullptr);
    PackOperation job(memory, { memory->PathOf(QStringLiteral("/untimed.txt")) }, P(QStringLiteral("t.zip")));
    Run(job);
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    ArchiveFileSystemProvider reader;
    const auto entry = reader.GetEntry(
        VfsPath(QStringLiteral("zip"), QStringLiteral("/untimed.txt"), L(QStringLiteral("t.zip"))), {});
    ASSERT_TRUE(entry);
    // Two seconds of slack allow for the steps of ZIP times: second 11 may come back as 10, which
    // is earlier than `before`.
    EXPECT_GE(entry->Modified.ToTimeT(), before - 2);
    EXPECT_LE(entry->Modified.ToTimeT(), std::time(nullptr) + 2);
}

} // namespace
