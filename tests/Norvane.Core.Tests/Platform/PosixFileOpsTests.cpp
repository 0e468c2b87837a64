// The no-replace rename's fallbacks, driven through injected kernel calls so that they
// run on any file system, and the path encoding at the kernel's edge.
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Platform;

namespace {

// What the fakes refuse, and what they saw.
struct Script
{
    // While this is set, the real renameat2 is not reached, so the code under test has to take its
    // fallback even where the kernel supports the flag.
    int RenameAt2Error = 0; // errno for every no-replace rename, 0: the real call
    int LinkError = 0;
    int UnlinkError = 0;
    bool CaseInsensitive = false; // names compare ignoring case, as on vfat
    QStringList Calls;
};
// Global because the fakes are plain function pointers and cannot carry state of their own. The
// fixture resets it before each test.
Script g_script;

QByteArray Folded(const char* path)
{
    // The name as a case-insensitive lookup finds it: the item whose name differs in case.
    const QByteArray p(path);
    struct stat st = {};
    // An exact match wins, so the folder is searched only when the name as written does not exist.
    if (!g_script.CaseInsensitive || ::lstat(p.constData(), &st) == 0)
        return p;
    const qsizetype slash = p.lastIndexOf('/');
    const QString folder = QFile::decodeName(p.left(slash));
    const QString name = QFile::decodeName(p.mid(slash + 1));
    for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // With Report.TXT in the folder, a lookup of REPORT.txt returns the path ending in
        // Report.TXT. If nothing matches, the path goes back unchanged and the caller's lstat
        // fails as usual.
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QFile::encodeName(folder + QLatin1Char('/') + entry);
    }
    return p;
}

