/*
 * Checks a text lookup that merges JSON language files from several folders and falls back in
 * steps when a key is missing. The fixture makes a temporary program folder and a settings folder
 * and can fill them with good, partial and broken files; the tests write these before they
 * construct a service over the folder list. Lookup goes from the chosen language to English, then
 * to the caller's fallback and last to the key itself. Switching the language changes what later
 * lookups return and raises an event.
 */
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Norvane;

namespace {

// GoogleTest makes a new fixture object for each test, so each one starts with empty folders in
// its own temporary directory, which QTemporaryDir removes when the fixture is destroyed.
class LanguageFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. mkpath also creates the
        // missing parent folders.
        ASSERT_TRUE(m_temp.isValid());
        QDir(m_temp.path()).mkpath(QStringLiteral("program/lang"));
        QDir(m_temp.path()).mkpath(QStringLiteral("settings/lang"));
    }

    QString Program() const { return m_temp.filePath(QStringLiteral("program/lang")); }
    QString Settings() const { return m_temp.filePath(QStringLiteral("settings/lang")); }

    // A failed ASSERT returns from this helper alone: the calling test goes on without the file
    // but is still marked as failed. The content is flushed at the latest when the QFile is
    // destroyed at the end of the scope.
    static void Write(const QString& folder, const QString& name, const QByteArray& content)
    {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    void WriteStandardFiles()
    {
        // English holds a key that German lacks, only.english, and two values that are not
        // strings, a number and an object.
        Write(Program(), QStringLiteral("en.json"),
            R"({"_meta.nativeName": "English", "_meta.englishName": "English",
                  "common.ok": "OK", "common.cancel": "Cancel", "only.english": "English only",
                  "count": "{0} files", "number": 5, "nested": {"a": "b"}, "empty.text": "x"})");
        // German in turn has size, which English lacks.
        Write(Program(), QStringLiteral("de.json"),
            R"({"_meta.nativeName": "Deutsch", "_meta.englishName": "German",
                  "common.ok": "Jawohl", "common.cancel": "Abbrechen", "count": "{0} Dateien",
                  "size": "{0} MB", "empty.text": ""})");
        // The user's file of the same language overrides single keys and keeps the rest.
        Write(Settings(), QStringLiteral("de.json"), R"({"common.cancel": "Zurück"})");
        // Without a native name and without common.cancel, this file shows what the language list
        // puts in place of the name and how a lookup falls back to English after a switch.
        Write(Program(), QStringLiteral("fr.json"), R"({"_meta.englishName": "french", "common.ok": "D'accord"})");
        Write(Program(), QStringLiteral("xx.json"), R"({"_meta.englishName": "Atlantean"})");
        // These three are refused as a whole: a JSON null, an object with a trailing comma and an
        // array.
        Write(Program(), QStringLiteral("nl.json"), "null");
        Write(Program(), QStringLiteral("it.json"), R"({"common.ok": "Va bene",})");
        Write(Program(), QStringLiteral("pt.json"), R"(["not", "an", "object"])");
        // Neither of these names a language: one has another extension, the other has no code
        // before .json.
        Write(Program(), QStringLiteral("notes.txt"), R"({"common.ok": "ignored"})");
        Write(Program(), QStringLiteral(".json"), R"({"common.ok": "no code"})");
    }

    QStringList Folders() const
    {
        // Order matters: Settings comes after Program, and its text for common.cancel wins over
        // the program's. The missing folder and the empty path add no languages.
        return { m_temp.filePath(QStringLiteral("missing")), QString(), Program(), Settings() };
    }

    QTemporaryDir m_temp;
};

