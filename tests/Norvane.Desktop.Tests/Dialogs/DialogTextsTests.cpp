/*
 * Calls static functions of several dialogs directly and compares the strings, scores and
 * orderings they return with fixed values, so no window is opened. Larger sets of inputs sit in
 * tables that a loop walks, with the failing row named in the message. Functions that take a
 * language are given nullptr for their built-in English wording, and some are called again with a
 * TestLanguage whose answers differ, which tells a lookup from a fallback. The properties test
 * also changes process-wide state, the default locale and the TZ variable, and puts both back at
 * its end.
 */
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Desktop/Dialogs/AboutDialog.h"
#include "Norvane.Desktop/Dialogs/CommandPaletteDialog.h"
#include "Norvane.Desktop/Dialogs/MacrosDialog.h"
#include "Norvane.Desktop/Dialogs/PropertiesDialog.h"
#include "Norvane.Desktop/Dialogs/TabSetsDialog.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <ctime>

using namespace Norvane;

namespace {

// The size is read before the append, so ids count from zero: id.0, id.1 and so on. Entries with
// equal names therefore still have different ids.
QList<PaletteEntry> Entries(const QStringList& names)
{
    QList<PaletteEntry> entries;
    for (const QString& name : names)
        entries.append({ QStringLiteral("id.") + QString::number(entries.size()), name, QStringLiteral("Tools"), {} });
    return entries;
}

// Entries of equal name can't be told apart in the result, so the row about kept input order uses
// three spellings of one word.
QStringList Names(const QList<PaletteEntry>& entries)
{
    QStringList names;
    for (const PaletteEntry& entry : entries)
        names << entry.Name;
    return names;
}

// One row: ranking Labels by Query must give exactly Expected, so a label absent from Expected has
// to be dropped, not just placed last.
struct RankCase
{
    const char* What;
    QStringList Labels;
    QString Query;
    QStringList Expected;
};

// A language that knows a few keys; Format of an unknown key formats the key itself.
class TestLanguage final : public ILocalizationService
{
public:
    QList<LanguageInfo> Languages() const override { return {}; }
    // "one step" differs from the built-in "1 step", so a test can see which of the two was used.
    // Without a fallback the key itself comes back.
    QString Translate(const QString& key, const std::optional<QString>& fallback) const override
    {
        if (key == QLatin1String("macro.step1"))
            return QStringLiteral("one step");
        return fallback.value_or(key);
    }
    QString Format(const QString& key, const QVariantList& arguments) const override
    {
        QString text = key == QLatin1String("macro.stepN") ? QStringLiteral("%1 Schritte")
            : key == QLatin1String("tabset.summary")       ? QStringLiteral("%1 | %2")
            : key == QLatin1String("about.version")        ? QStringLiteral("v%1")
                                                           : key;
        // QString::arg fills the lowest marker still open, so arguments land in order: 3 and then
        // 1 turn "%1 | %2" into "3 | %2" and then "3 | 1".
        for (const QVariant& argument : arguments)
            text = text.arg(argument.toString());
        return text;
    }
    void SetLanguage(const QString&) override { }
    Event<>& LanguageChanged() override { return m_changed; }

private:
    Event<> m_changed;
};

} // namespace

TEST(CommandPaletteRank, OrdersByScoreThenLabelKeepingInputOrder)
{
    // In "Pack cpio" the letters "cp" stand together, while "Copy" has them with a gap, so "Pack
    // cpio" comes first despite its later label. "t a" matches across the space in "Select All";
    // "Selection" has no space and drops out.
    const QList<RankCase> cases {
        { "prefix before inner hit", { "Disconnect", "Copy", "Compare" }, QStringLiteral("co"),
            { "Compare", "Copy", "Disconnect" } },
        { "subsequences tie by label", { "Copy", "Backup chain" }, QStringLiteral("cp"), { "Backup chain", "Copy" } },
        { "subsequence after every contiguous hit", { "Copy", "Pack cpio" }, QStringLiteral("cp"),
            { "Pack cpio", "Copy" } },
        { "out of order is no match", { "Copy" }, QStringLiteral("pc"), {} },
        { "no match leaves nothing", { "Copy", "Move" }, QStringLiteral("zz"), {} },
        { "case-insensitive tie by label", { "archive", "Apply" }, QStringLiteral("a"), { "Apply", "archive" } },
        { "equal keys keep input order", { "Copy", "COPY", "copy" }, QStringLiteral("copy"),
            { "Copy", "COPY", "copy" } },
        { "blank query keeps everything in order", { "Move", "Copy" }, QStringLiteral("   "), { "Move", "Copy" } },
        { "blanks around the word are ignored", { "Move", "Copy" }, QStringLiteral("  copy "), { "Copy" } },
        { "spaces inside are characters", { "Select All", "Selection" }, QStringLiteral("t a"), { "Select All" } },
    };
    for (const RankCase& c : cases) {
        QStringList expected;
        for (const QString& name : c.Expected)
            expected << name;
        EXPECT_EQ(Names(CommandPaletteDialog::Rank(Entries(c.Labels), c.Query)), expected) << c.What;
    }
    // Lower scores rank first. A hit at the start gives 0 whatever the case, "co" at index 2 of
    // "Recomputed" gives 3, letters in order but apart give 1000, and -1 means no match.
    EXPECT_EQ(CommandPaletteDialog::Score(QStringLiteral("Copy files"), QStringLiteral("CO")), 0);
    EXPECT_EQ(CommandPaletteDialog::Score(QStringLiteral("Recomputed"), QStringLiteral("co")), 3);
    EXPECT_EQ(CommandPaletteDialog::Score(QStringLiteral("Copy"), QStringLiteral("cp")), 1000);
    EXPECT_EQ(CommandPaletteDialog::Score(QStringLiteral("Copy"), QStringLiteral("pc")), -1);
}

