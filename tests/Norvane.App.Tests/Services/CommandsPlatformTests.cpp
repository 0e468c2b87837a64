/*
 * Runs the services that reach the operating system against real processes, real files and an
 * in-memory file system. Started programs are detached, so the tests learn their outcome from
 * files the children write, and poll for these with a time limit. The launcher tests put stub
 * scripts first in PATH and record what would have been opened. The rest measure folder and
 * selection totals and read and write the comment file of a folder.
 */
#include "Norvane.App/Services/FileCommands/NameCommands.h"
#include "Norvane.App/Services/ProcessCommandRunner.h"
#include "Norvane.App/Services/PropertiesService.h"
#include "Norvane.App/Services/ShellFileLauncher.h"
#include "Norvane.Core/Comments/DescriptIon.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Core/Text/FileNameCodec.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {
namespace {

// Polls every 10 ms and gives up after about 30 seconds. It sees only that the file exists, not
// that its content is complete, so scripts whose output matters write to another name and rename
// it at the end.
bool WaitForFile(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path)) {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The assertion needs a void function and leaves only this helper: the calling test records the
// failure but carries on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, which lets a polling loop call this before the file
// is there.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ProcessCommandRunnerTest, BlankStartsNothingAndTheFolderNeverReachesTheShellText)
{
    QTemporaryDir root;
    // The folder's name is itself a shell substitution. Were it pasted into the command text, the
    // shell would run it and leave a file named pwned.
    const QString folder = root.filePath(QStringLiteral("$(touch pwned)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ProcessCommandRunner runner;
    runner.Run(QStringLiteral("   "), folder);
    runner.Run(QStringLiteral("echo x > f"), folder);
    ASSERT_TRUE(WaitForFile(folder + QStringLiteral("/f")));
    // Gives a stray command time to leave its traces before the folders are listed.
    QThread::msleep(100);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("f") });
    // The parent must still hold just the one folder: a substitution run from there would have
    // added a second entry.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("$(touch pwned)") });
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

TEST(DetachedProcessTest, ChildInheritsNoDescriptorOfOurs)
{
    QTemporaryDir root;
    const int leaky = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // Numbers 0 to 2 are the standard streams, which a child may well have open for itself, so the
    // probe must lie above them.
    ASSERT_GE(leaky, 3);
    // The script looks for that descriptor number in its own process. The result is written to out
    // and renamed to done, so WaitForFile cannot see a half-written answer.
    const QString script
        = QStringLiteral("if [ -e /proc/self/fd/%1 ]; then echo leaked > out; else echo clean > out; fi; "
                         "mv out done")
              .arg(leaky);
    // The descriptor has to be open while the child is started; closing it earlier would make the
    // test pass without proving anything.
    Platform::StartDetached(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script }, root.path());
    ::close(leaky);
    ASSERT_TRUE(WaitForFile(root.filePath(QStringLiteral("done"))));
    EXPECT_EQ(ReadFile(root.filePath(QStringLiteral("done"))).trimmed(), QByteArray("clean"));
    // A program that cannot be found is reported to the caller by an exception, although the child
    // is detached.
    EXPECT_THROW(Platform::StartDetached(QStringLiteral("no-such-program-here"), {}, root.path()), IoError);
}

// An editor is started with the file's name: a name that is not UTF-8 on disk must arrive as
// its own bytes, or the editor opens a new, empty file and saves the work under that name.
TEST(DetachedProcessTest, ArgumentsArriveAsTheExactBytesOfTheName)
{
    QTemporaryDir root;
    // Neither byte fits UTF-8 here: E9 would need continuation bytes after it, and FF never occurs
    // in UTF-8.
    const QByteArray name("caf\xE9 \xFF.txt");
    const QString path = root.path() + QLatin1Char('/') + DecodeFileName(name);
    // Prints the argument and then the content of the file it names. A changed name would show in
    // the first part and lose the second, because cat would find no such file.
    const QString script = QStringLiteral("printf '%s' \"$1\" > out; cat -- \"$1\" >> out; mv out done");
    // Built from raw bytes, without the decoder, so the expected value does not depend on the code
    // under test.
    const QByteArray native = QFile::encodeName(root.path()) + '/' + name;
    {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "|work", 5), 5);
        ::close(fd);
    }
    // The argument after the script becomes $0, which puts the path in $1.
    Platform::StartDetached(
        QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, QStringLiteral("sh"), path }, root.path());
    ASSERT_TRUE(WaitForFile(root.filePath(QStringLiteral("done"))));
    EXPECT_EQ(ReadFile(root.filePath(QStringLiteral("done"))), native + "|work");
    // Program arguments are strings that end at the first zero byte, so a name containing one
    // could only arrive cut short; it is refused instead.
    EXPECT_THROW(Platform::StartDetached(QStringLiteral("/bin/true"), { QStringLiteral("a") + QChar(0) }, root.path()),
        ArgumentError);
}

