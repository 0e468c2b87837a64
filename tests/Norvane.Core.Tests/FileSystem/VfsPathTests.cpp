/*
 * Pins down how a path value made of scheme, path text, optional container and optional authority
 * behaves. The constructor normalises the text, and Name, IsRoot, Parent and Append then work on
 * that form, so the expectations of the later tables build on the first one. A container is itself
 * a path, which lets archives nest and lets Parent step out of one into the folder around it. Most
 * tests run a table of inputs and expected values and trace the row, so a failure shows which
 * input broke.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

namespace Norvane {
namespace {

// Uses the constructor and not FromLocal, which refuses the empty path that several tables need.
// The text is read as UTF-8 because some rows hold "é".
VfsPath File(const char* path)
{
    return VfsPath("file", QString::fromUtf8(path));
}

// The archive may itself lie in an archive: Zip("/a", Zip("/in.zip", disk)) is a file two levels
// deep.
VfsPath Zip(const char* inner, const VfsPath& archive)
{
    return VfsPath("zip", QString::fromUtf8(inner), archive);
}

// Gives failure messages a readable text when there is no path.
std::string Show(const std::optional<VfsPath>& path)
{
    return path ? path->ToString().toStdString() : "<none>";
}

} // namespace

TEST(VfsPathTests, NormalisesPathsOnConstructionAndFromLocal)
{
    const std::vector<std::pair<const char*, const char*>> table {
        { "C:\\dir\\", "C:/dir" },
        { "C:\\", "C:/" },
        { "C:", "C:" },
        { "/", "/" },
        { "a//", "a" },
        { "//", "" },
        { "C://", "C:" },
        { "/home/u/", "/home/u" },
        { "/home//u", "/home//u" },
        { "a\\b\\c", "a/b/c" },
        { "", "" },
        // Only an ASCII letter makes a drive: these are ordinary Linux names.
        { ":/", ":" },
        { "1:/", "1:" },
        { "é:/", "é:" },
        { "::/", "::" },
    };
    for (const auto& [input, expected] : table) {
        SCOPED_TRACE(input);
        EXPECT_EQ(VfsPath("file", QString::fromUtf8(input)).Path(), QString::fromUtf8(expected));
        // The same rules hold inside a container, even for text that looks like a drive.
        EXPECT_EQ(VfsPath("zip", QString::fromUtf8(input), File("/x.zip")).Path(), QString::fromUtf8(expected));
        // FromLocal throws for an empty path, so that row is only checked through the constructor.
        if (*input != '\0') {
            EXPECT_EQ(VfsPath::FromLocal(QString::fromUtf8(input)), File(expected));
        }
    }
}

TEST(VfsPathTests, ConstructionErrorsNameTheirParameter)
{
    // Returns a text that is no parameter name when nothing is thrown, so a missing error shows up
    // as a plain mismatch.
    const auto paramOf = [](const std::function<void()>& action) -> QString {
        try {
            action();
        } catch (const ArgumentError& e) {
            return e.ParamName();
        }
        return QStringLiteral("<no error>");
    };
    EXPECT_EQ(paramOf([] { VfsPath("", "/"); }), "scheme");
    EXPECT_EQ(paramOf([] { VfsPath::FromLocal(""); }), "osPath");
    EXPECT_EQ(paramOf([] { File("/a").Append(""); }), "segment");
}

// The name is what follows the last slash. A drive root is the exception: "C:/" would give an
// empty name and yields "C:" instead, while "/" and an archive's root do have an empty one.
TEST(VfsPathTests, NameIsTheLastSegment)
{
    const std::vector<std::pair<VfsPath, const char*>> table {
        { File("C:/dir/a.txt"), "a.txt" },
        { File("C:/"), "C:" },
        { File("C:"), "C:" },
        { File("/"), "" },
        { File(""), "" },
        { File("/home/u/"), "u" },
        { File("//server/share"), "share" },
        { File("plain"), "plain" },
        { Zip("/", File("/d/x.zip")), "" },
        { Zip("/docs/a.txt", File("/d/x.zip")), "a.txt" },
    };
    for (const auto& [path, expected] : table) {
        SCOPED_TRACE(path.ToString().toStdString());
        EXPECT_EQ(path.Name(), QString::fromUtf8(expected));
    }
}

// A path in a container is not a root even at "/", because there is still a way up, out of the
// archive. Outside one, the test looks at the text alone, so the connection in the authority makes
// no difference.
TEST(VfsPathTests, RootsAreDrivesSlashAndEmptyButNeverInsideAContainer)
{
    const VfsPath archive = File("C:/d/x.zip");
    const std::vector<std::pair<VfsPath, bool>> table {
        { File("C:"), true },
        { File("C:/"), true },
        { File("z:"), true },
        { File("/"), true },
        { File(""), true },
        { VfsPath("sftp", "/", std::nullopt, QStringLiteral("c1")), true },
        { File("C:/dir"), false },
        { File("/home"), false },
        { File("dir"), false },
        { File(":"), false },
        { File("é:/"), false },
        { File("1:"), false },
        { Zip("/", archive), false },
        { Zip("", archive), false },
        { Zip("/docs", archive), false },
    };
    for (const auto& [path, expected] : table) {
        SCOPED_TRACE(path.ToString().toStdString());
        EXPECT_EQ(path.IsRoot(), expected);
    }
}

// The text is cut at the last slash, and a cut that would leave a bare drive or nothing keeps the
// slash: "C:/dir" gives "C:/" and "/dir" gives "/". Without a slash to cut at there is no parent.
// At the root of an archive the answer is the parent of the container, so "/" in C:/d/x.zip leads
// to C:/d, and to nothing if the container has no parent.
TEST(VfsPathTests, ParentWalksUpAndLeavesArchivesIntoTheirFolder)
{
    const VfsPath archive = File("C:/d/x.zip");
    const VfsPath inner = Zip("/inner.zip", archive);
    const VfsPath remote("sftp", "/srv/www", std::nullopt, QStringLiteral("c1"));
    const std::vector<std::pair<VfsPath, std::optional<VfsPath>>> table {
        { File("C:/dir"), File("C:/") },
        { File("C:/dir/"), File("C:/") },
        { File("C:/a/b"), File("C:/a") },
        { File("C:/"), std::nullopt },
        { File("C:"), std::nullopt },
        { File("/dir"), File("/") },
        { File("/home/u/docs"), File("/home/u") },
        { File("/"), std::nullopt },
        { File(""), std::nullopt },
        { File("dir"), std::nullopt },
        { File("//server/share"), File("//server") },
        { File("//server"), File("/") },
        // Not drives on this platform, so the slash is not kept.
        { File("é:/dir"), File("é:") },
        { File(":/x"), File(":") },
        { File("é:"), std::nullopt },
        { remote, VfsPath("sftp", "/srv", std::nullopt, QStringLiteral("c1")) },
        { Zip("/", archive), File("C:/d") },
        { Zip("", archive), File("C:/d") },
        { Zip("/docs/a.txt", archive), Zip("/docs", archive) },
        { Zip("/docs", archive), Zip("/", archive) },
        { Zip("/docs/", archive), Zip("/", archive) },
        { VfsPath("zip", "/", inner), Zip("/", archive) },
        { VfsPath("zip", "/", File("/x.zip")), File("/") },
        { VfsPath("zip", "/", File("/")), std::nullopt },
    };
    for (const auto& [path, expected] : table) {
        SCOPED_TRACE(path.ToString().toStdString());
        EXPECT_EQ(path.Parent(), expected) << Show(path.Parent());
    }
}

// The segment loses the slashes at both ends and is joined with exactly one, so "/home" and
// "//u//" give "/home/u". It may hold several levels, as "a/b" does. Joining to an empty path
// gives an absolute one: "" and "a" make "/a".
TEST(VfsPathTests, AppendAddsSegmentsAndKeepsTheOtherParts)
{
    const VfsPath archive = File("/d/x.zip");
    const VfsPath remote("sftp", "/srv", std::nullopt, QStringLiteral("c1"));
    struct Case
    {
        VfsPath Base;
        const char* Segment;
        VfsPath Expected;
    };
    const std::vector<Case> table {
        { File("C:/dir"), "/x/", File("C:/dir/x") },
        { File("C:/dir"), "a\\b", File("C:/dir/a/b") },
        { File("C:/dir"), "a/b", File("C:/dir/a/b") },
        { File(""), "a", File("/a") },
        { File("C:/"), "a", File("C:/a") },
        { File("/"), "a", File("/a") },
        { File("/home"), "//u//", File("/home/u") },
        { remote, "www", VfsPath("sftp", "/srv/www", std::nullopt, QStringLiteral("c1")) },
        { Zip("/", archive), "docs", Zip("/docs", archive) },
        { Zip("/docs", archive), "a.txt", Zip("/docs/a.txt", archive) },
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Base.ToString().toStdString() + " + " + c.Segment);
        EXPECT_EQ(c.Base.Append(QString::fromUtf8(c.Segment)), c.Expected);
    }
}

// Unlike Append, AppendName takes a single name and guarantees a direct child. It throws
// InvalidDataError for an empty name, "." and "..", either kind of slash, line breaks and the null
// character. The backslash has to be refused too, since the constructor would turn it into a
// separator.
TEST(VfsPathTests, AppendNameRefusesNamesThatLeaveTheFolder)
{
    // Container and authority are both set, so the comparisons below also show that the child
    // keeps them.
    const VfsPath folder("sftp", "/srv", File("/x"), QStringLiteral("c1"));
    for (const QString& name : { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
             QStringLiteral("/etc"), QStringLiteral("..\\x"), QStringLiteral("a\nb"), QStringLiteral("a\rb"),
             QString(QChar(u'\0')) + QStringLiteral("x") }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(folder.AppendName(name), InvalidDataError);
    }
    // Only the exact names "." and ".." are special, so "..." and ".hidden" pass. "C:" is an
    // ordinary name below a folder.
    for (const QString& name : { QStringLiteral("a"), QStringLiteral(".hidden"), QStringLiteral("..."),
             QStringLiteral("a b"), QStringLiteral("C:") }) {
        SCOPED_TRACE(name.toStdString());
        const VfsPath child = folder.AppendName(name);
        EXPECT_EQ(child.Name(), name);
        // Going up from the child must lead back to the folder, which proves that the name added
        // exactly one level.
        EXPECT_EQ(child.Parent(), folder);
        EXPECT_EQ(child, folder.Append(name));
    }
    // Both forms of the root give the same child, without a doubled slash.
    EXPECT_EQ(File("/").AppendName("etc"), File("/etc"));
    EXPECT_EQ(File("").AppendName("etc"), File("/etc"));
}

// A container is written first, then "!/", then the inner path with its own leading slash, hence
// the double slash in "x.zip!//docs". Nested archives repeat this from the outside in. An
// authority stands between "://" and the path.
TEST(VfsPathTests, DisplayText)
{
    const VfsPath archive = File("C:/x.zip");
    const std::vector<std::pair<VfsPath, const char*>> table {
        { File("C:/Users"), "file://C:/Users" },
        { File("/home/u"), "file:///home/u" },
        { VfsPath("sftp", "/srv", std::nullopt, QStringLiteral("c1")), "sftp://c1/srv" },
        { Zip("/", archive), "file://C:/x.zip!//" },
        { Zip("/docs/a.txt", archive), "file://C:/x.zip!//docs/a.txt" },
        { VfsPath("zip", "/a", Zip("/in.zip", archive)), "file://C:/x.zip!//in.zip!//a" },
    };
    for (const auto& [path, expected] : table)
        EXPECT_EQ(path.ToString(), QString::fromUtf8(expected));
}

// Each path in the list differs from the base in a single part, down to the letter case of the
// scheme and the authority of the container. An empty authority also counts as different from
// none.
TEST(VfsPathTests, EqualityIsExactOverAllPartsAndHashAgrees)
{
    const VfsPath base = Zip("/docs", VfsPath("file", "C:/x.zip"));
    const std::vector<VfsPath> different {
        Zip("/Docs", File("C:/x.zip")),
        Zip("/docs", File("c:/x.zip")),
        VfsPath("ZIP", "/docs", File("C:/x.zip")),
        VfsPath("zip", "/docs"),
        VfsPath("zip", "/docs", File("C:/x.zip"), QString()),
        VfsPath("zip", "/docs", File("C:/x.zip"), QStringLiteral("1")),
        Zip("/docs", VfsPath("file", "C:/x.zip", std::nullopt, QStringLiteral("1"))),
    };
    // Built separately, so the containers are equal values in different objects.
    const VfsPath same = Zip("/docs\\", File("C:\\x.zip"));
    EXPECT_EQ(base, same);
    // Equal values must hash alike for both the Qt and the standard containers, or a set would
    // keep the same path twice.
    EXPECT_EQ(qHash(base), qHash(same));
    EXPECT_EQ(std::hash<VfsPath> {}(base), std::hash<VfsPath> {}(same));
    for (const auto& other : different) {
        SCOPED_TRACE(other.ToString().toStdString());
        // Compared in both directions, so that the operator is also shown to be symmetric.
        EXPECT_NE(base, other);
        EXPECT_NE(other, base);
    }
    EXPECT_NE(File("C:/Dir"), File("c:/dir"));

    // The two equal paths collapse into one element. With the seven others each set must end at 8,
    // which also shows that those differ from one another.
    QSet<VfsPath> set { base, same };
    std::unordered_set<VfsPath> stdSet { base, same };
    for (const auto& other : different) {
        set.insert(other);
        stdSet.insert(other);
    }
    EXPECT_EQ(set.size(), qsizetype(different.size() + 1));
    EXPECT_EQ(stdSet.size(), different.size() + 1);
}

// Compares pointers and not values: a copy, a parent and a child inside an archive all refer to
// the one container object, so none of them makes a new one. Parent only keeps it while the path
// is below the archive's root.
TEST(VfsPathTests, CopiesShareTheContainer)
{
    const VfsPath entry = Zip("/docs/a.txt", File("/d/x.zip"));
    const VfsPath copy = entry;
    EXPECT_EQ(copy.ContainerPtr(), entry.ContainerPtr());
    EXPECT_EQ(entry.Parent()->ContainerPtr(), entry.ContainerPtr());
    EXPECT_EQ(entry.Parent()->Append("b.txt").ContainerPtr(), entry.ContainerPtr());
    EXPECT_EQ(entry.Parent()->AppendName("b.txt").ContainerPtr(), entry.ContainerPtr());
}

} // namespace Norvane
