/*
 * Checks how a rename rule is turned into a plan, without renaming anything. BuildPlan takes a
 * list of entries and one rule, and returns items that carry the new name and a status. The
 * templates are expanded first, then search and replace and the case mode work on the name part,
 * and the results are judged for conflicts and for names that are empty or cannot be used. Small
 * builders make entries and rules in memory, so a test states just the fields it cares about.
 * Tables cover the tokens and the counter.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/Rename/MultiRenameEngine.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <climits>

using namespace Norvane;

namespace {

// Entries live under /d on the "file" scheme, but nothing has to exist there. Leaving out the time
// gives an entry with no modification date, which the date token test relies on.
FileSystemEntry File(const QString& name, bool folder = false, DateTimeOffset modified = {})
{
    FileSystemEntry entry { .Name = name,
        .Path = VfsPath(QStringLiteral("file"), QStringLiteral("/d/") + name),
        .Size = 0,
        .Modified = modified,
        .Created = {},
        .Attributes = FileEntryAttributes::None,
        .IsDirectory = folder,
        .IsSymlink = false };
    entry.IsDirectory = folder;
    entry.Modified = modified;
    return entry;
}

QStringList NewNames(const QList<RenamePlanItem>& plan)
{
    QStringList names;
    for (const RenamePlanItem& item : plan)
        names.append(item.NewName);
    return names;
}

QList<RenameStatus> Statuses(const QList<RenamePlanItem>& plan)
{
    QList<RenameStatus> statuses;
    for (const RenamePlanItem& item : plan)
        statuses.append(item.Status);
    return statuses;
}

// The default "[E]" keeps the entry's extension. Passing an empty template drops the extension
// together with its dot.
RenameRule Rule(const QString& name, const QString& ext = QStringLiteral("[E]"))
{
    RenameRule rule;
    rule.NameTemplate = name;
    rule.ExtTemplate = ext;
    return rule;
}

// One entry, one rule, the expected new name and status.
struct NameCaseRow
{
    // The strings are read as UTF-8 when the test converts them.
    const char* entry;
    bool folder;
    const char* nameTemplate;
    // An empty template yields no dot either: "[N2-4]" on "abcdef" gives "bcd", not "bcd." with a
    // trailing dot.
    const char* extTemplate;
    const char* expected;
    RenameStatus status;
};

class TemplateTable : public ::testing::TestWithParam<NameCaseRow>
{
};

TEST_P(TemplateTable, ExpandsAsWritten)
{
    const NameCaseRow& row = GetParam();
    const auto plan = MultiRenameEngine::BuildPlan({ File(QString::fromUtf8(row.entry), row.folder) },
        Rule(QString::fromUtf8(row.nameTemplate), QString::fromUtf8(row.extTemplate)));
    // An ASSERT rather than an EXPECT, because the lines below index the first item.
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].NewName, QString::fromUtf8(row.expected));
    EXPECT_EQ(plan[0].Status, row.status);
}

// The name splits at its last dot, so "archive.tar.gz" has the extension "gz"; a leading or a
// trailing dot splits nothing. Ranges count from 1 and include both ends: "[N2-4]" on "abcdef" is
// "bcd". Parts beyond the name are cut, so "[N5-99]" is "ef" and "[n0-2]" is "ab", while a
// reversed range gives nothing. What does not parse as a token stays as typed, such as "[X]",
// "[N-3]" or a position too large for 32 bits. A blank name part counts as Empty even when an
// extension follows.
INSTANTIATE_TEST_SUITE_P(MultiRenameEngine, TemplateTable,
    ::testing::Values(NameCaseRow { "photo.JPG", false, "[N]_[C]", "[E]", "photo_1.JPG", RenameStatus::Ok },
        NameCaseRow { "Docs", true, "[N]", "[E]", "Docs", RenameStatus::Unchanged },
        NameCaseRow { "Docs", true, "[N]", "bak", "Docs.bak", RenameStatus::Ok },
        NameCaseRow { ".gitignore", false, "[N]-x", "[E]", ".gitignore-x", RenameStatus::Ok },
        NameCaseRow { "archive.tar.gz", false, "[E]", "[N]", "gz.archive.tar", RenameStatus::Ok },
        NameCaseRow { "name.", false, "[N]", "[E]", "name.", RenameStatus::Unchanged },
        NameCaseRow { "a.txt", false, "", "[E]", ".txt", RenameStatus::Empty },
        NameCaseRow { "a.txt", false, "  ", "[E]", "  .txt", RenameStatus::Empty },
        NameCaseRow { "a.txt", false, "[X]", "[E]", "[X].txt", RenameStatus::Ok },
        NameCaseRow { "a.txt", false, "[N", "[E]", "[N.txt", RenameStatus::Ok },
        NameCaseRow { "a.txt", false, "[[N]]", "[E]", "[[N]].txt", RenameStatus::Ok },
        NameCaseRow { "a.txt", false, "[n][e][c][D]", "", "[n][e][c][D]", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "[N2-4]", "", "bcd", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "[N3]", "", "c", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "[n0-2]", "", "ab", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "[N5-99]", "", "ef", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "x[N4-2][N0]", "", "x", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "[N-3][N +2 - 3 ]", "", "[N-3]bc", RenameStatus::Ok },
        NameCaseRow { "abcdef", false, "[N99999999999]", "", "[N99999999999]", RenameStatus::Ok },
        // Names that could reach outside the folder, or name nothing, are never applied.
        NameCaseRow { "a.txt", false, "x/y", "[E]", "x/y.txt", RenameStatus::Invalid },
        NameCaseRow { "a.txt", false, "..\\up", "[E]", "..\\up.txt", RenameStatus::Invalid },
        NameCaseRow { "a", false, "..", "", "..", RenameStatus::Invalid },
        NameCaseRow { "a", false, ".", "", ".", RenameStatus::Invalid },
        NameCaseRow { "a.txt", false, "[N]", "t\nx", "a.t\nx", RenameStatus::Invalid }));

TEST(MultiRenameEngine, CounterSequences)
{
    const QList<FileSystemEntry> three { File(QStringLiteral("a.JPG")), File(QStringLiteral("b.JPG")),
        File(QStringLiteral("c.JPG")) };
    const struct
    {
        // The entry at index i gets start + i * step, so start 2 and step -2 give 2, 0, -2. The
        // width counts digits without the sign, which is why -1 at width 2 becomes "-01", and a
        // width of 0 acts like 1.
        int start, step, width;
        QStringList expected;
    } cases[] = {
        { 1, 1, 3, { "001", "002", "003" } },
        { -1, 1, 2, { "-01", "00", "01" } },
        { 5, 0, 0, { "5", "5", "5" } },
        { 2, -2, 1, { "2", "0", "-2" } },
        // The lowest 32-bit value has no 32-bit absolute value; the counter then wraps.
        { INT_MIN, -1, 1, { "-2147483648", "2147483647", "2147483646" } },
        { INT_MAX, 1, 1, { "2147483647", "-2147483648", "-2147483647" } },
    };
    for (const auto& c : cases) {
        RenameRule rule = Rule(QStringLiteral("[C]"), QString());
        rule.CounterStart = c.start;
        rule.CounterStep = c.step;
        rule.CounterWidth = c.width;
        const auto plan = MultiRenameEngine::BuildPlan(three, rule);
        // The start and step are printed on failure, since the loop would otherwise not tell which
        // row broke.
        EXPECT_EQ(NewNames(plan), c.expected) << c.start << " " << c.step;
    }
    // A huge width is clamped rather than building a name of two billion digits.
    RenameRule wide = Rule(QStringLiteral("[C]"), QString());
    wide.CounterWidth = INT_MAX;
    const auto plan = MultiRenameEngine::BuildPlan({ File(QStringLiteral("x")) }, wide);
    // The default start is 1, so the clamped result is a single 1 behind MaxCounterWidth - 1
    // zeros.
    EXPECT_EQ(plan[0].NewName, QString(MultiRenameEngine::MaxCounterWidth - 1, QLatin1Char('0')) + QLatin1Char('1'));
    EXPECT_EQ(MultiRenameEngine::EffectiveWidth(-5), 1);
}

TEST(MultiRenameEngine, PhotoExampleCountsPerEntry)
{
    RenameRule rule = Rule(QStringLiteral("[N]_[C]"));
    rule.CounterWidth = 3;
    // The counter follows the position in the list. The .png is the first of its kind but still
    // gets 002.
    EXPECT_EQ(NewNames(MultiRenameEngine::BuildPlan(
                  { File(QStringLiteral("photo.JPG")), File(QStringLiteral("x.png")) }, rule)),
        QStringList({ "photo_001.JPG", "x_002.png" }));
}

TEST(MultiRenameEngine, SearchAndReplaceTouchOnlyTheNamePart)
{
    RenameRule plain = Rule(QStringLiteral("[N]"));
    // On "Aaa.aaa" the two small letters of the name become "b", the capital stays because the
    // search heeds case, and the extension is left alone.
    plain.Search = QStringLiteral("a");
    plain.Replace = QStringLiteral("b");
    EXPECT_EQ(
        MultiRenameEngine::BuildPlan({ File(QStringLiteral("Aaa.aaa")) }, plain)[0].NewName, QStringLiteral("Abb.aaa"));

    RenameRule regex = Rule(QStringLiteral("[N]"));
    regex.SearchIsRegex = true;
    regex.Search = QStringLiteral("(\\d+)");
    // Groups are written $1 or ${num} in the replacement. QString::replace would expect \1
    // instead, so this form must not be handed to it as it stands.
    regex.Replace = QStringLiteral("#$1");
    EXPECT_EQ(MultiRenameEngine::BuildPlan({ File(QStringLiteral("img12.png")) }, regex)[0].NewName,
        QStringLiteral("img#12.png"));
    regex.Search = QStringLiteral("(?<num>\\d+)");
    regex.Replace = QStringLiteral("${num}-");
    // The case mode runs after the replacement: "img12" becomes "img12-" and then "IMG12-". The
    // extension keeps its small letters.
    regex.CaseMode = NameCase::Upper;
    EXPECT_EQ(MultiRenameEngine::BuildPlan({ File(QStringLiteral("img12.png")) }, regex)[0].NewName,
        QStringLiteral("IMG12-.png"));
    // Case-sensitive by default: "A" is not "a".
    regex.Search = QStringLiteral("a");
    // With no replacement set, a match is deleted, so "Aa" loses its second letter. The rule is
    // still in regex mode from above.
    regex.Replace = std::nullopt;
    regex.CaseMode = NameCase::Unchanged;
    EXPECT_EQ(MultiRenameEngine::BuildPlan({ File(QStringLiteral("Aa")) }, regex)[0].NewName, QStringLiteral("A"));
}

TEST(MultiRenameEngine, InvalidPatternNamesTheEngineMessage)
{
    RenameRule rule;
    rule.SearchIsRegex = true;
    rule.Search = QStringLiteral("(");
    try {
        MultiRenameEngine::BuildPlan({ File(QStringLiteral("a")) }, rule);
        FAIL() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Invalid search regular expression: ")));
        // The prefix is 35 characters long, so more than 40 means that the regex engine's own
        // explanation follows it.
        EXPECT_GT(error.Message().size(), 40);
    }
    // Without the pattern flag the same text is searched literally.
    rule.SearchIsRegex = false;
    // Replacing "(" by "[" turns "f(x)" into "f[x)". In literal mode neither character has a
    // special meaning.
    rule.Replace = QStringLiteral("[");
    EXPECT_EQ(MultiRenameEngine::BuildPlan({ File(QStringLiteral("f(x)")) }, rule)[0].NewName, QStringLiteral("f[x)"));
}

TEST(MultiRenameEngine, ConflictsIgnoreCaseAndSkipItemsNeverApplied)
{
    const auto plan = MultiRenameEngine::BuildPlan(
        { File(QStringLiteral("A.txt")), File(QStringLiteral("a.TXT")), File(QStringLiteral("b.txt")) },
        Rule(QStringLiteral("[N]")));
    // The first two names differ in case alone and count as the same name. Conflict wins over
    // Unchanged here: neither entry would change, yet both are flagged.
    EXPECT_EQ(Statuses(plan), (QList { RenameStatus::Conflict, RenameStatus::Conflict, RenameStatus::Unchanged }));

    // Two empty names and two unsafe names collide with nothing.
    RenameRule rule = Rule(QStringLiteral("[N1]"), QString());
    rule.Search = QStringLiteral("x");
    rule.Replace = QStringLiteral("/");
    // "[N1]" keeps the first character. "x1" and "x2" both become "x" and then "/", which is
    // Invalid; " 1" and " 2" both become a single space, which is Empty. Equal results that are
    // not going to be applied must not be reported as conflicts.
    const auto unsafe = MultiRenameEngine::BuildPlan({ File(QStringLiteral("x1")), File(QStringLiteral("x2")),
                                                         File(QStringLiteral(" 1")), File(QStringLiteral(" 2")) },
        rule);
    EXPECT_EQ(Statuses(unsafe),
        (QList { RenameStatus::Invalid, RenameStatus::Invalid, RenameStatus::Empty, RenameStatus::Empty }));
    // IsProblem and IsRename follow from the status, and a caller that applies items with IsRename
    // set will leave these four alone.
    for (const RenamePlanItem& item : unsafe) {
        EXPECT_TRUE(item.IsProblem());
        EXPECT_FALSE(item.IsRename());
    }
}

TEST(MultiRenameEngine, CaseModes)
{
    // A word starts after a space, an underscore, a hyphen or a digit, but not after an
    // apostrophe. The other letters are lowered: "1st TRY" becomes "1St Try".
    EXPECT_EQ(MultiRenameEngine::ApplyCase(QStringLiteral("my_file-name v2"), NameCase::Title),
        QStringLiteral("My_File-Name V2"));
    EXPECT_EQ(MultiRenameEngine::ApplyCase(QStringLiteral("o'neil"), NameCase::Title), QStringLiteral("O'neil"));
    EXPECT_EQ(MultiRenameEngine::ApplyCase(QStringLiteral("1st TRY"), NameCase::Title), QStringLiteral("1St Try"));
    EXPECT_EQ(MultiRenameEngine::ApplyCase(QStringLiteral("MiXed"), NameCase::Lower), QStringLiteral("mixed"));
    EXPECT_EQ(MultiRenameEngine::ApplyCase(QStringLiteral("MiXed"), NameCase::Upper), QStringLiteral("MIXED"));
    // 'a.txt' to 'A.txt' is a rename.
    RenameRule upper;
    upper.NameTemplate = QStringLiteral("[N]");
    upper.CaseMode = NameCase::Upper;
    EXPECT_EQ(MultiRenameEngine::BuildPlan({ File(QStringLiteral("a.txt")) }, upper)[0].Status, RenameStatus::Ok);
}

TEST(MultiRenameEngine, DateTokenUsesTheTimesOwnOffset)
{
    // 2024-03-01 23:30 at UTC-02:00 is already March 2nd in UTC.
    const QDateTime local(QDate(2024, 3, 1), QTime(23, 30), QTimeZone(-120 * 60));
    const auto plan = MultiRenameEngine::BuildPlan(
        { File(QStringLiteral("a.txt"), false, DateTimeOffset::FromQDateTime(local)), File(QStringLiteral("b.txt")) },
        Rule(QStringLiteral("[d]_[N]")));
    // The date is taken at the file's own offset, hence the 1st. An entry without a time expands
    // "[d]" to nothing and keeps just the underscore.
    EXPECT_EQ(NewNames(plan), QStringList({ "2024-03-01_a.txt", "_b.txt" }));
}

TEST(MultiRenameEngine, RecordsPrintThemselves)
{
    // A default rule is printed, so this also pins the default values. An unset Replace prints as
    // empty text, just like an empty Search.
    EXPECT_EQ(RenameRule().ToString(),
        QStringLiteral("RenameRule { NameTemplate = [N], ExtTemplate = [E], Search = , Replace = , SearchIsRegex = "
                       "False, CaseMode = Unchanged, CounterStart = 1, CounterStep = 1, CounterWidth = 1 }"));
    const RenamePlanItem item { VfsPath(QStringLiteral("file"), QStringLiteral("/d/a")), QStringLiteral("a"),
        QStringLiteral("b"), RenameStatus::Ok };
    // The two computed flags are printed after the stored fields, so changing how the status maps
    // to them changes this text too.
    EXPECT_EQ(item.ToString(),
        QStringLiteral("RenamePlanItem { Source = ") + item.Source.ToString()
            + QStringLiteral(", OldName = a, NewName = b, Status = Ok, IsRename = True, IsProblem = False }"));
}

} // namespace