TEST_F(LanguageFolders, TranslateFallsBackFromTheLanguageToEnglishToTheFallbackToTheKey)
{
    WriteStandardFiles();
    // The code finds de.json regardless of case, and CurrentLanguage returns the spelling it was
    // given.
    JsonLocalizationService service(Folders(), QStringLiteral("DE"));
    EXPECT_EQ(service.CurrentLanguage(), QStringLiteral("DE"));

    struct Case
    {
        QString Key;
        std::optional<QString> Fallback;
        QString Expected;
    };
    // common.cancel comes from the user's German file, and only.english from English before the
    // caller's fallback is considered. "nested.a" finds nothing because keys are flat: the dot is
    // part of the key, not a path into an object.
    const Case cases[] = {
        { QStringLiteral("common.ok"), QStringLiteral("OK!"), QStringLiteral("Jawohl") },
        { QStringLiteral("common.cancel"), std::nullopt, QString::fromUtf8("Zurück") },
        { QStringLiteral("only.english"), QStringLiteral("fb"), QStringLiteral("English only") },
        { QStringLiteral("empty.text"), QStringLiteral("fb"), QString() },
        { QStringLiteral("nowhere"), QStringLiteral("The fallback"), QStringLiteral("The fallback") },
        { QStringLiteral("nowhere"), std::nullopt, QStringLiteral("nowhere") },
        // Values that are not strings are not texts.
        { QStringLiteral("number"), QStringLiteral("fb"), QStringLiteral("fb") },
        { QStringLiteral("nested"), std::nullopt, QStringLiteral("nested") },
        { QStringLiteral("nested.a"), std::nullopt, QStringLiteral("nested.a") },
        { QString(), QStringLiteral("fb"), QStringLiteral("fb") },
        { QString(), std::nullopt, QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(service.Translate(c.Key, c.Fallback), c.Expected) << c.Key.toStdString();
    // Keys are case-sensitive.
    EXPECT_EQ(service.Translate(QStringLiteral("COMMON.OK")), QStringLiteral("COMMON.OK"));
}

TEST_F(LanguageFolders, LanguagesListEnglishFirstThenByEnglishNameAndSkipBrokenFiles)
{
    WriteStandardFiles();
    JsonLocalizationService service(Folders(), QString());
    // English leads and the rest are sorted by English name without regard to case: Atlantean,
    // french, German. By character code "German" would come before "french", since capitals sort
    // first. Where a file gives no native name, the language code takes its place, as for xx and
    // fr.
    const QList<LanguageInfo> expected {
        { QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English") },
        { QStringLiteral("xx"), QStringLiteral("xx"), QStringLiteral("Atlantean") },
        { QStringLiteral("fr"), QStringLiteral("fr"), QStringLiteral("french") },
        { QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("German") },
    };
    EXPECT_EQ(service.Languages(), expected);
    // A file that is null, malformed or not an object leaves its language absent.
    EXPECT_EQ(service.CurrentLanguage(), QStringLiteral("en"));
    // Both codes belong to refused files, so the calls change nothing.
    service.SetLanguage(QStringLiteral("it"));
    service.SetLanguage(QStringLiteral("nl"));
    EXPECT_EQ(service.CurrentLanguage(), QStringLiteral("en"));
}

TEST_F(LanguageFolders, SetLanguageSwitchesAndRaisesOnlyOnARealChange)
{
    WriteStandardFiles();
    // An unknown code at construction falls back to English.
    JsonLocalizationService service(Folders(), QStringLiteral("klingon"));
    EXPECT_EQ(service.CurrentLanguage(), QStringLiteral("en"));
    int raised = 0;
    QString textSeenByHandler;
    // The handler looks up a text itself, which shows that the new language is already in use when
    // the event is raised.
    auto subscription = service.LanguageChanged().Subscribe([&] {
        ++raised;
        textSeenByHandler = service.Translate(QStringLiteral("common.ok"));
    });

    // In turn: the current language in another case, an empty code, a blank one and an unknown
    // one.
    for (const QString& ignored : { QStringLiteral("EN"), QString(), QStringLiteral("  "), QStringLiteral("klingon") })
        service.SetLanguage(ignored);
    EXPECT_EQ(raised, 0);

    service.SetLanguage(QStringLiteral("De"));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(textSeenByHandler, QStringLiteral("Jawohl"));
    EXPECT_EQ(service.CurrentLanguage(), QStringLiteral("De"));
    // This differs from "De" in case alone, so it does not count as a change.
    service.SetLanguage(QStringLiteral("de"));
    EXPECT_EQ(raised, 1);
    service.SetLanguage(QStringLiteral("fr"));
    EXPECT_EQ(raised, 2);
    // French has no common.cancel, so the text comes from English and not from the German used
    // before.
    EXPECT_EQ(service.Translate(QStringLiteral("common.cancel")), QStringLiteral("Cancel"));
}

TEST_F(LanguageFolders, FormatUsesTheCurrentCultureAndKeepsUnfitTextsUnformatted)
{
    WriteStandardFiles();
    // The default locale is shared by the whole process, so it is saved here and put back at the
    // end; otherwise later tests would format with German rules. The EXPECT checks in between do
    // not return early, so a failing one does not skip the restore.
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    JsonLocalizationService service(Folders(), QStringLiteral("de"));
    // German rules give a decimal comma but no grouping: 1234.5 becomes "1234,5", not "1.234,5".
    EXPECT_EQ(service.Format(QStringLiteral("size"), { 1234.5 }), QStringLiteral("1234,5 MB"));
    EXPECT_EQ(service.Format(QStringLiteral("count"), { 12345 }), QStringLiteral("12345 Dateien"));
    // Without an argument for {0} the text comes back with the placeholder still in it.
    EXPECT_EQ(service.Format(QStringLiteral("count"), {}), QStringLiteral("{0} Dateien"));
    EXPECT_EQ(service.Format(QStringLiteral("no.such.key"), { 1 }), QStringLiteral("no.such.key"));
    // The helper with a service ignores its fallback; without one it formats invariantly.
    EXPECT_EQ(TrFormat(&service, QStringLiteral("no.such.key"), QStringLiteral("{0} MB"), 1.5),
        QStringLiteral("no.such.key"));
    // The default locale is still German here, yet the result has a decimal point because no
    // service is given.
    EXPECT_EQ(TrFormat(nullptr, QStringLiteral("size"), QStringLiteral("{0} MB"), 1234.5), QStringLiteral("1234.5 MB"));
    QLocale::setDefault(saved);
}

TEST_F(LanguageFolders, WithoutAnyFileEveryLookupGivesItsFallbackOrKey)
{
    // With no folders not even English is listed, although it was asked for.
    JsonLocalizationService service({}, QStringLiteral("en"));
    EXPECT_TRUE(service.Languages().isEmpty());
    EXPECT_EQ(service.Translate(QStringLiteral("a.b"), QStringLiteral("A b")), QStringLiteral("A b"));
    EXPECT_EQ(service.Translate(QStringLiteral("a.b")), QStringLiteral("a.b"));
}

} // namespace