// Replaces the desktop's opener with scripts in a temporary folder. The environment belongs to the
// whole process, so SetUp keeps the old values and TearDown puts them back for later tests.
class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldPath = qgetenv("PATH");
        oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
        const QString bin = home.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // Records its argument instead of opening anything; xdg-mime answers "a handler exists".
        WriteFile(bin + QStringLiteral("/xdg-open"),
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/opened'\n").arg(home.path()).toUtf8());
        WriteFile(bin + QStringLiteral("/xdg-mime"), "#!/bin/sh\necho some.desktop\n");
        ::chmod(QFile::encodeName(bin + QStringLiteral("/xdg-open")).constData(), 0755);
        ::chmod(QFile::encodeName(bin + QStringLiteral("/xdg-mime")).constData(), 0755);
        // The stub folder comes first, so its scripts win over installed ones, while the other
        // tools stay reachable.
        qputenv("PATH", bin.toLocal8Bit() + ":" + oldPath);
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        // qgetenv gives an empty value for an unset variable as well, so empty is restored as
        // unset.
        if (oldCache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", oldCache);
    }

    QTemporaryDir home;
    QByteArray oldPath;
    QByteArray oldCache;
};

TEST_F(LauncherTest, RemoteFileLaunchedTwiceMakesTwoPrivateCopiesThatNeverRun)
{
    auto memory = std::make_shared<Testing::MemoryFileSystemProvider>();
    memory->AddFile(QStringLiteral("/tools/setup.sh"), "#!/bin/sh\ntouch ran\n");
    auto registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { memory });
    ShellFileLauncher launcher(registry);
    const VfsPath file = memory->PathOf(QStringLiteral("/tools/setup.sh"));
    launcher.LaunchAsync(file, {}).waitForFinished();
    launcher.LaunchAsync(file, {}).waitForFinished();

    const QString opened = home.filePath(QStringLiteral("opened"));
    QElapsedTimer timer;
    timer.start();
    // The stub runs as a process of its own, so its lines can arrive after the launch futures have
    // finished. Each launch adds one line.
    while (ReadFile(opened).count('\n') < 2 && timer.elapsed() < 30000)
        QThread::msleep(10);
    // Without the trim, the final newline would produce a third, empty entry.
    const QList<QByteArray> paths = ReadFile(opened).trimmed().split('\n');
    ASSERT_EQ(paths.size(), 2);
    EXPECT_NE(paths[0], paths[1]);
    for (const QByteArray& path : paths) {
        const QString copy = QString::fromLocal8Bit(path);
        EXPECT_TRUE(copy.startsWith(ShellFileLauncher::CopiesFolder()));
        EXPECT_EQ(ReadFile(copy), QByteArray("#!/bin/sh\ntouch ran\n"));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        // The mask drops the file type and keeps the permission bits. 0600 has no execute bit, so
        // the script cannot be run directly even though it starts with a shebang.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(copy).absolutePath()).constData(), &st), 0);
        // The folder around the copy is closed to other users as well.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// xdg-open gets the name of the file the user chose, byte for byte, also when it is not UTF-8.
TEST_F(LauncherTest, ALocalNameThatIsNotUtf8ReachesTheOpenerUnchanged)
{
    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    const QByteArray native = QFile::encodeName(home.path()) + "/r\xE9sum\xE9.txt";
    {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ShellFileLauncher launcher(registry);
    launcher.LaunchAsync(VfsPath::FromLocal(DecodeFileName(native)), {}).waitForFinished();
    const QString opened = home.filePath(QStringLiteral("opened"));
    ASSERT_TRUE(WaitForFile(opened));
    QElapsedTimer timer;
    timer.start();
    // The shell creates the file before printf fills it, so existence is not enough; the newline
    // marks the end of the name.
    while (!ReadFile(opened).endsWith('\n') && timer.elapsed() < 30000)
        QThread::msleep(10);
    EXPECT_EQ(ReadFile(opened), native + '\n');
}

TEST_F(LauncherTest, LocalFileWithoutAssociationAndNoChooserIsAnIoError)
{
    // Overwriting keeps the file's execute bit. The stub now succeeds but prints no handler, which
    // means there is no association.
    WriteFile(home.filePath(QStringLiteral("bin/xdg-mime")), "#!/bin/sh\nexit 0\n");
    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    const QString local = home.filePath(QStringLiteral("data.unknownext"));
    WriteFile(local, "x");
    ShellFileLauncher launcher(registry);
    EXPECT_THROW(launcher.LaunchAsync(VfsPath::FromLocal(local), {}).waitForFinished(), IoError);
    // The opener must not have been tried before the error was raised.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("opened"))));
}

TEST(PropertiesServiceTest, SelectionTotalsPartialFoldersAndLinkCycles)
{
    auto memory = std::make_shared<Testing::MemoryFileSystemProvider>();
    memory->AddFile(QStringLiteral("/a.txt"), QByteArray(10, 'a'));
    memory->AddFile(QStringLiteral("/b.txt"), QByteArray(20, 'b'));
    for (const char* name : { "/d/1", "/d/2", "/d/3" })
        memory->AddFile(QString::fromLatin1(name), "x");
    // A link back to its own parent: a walk that followed it would never end.
    memory->AddFolderLink(QStringLiteral("/d/loop"), QStringLiteral("/d"));
    auto registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { memory });
    PropertiesService service(registry);
    // Files: a.txt, b.txt and three under /d make 5. Folders: /d and the link make 2. Bytes: 10 +
    // 20 + 3 = 33.
    const SelectionTotals totals = service
                                       .MeasureSelectionAsync({ memory->PathOf(QStringLiteral("/a.txt")),
                                                                  memory->PathOf(QStringLiteral("/b.txt")),
                                                                  memory->PathOf(QStringLiteral("/d")) },
                                           {})
                                       .result();
    // The link is counted as a folder but never entered.
    EXPECT_EQ(totals, (SelectionTotals { 5, 2, 33 }));
    const auto props = service.GetMetadataAsync(memory->PathOf(QStringLiteral("/b.txt")), {}).result();
    ASSERT_TRUE(props);
    EXPECT_EQ(props->Size, 20);
    EXPECT_EQ(props->Path, QStringLiteral("/b.txt"));
}

TEST(PropertiesServiceTest, UnreadableSubfolderGivesPartialTotals)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "mode 000 denies nothing to root; the in-memory walk covers the rule";
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("top/locked"));
    WriteFile(root.filePath(QStringLiteral("top/one")), "12345");
    WriteFile(root.filePath(QStringLiteral("top/locked/two")), "12");
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("top/locked"))).constData(), 0);
    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    PropertiesService service(registry);
    const FolderSize size
        = service.MeasureFolderAsync(VfsPath::FromLocal(root.filePath(QStringLiteral("top"))), {}).result();
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("top/locked"))).constData(), 0700);
    // Only the 5 bytes of top/one are counted, not the 2 behind the locked folder. The mode is put
    // back before this check so that the temporary folder can be removed even if it fails.
    EXPECT_EQ(size, (FolderSize { 5, 1, 1 }));
}