int FakeRenameAt2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags)
{
    g_script.Calls << QStringLiteral("renameat2");
    if (g_script.RenameAt2Error != 0) {
        errno = g_script.RenameAt2Error;
        return -1;
    }
    if (g_script.CaseInsensitive) {
        struct stat st = {};
        // The source itself counts as an existing target here: renaming report.txt to Report.TXT
        // finds report.txt and gets EEXIST, although nothing else is in the way.
        if (::lstat(Folded(newPath).constData(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
    }
    return ::renameat2(oldDir, oldPath, newDir, newPath, flags);
}
int FakeLink(const char* from, const char* to)
{
    g_script.Calls << QStringLiteral("link");
    if (g_script.LinkError != 0) {
        errno = g_script.LinkError;
        return -1;
    }
    return ::link(from, to);
}
int FakeUnlink(const char* path)
{
    g_script.Calls << QStringLiteral("unlink");
    // Only the first unlink fails. The call is logged before the test, so the count is 1 on that
    // call and 2 on the next, which leaves the code under test able to take back the link it made.
    if (g_script.UnlinkError != 0 && g_script.Calls.count(QStringLiteral("unlink")) == 1) {
        errno = g_script.UnlinkError;
        return -1;
    }
    return ::unlink(path);
}
int FakeRename(const char* from, const char* to)
{
    g_script.Calls << QStringLiteral("rename");
    return ::rename(from, to);
}
// Not logged in Calls, so the exact call lists in the tests hold only calls that change something.
int FakeLstatAt(int dir, const char* path, struct stat* info, int flags)
{
    return ::fstatat(dir, Folded(path).constData(), info, flags);
}

// The order has to match the members of RenameCalls. FakeLink and FakeRename have the same
// signature, so swapping them would still compile.
const RenameCalls Fakes { &FakeRenameAt2, &FakeLink, &FakeUnlink, &FakeRename, &FakeLstatAt };

class RenameFallbackTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void SetUp() override { g_script = Script(); }
    QString P(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Write(const char* name, const QByteArray& content) const
    {
        QFile f(P(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The marker keeps a missing file apart from an empty one.
    QByteArray Read(const char* name) const
    {
        QFile f(P(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Names() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(RenameFallbackTest, WithoutTheFlagAFileMovesByLinkAndUnlinkAndNeverReplaces)
{
    g_script.RenameAt2Error = EINVAL;
    Write("a", "from");
    EXPECT_TRUE(TryRenameNoReplace(P("a"), P("b"), false, Fakes));
    EXPECT_EQ(g_script.Calls, (QStringList { "renameat2", "link", "unlink" }));
    EXPECT_EQ(Read("b"), "from");
    EXPECT_EQ(Names(), QStringList { "b" });

    // The target b now exists, and link() fails with EEXIST on an existing name. The refusal
    // therefore comes from the kernel in one step, with no gap between a check and the move.
    Write("c", "other");
    EXPECT_FALSE(TryRenameNoReplace(P("c"), P("b"), false, Fakes));
    EXPECT_EQ(Read("b"), "from");
    EXPECT_EQ(Read("c"), "other");
}

TEST_F(RenameFallbackTest, AFailedUnlinkLeavesExactlyTheSourceBehind)
{
    g_script.RenameAt2Error = EINVAL;
    g_script.UnlinkError = EIO;
    Write("a", "from");
    EXPECT_THROW((void)TryRenameNoReplace(P("a"), P("b"), false, Fakes), IoError);
    // When the source cannot be removed after linking, both names exist for a moment. The new one
    // has to go again, or the failed move would leave the file under two names.
    EXPECT_EQ(Names(), QStringList { "a" });
}

TEST_F(RenameFallbackTest, WithoutHardLinksTheLastCheckStillRefusesAnExistingTarget)
{
    // With neither the flag nor hard links, only a plain rename is left. That call replaces an
    // existing target silently, so the target has to be checked before it.
    g_script.RenameAt2Error = ENOSYS;
    g_script.LinkError = EPERM;
    Write("a", "from");
    Write("b", "keep");
    EXPECT_FALSE(TryRenameNoReplace(P("a"), P("b"), false, Fakes));
    EXPECT_FALSE(g_script.Calls.contains(QStringLiteral("rename")));
    EXPECT_EQ(Read("b"), "keep");

    EXPECT_TRUE(TryRenameNoReplace(P("a"), P("c"), false, Fakes));
    // Calls still holds the entries of the first attempt, but the check above showed no rename
    // among them, so this one belongs to the second attempt.
    EXPECT_TRUE(g_script.Calls.contains(QStringLiteral("rename")));
    EXPECT_EQ(Read("c"), "from");
}

TEST_F(RenameFallbackTest, ACaseOnlyRenameOnACaseInsensitiveMountGoesThroughATemporaryName)
{
    g_script.CaseInsensitive = true;
    Write("report.txt", "content");
    EXPECT_TRUE(TryRenameNoReplace(P("report.txt"), P("Report.TXT"), false, Fakes));
    // The full listing also shows that no temporary name stays behind.
    EXPECT_EQ(Names(), QStringList { "Report.TXT" });
    EXPECT_EQ(Read("Report.TXT"), "content");

    // Another item that differs in case is still never replaced.
    Write("other.txt", "other");
    // REPORT.txt matches the existing Report.TXT, which is a different item from other.txt, so
    // this is a real conflict and not a change of case.
    EXPECT_FALSE(TryRenameNoReplace(P("other.txt"), P("REPORT.txt"), false, Fakes));
    EXPECT_EQ(Read("other.txt"), "other");
}

TEST(PosixPaths, NamesThatAreNotUtf8SurviveTheTripAndNulIsRefused)
{
    QTemporaryDir dir;
    // A lone byte E9 at the end is not valid UTF-8, so a plain conversion to text would lose it.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9";
    const QString text = DecodeName(raw.constData(), size_t(raw.size()));
    EXPECT_EQ(EncodePath(text), raw);
    // The kernel reads a path up to the first NUL, so this one would silently mean the path "a".
    EXPECT_THROW(EncodePath(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")), ArgumentError);
}

} // namespace