TEST(PropertiesTexts, DescribeTypeSizeAttributesAndTimeWithoutALanguage)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Whether TZ was set is kept apart from its value, so the end can remove the variable again
    // instead of leaving it empty.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    // Makes the C library take up the new TZ; changing the variable alone need not affect a zone
    // it has already read.
    tzset();
    const auto entry = [](const char* name, bool folder = false, bool link = false) {
        EntryProperties properties;
        properties.Name = QString::fromUtf8(name);
        properties.IsDirectory = folder;
        properties.IsSymlink = link;
        return properties;
    };
    // Only what follows the last dot counts, in capitals: "report.final.pdf" is a PDF file. A dot
    // at the very start or end gives no extension. For a link the extension is not named, so
    // "run.sh" is a plain "File" with the suffix.
    const QList<std::pair<EntryProperties, QString>> types {
        { entry("report.final.pdf"), QStringLiteral("PDF file") },
        { entry(".gitignore"), QStringLiteral("File") },
        { entry("trailing."), QStringLiteral("File") },
        { entry("Makefile"), QStringLiteral("File") },
        { entry("src", true), QStringLiteral("Folder") },
        { entry("lib", true, true), QStringLiteral("Folder (symbolic link)") },
        { entry("run.sh", false, true), QStringLiteral("File (symbolic link)") },
    };
    for (const auto& [properties, expected] : types)
        EXPECT_EQ(PropertiesDialog::DescribeType(properties, nullptr), expected) << properties.Name.toStdString();

    // Units step by 1024: 1536 / 1024 is 1.5 KB, and 10485760 is exactly 10 MB, shown without a
    // decimal. Zero has no byte count in brackets.
    EXPECT_EQ(PropertiesDialog::DescribeSize(0, nullptr), QStringLiteral("0 B"));
    EXPECT_EQ(PropertiesDialog::DescribeSize(1536, nullptr), QStringLiteral("1.5 KB (1,536 bytes)"));
    EXPECT_EQ(PropertiesDialog::DescribeSize(10485760, nullptr), QStringLiteral("10 MB (10,485,760 bytes)"));

    using A = FileEntryAttributes;
    EXPECT_EQ(PropertiesDialog::DescribeAttributes(A::None, false, nullptr), QStringLiteral("Attributes: Normal"));
    EXPECT_EQ(PropertiesDialog::DescribeAttributes(A::ReadOnly | A::Hidden | A::Archive, false, nullptr),
        QStringLiteral("Attributes: Read-only, Hidden, Archive"));
    EXPECT_EQ(
        PropertiesDialog::DescribeAttributes(A::Hidden, true, nullptr), QStringLiteral("Attributes: Hidden, Symlink"));

    EXPECT_EQ(PropertiesDialog::FormatTimestamp(DateTimeOffset()), QStringLiteral("—"));
    const QDateTime noon(QDate(2024, 3, 9), QTime(14, 5, 6), Qt::UTC);
    EXPECT_EQ(
        PropertiesDialog::FormatTimestamp(DateTimeOffset::FromQDateTime(noon)), QStringLiteral("2024-03-09 14:05:06"));
    // The checks above are all EXPECT, so a failed one still gets here. An ASSERT would return
    // early and leave the locale and zone changed for later tests.
    QLocale::setDefault(before);
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}

// A fourth part is cut off, a missing third becomes 0 ("3.2" gives "3.2.0"), and text without
// numbers such as "dev" gives the default.
TEST(AboutVersion, ShowsThreePartsOrTheDefault)
{
    const QList<std::pair<QString, QString>> versions {
        { QStringLiteral("2.4.1.77"), QStringLiteral("2.4.1") },
        { QStringLiteral("2.4.1"), QStringLiteral("2.4.1") },
        { QStringLiteral("3.2"), QStringLiteral("3.2.0") },
        { QString(), QStringLiteral("1.0.0") },
        { QStringLiteral("dev"), QStringLiteral("1.0.0") },
    };
    for (const auto& [version, shown] : versions)
        EXPECT_EQ(AboutDialog::ShortVersion(version), shown) << version.toStdString();
    EXPECT_EQ(AboutDialog::VersionLine(nullptr, QStringLiteral("0.1.0")), QStringLiteral("Version 0.1.0"));
    TestLanguage language;
    EXPECT_EQ(AboutDialog::VersionLine(&language, QStringLiteral("0.1.0")), QStringLiteral("v0.1.0"));
}

// One step has its own key, read through Translate; three steps go through Format with the count.
// Zero takes the plural form.
TEST(ListDialogTexts, StepCountsAndTabSummariesWithAndWithoutALanguage)
{
    TestLanguage language;
    EXPECT_EQ(MacrosDialog::StepText(1, nullptr), QStringLiteral("1 step"));
    EXPECT_EQ(MacrosDialog::StepText(3, nullptr), QStringLiteral("3 steps"));
    EXPECT_EQ(MacrosDialog::StepText(0, nullptr), QStringLiteral("0 steps"));
    EXPECT_EQ(MacrosDialog::StepText(1, &language), QStringLiteral("one step"));
    EXPECT_EQ(MacrosDialog::StepText(3, &language), QStringLiteral("3 Schritte"));

    TabSetConfig set;
    set.Left = QList<TabConfig>(3);
    set.Right = QList<TabConfig>(1);
    EXPECT_EQ(TabSetsDialog::Summary(set, nullptr), QStringLiteral("3 + 1"));
    EXPECT_EQ(TabSetsDialog::Summary(set, &language), QStringLiteral("3 | 1"));
}