// Gives each test an empty real folder, with File() naming the comment file that NameCommands
// keeps in it.
class CommentFileTest : public ::testing::Test
{
protected:
    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();
    QTemporaryDir root;
    VfsPath Folder() const { return VfsPath::FromLocal(root.path()); }
    QString File() const { return root.filePath(QStringLiteral("descript.ion")); }
};

TEST_F(CommentFileTest, WritesCrlfTextDeletesWhenBlankAndAMissingFileIsEmpty)
{
    EXPECT_EQ(NameCommands::ReadComments(*local, Folder(), {}).Count(), 0);
    CommentMap comments;
    comments.Set(QStringLiteral("b.txt"), QStringLiteral("second"));
    comments.Set(QStringLiteral("a.txt"), QStringLiteral("first"));
    NameCommands::WriteComments(*local, Folder(), comments, {});
    // The lines come out sorted by name, although b.txt was set first.
    EXPECT_EQ(ReadFile(File()), QByteArray("a.txt first\r\nb.txt second\r\n"));
    CommentMap read = NameCommands::ReadComments(*local, Folder(), {});
    // An empty comment removes the entry, and A.TXT reaches the one stored as a.txt: names are
    // matched without case. With both entries gone, the write deletes the file.
    read.Set(QStringLiteral("A.TXT"), QString());
    read.Set(QStringLiteral("b.txt"), QString());
    NameCommands::WriteComments(*local, Folder(), read, {});
    EXPECT_FALSE(QFileInfo::exists(File()));
    NameCommands::WriteComments(*local, Folder(), read, {}); // already gone: fine
}

TEST_F(CommentFileTest, FileThatDidNotDecodeCleanlyIsLeftUntouched)
{
    // Each E9 is followed by an ASCII byte, which UTF-8 does not allow. Reading throws instead of
    // returning substitute characters that a later write would put in place of the original text.
    const QByteArray cp1252 = "caf\xe9.txt caf\xe9\r\nother.txt kept\r\n";
    WriteFile(File(), cp1252);
    EXPECT_THROW(NameCommands::ReadComments(*local, Folder(), {}), InvalidDataError);
    EXPECT_EQ(ReadFile(File()), cp1252);
}

} // namespace
} // namespace Norvane
