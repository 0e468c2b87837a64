#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/DefaultActions.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/PalettePresets.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

// Theme and language services that write what they were asked into one shared log.
class LoggingTheme final : public IThemeService
{
public:
    // Keeps a reference to the caller's list, so the list must outlive this service.
    explicit LoggingTheme(QStringList& log)
        : m_log(log)
    {
    }
    AppTheme Current() const override { return m_current; }
    void Apply(AppTheme theme) override
    {
        // Remembers the theme as a real service would, then logs it by name, so the tests expect
        // "theme Light" whatever spelling the file used.
        m_current = theme;
        m_log.append(QStringLiteral("theme ") + AppThemeName(theme));
    }
    void Toggle() override { }

private:
    QStringList& m_log;
    AppTheme m_current = AppTheme::Dark;
};

// Offers just "en" and "de", with lower-case codes. The tests rely on this: a stored "fr" has
// nothing to match, while "DE" matches when case is ignored.
class LoggingLanguages final : public ILocalizationService
{
public:
    explicit LoggingLanguages(QStringList& log)
        : m_log(log)
    {
    }
    QList<LanguageInfo> Languages() const override
    {
        return { { QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English") },
            { QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("German") } };
    }
    QString Translate(const QString& key, const std::optional<QString>& fallback) const override
    {
        // There is no translation table: the caller's fallback text is returned, or the key itself
        // when there is none.
        return fallback.value_or(key);
    }
    QString Format(const QString& key, const QVariantList&) const override { return key; }
    // Only logs the code. LanguageChanged is never raised here, so nothing that listens to it will
    // react in these tests.
    void SetLanguage(const QString& code) override { m_log.append(QStringLiteral("language ") + code); }
    Event<>& LanguageChanged() override { return m_changed; }

private:
    QStringList& m_log;
    Event<> m_changed;
};

// A store that writes the real file and counts its saves into the log.
class CountingStore final : public IConfigStore
{
public:
    CountingStore(const QString& folder, QStringList& log)
        : m_inner(folder)
        , m_log(log)
    {
    }
    QString FilePath() const override { return m_inner.FilePath(); }
    std::unique_ptr<NorvaneConfig> Load() override { return m_inner.Load(); }
    void Save(const NorvaneConfig& config) override
    {
        // Logged before the write, so a save that throws still leaves its entry. The failing-write
        // test depends on this order.
        m_log.append(QStringLiteral("save"));
        m_inner.Save(config);
    }
    // Not logged: a "save" entry stands for a write of the main settings file, not for one to a
    // path of the caller's choice.
    void SaveTo(const NorvaneConfig& config, const QString& path) override { m_inner.SaveTo(config, path); }
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString& path) override { return m_inner.TryLoadFrom(path); }

private:
    JsonConfigStore m_inner;
    QStringList& m_log;
};

class SettingsModel : public ::testing::Test
{
protected:
    // Settings from a config.json holding `json`, and a model over them.
    std::unique_ptr<SettingsViewModel> Open(const QByteArray& json, bool withActions = true)
    {
        // The store is given the same folder, so this is the file it loads and later overwrites.
        QFile file(m_dir.filePath(QStringLiteral("config.json")));
        // Empty JSON creates no file at all, which lets a test start from the defaults.
        if (!json.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(json);
        // Closing flushes the buffered text, so the complete file is on disk before the store can
        // read it.
        file.close();
        // Kept in the fixture as well as in the model, so a test can look at the live settings
        // after a save.
        m_config = std::make_shared<ConfigService>(std::make_shared<CountingStore>(m_dir.path(), m_log));
        // Stays null when withActions is false, so the model must also work without an action
        // registry.
        std::shared_ptr<const IActionRegistry> actions;
        if (withActions)
            actions = std::make_shared<ActionRegistry>(DefaultActions::CreateAll());
        return std::make_unique<SettingsViewModel>(
            m_config, std::make_shared<LoggingTheme>(m_log), std::make_shared<LoggingLanguages>(m_log), actions);
    }

    // Reads the file back from disk instead of asking the model, so it shows what was really
    // stored. Text that does not parse gives an empty object, and the lookups on it then return
    // their defaults.
    QJsonObject Written() const
    {
        QFile file(m_dir.filePath(QStringLiteral("config.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QTemporaryDir m_dir;
    // Declared before m_config, so it is destroyed after it, and the store's reference to the log
    // stays valid.
    QStringList m_log;
    std::shared_ptr<ConfigService> m_config;
};

TEST_F(SettingsModel, ReadsStoredValuesAsTheServicesThatUseThemDo)
{
    struct Case
    {
        QByteArray Json;
        QString Language;
        AppTheme Theme;
        SortColumn Sort;
    };
    // Language and theme ignore case, but the sort column does not: "Size" is taken, while "size"
    // falls back to Name. A theme may also be a number, so "1" gives Light, but "7" is out of
    // range and gives Dark. An unknown or absent language becomes "en".
    const QList<Case> cases {
        { R"({"language":"DE","theme":"light","defaultSortColumn":"Size"})", "de", AppTheme::Light, SortColumn::Size },
        { R"({"language":"fr","theme":"1","defaultSortColumn":"size"})", "en", AppTheme::Light, SortColumn::Name },
        { R"({"theme":"7","defaultSortColumn":"Comment"})", "en", AppTheme::Dark, SortColumn::Name },
        { R"({"theme":"System","defaultSortColumn":"Type"})", "en", AppTheme::System, SortColumn::Type },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Json.toStdString());
        auto model = Open(c.Json);
        // An assertion rather than an expectation, because the next line dereferences the
        // selection.
        ASSERT_TRUE(model->SelectedLanguage());
        EXPECT_EQ(model->SelectedLanguage()->Code, c.Language);
        EXPECT_EQ(model->SelectedTheme(), c.Theme);
        EXPECT_EQ(model->DefaultSortColumn(), c.Sort);
    }
}

TEST_F(SettingsModel, LoadsRulesBindingsPaletteAndTheBuiltInFolders)
{
    auto model = Open(R"({"colorRules":[{"mask":"*.d","color":"folder"},{"mask":"*.x","color":"Sparkly"}],
        "keymap":[{"gesture":"Ctrl+J","action":"nav.up"}],
        "palette":[{"class":"archive","color":"Orange"}], "quickFolders":[]})");
    ASSERT_EQ(model->ColorRules()->Count(), 2);
    // The class name is matched without regard to case, so "folder" gives Folder.
    EXPECT_EQ(model->ColorRules()->RowAt<ColorRuleRow>(0)->Color(), FileColorClass::Folder);
    // An unknown class keeps its row and falls back to Default instead of dropping the user's
    // rule.
    EXPECT_EQ(model->ColorRules()->RowAt<ColorRuleRow>(1)->Color(), FileColorClass::Default);
    ASSERT_EQ(model->KeyBindings()->Count(), 1);
    EXPECT_EQ(model->KeyBindings()->RowAt<KeyBindingRow>(0)->ActionId(), "nav.up");
    // The palette has ten rows although the file names one class. A row's index is the numeric
    // value of its class, which is how the next line finds Archive.
    EXPECT_EQ(model->Palette()->Count(), 10);
    EXPECT_EQ(model->Palette()->RowAt<PaletteRow>(static_cast<int>(FileColorClass::Archive))->ColorText(), "Orange");

    QStringList keys;
    for (int i = 0; i < model->Folders()->Count(); ++i)
        keys.append(model->Folders()->RowAt<QuickFolderRow>(i)->Key());
    // An empty list in the file is filled with the seven built-in folders, in this order.
    EXPECT_EQ(keys,
        QStringList({ "vol.home", "vol.desktop", "vol.documents", "vol.downloads", "vol.pictures", "vol.music",
            "vol.videos" }));
    EXPECT_FALSE(model->Folders()->RowAt<QuickFolderRow>(0)->IsCustom());
    // Index 6 is "vol.videos", a built-in folder that starts hidden.
    EXPECT_FALSE(model->Folders()->RowAt<QuickFolderRow>(6)->Visible());
}

TEST_F(SettingsModel, SaveWritesOnceThenAppliesThemeAndLanguage)
{
    auto model = Open(R"({"language":"DE","theme":"light","palette":[{"class":"Archive","color":"Orange"}]})");
    // A negative limit is stored as 0, as checked below.
    model->SetTransferSpeedLimitKBps(-5);
    model->AddColorRule();
    model->AddColorRule();
    // A mask of blanks counts as empty, so of the two rules added just the first reaches the file.
    model->ColorRules()->RowAt<ColorRuleRow>(1)->SetMask(QStringLiteral("   "));
    model->AddKeyBinding();
    model->KeyBindings()->RowAt<KeyBindingRow>(0)->SetGesture(QStringLiteral("  Ctrl+K "));
    model->AddKeyBinding();
    model->KeyBindings()->RowAt<KeyBindingRow>(1)->SetGesture(QStringLiteral("Ctrl+L"));
    // A binding without an action is dropped on saving, even though its gesture is valid.
    model->KeyBindings()->RowAt<KeyBindingRow>(1)->SetActionId(QString());
    // Two hex digits are not a colour, so this row is left out of the saved palette.
    model->Palette()->RowAt<PaletteRow>(static_cast<int>(FileColorClass::Folder))->SetColorText(QStringLiteral("#12"));
    model->Palette()
        ->RowAt<PaletteRow>(static_cast<int>(FileColorClass::Image))
        ->SetColorText(QStringLiteral(" ff0000"));
    // Drops whatever opening and editing logged, so the list below covers the save alone.
    m_log.clear();

    model->Save();

    // One write comes first and the theme and language follow, so nothing is applied before it is
    // stored.
    EXPECT_EQ(m_log, QStringList({ "save", "theme Light", "language de" }));
    const QJsonObject json = Written();
    EXPECT_EQ(json["language"].toString(), "de");
    EXPECT_EQ(json["theme"].toString(), "Light");
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(json["transferSpeedLimitKBps"].toInt(-1), 0);
    const QJsonArray folders = json["quickFolders"].toArray();
    ASSERT_EQ(folders.size(), 7);
    EXPECT_EQ(folders[0].toObject()["key"].toString(), "vol.home");
    EXPECT_EQ(folders[0].toObject()["name"].toString(), "Home");
    // The default "none" proves that the key is present and holds an empty string.
    EXPECT_EQ(folders[0].toObject()["path"].toString("none"), "");
    const QJsonArray rules = json["colorRules"].toArray();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].toObject()["color"].toString(), "Document");
    const QJsonArray keymap = json["keymap"].toArray();
    ASSERT_EQ(keymap.size(), 1);
    EXPECT_EQ(keymap[0].toObject()["gesture"].toString(), "Ctrl+K");
    // With a registry, a new binding starts with an action already chosen. That is why this one
    // survives although the test never set an action.
    EXPECT_FALSE(keymap[0].toObject()["action"].toString().isEmpty());
    // The untouched colour name stays; the edited invalid text goes; the edited valid one is
    // normalised.
    const QJsonArray palette = json["palette"].toArray();
    ASSERT_EQ(palette.size(), 2);
    EXPECT_EQ(palette[0].toObject()["class"].toString(), "Archive");
    EXPECT_EQ(palette[0].toObject()["color"].toString(), "Orange");
    EXPECT_EQ(palette[1].toObject()["class"].toString(), "Image");
    EXPECT_EQ(palette[1].toObject()["color"].toString(), "#FF0000");
}

TEST_F(SettingsModel, FailingWriteRestoresTheLiveSettingsAndAppliesNothing)
{
    auto model = Open(R"({"theme":"Dark","showHiddenFiles":false,"quickFolders":[{"name":"W","path":"/w"}]})");
    model->SetShowHiddenFiles(true);
    model->SetSelectedTheme(AppTheme::Light);
    model->AddCustomFolder(QStringLiteral("/srv"));
    // A file where the settings folder should be makes the write fail.
    m_dir.remove();
    // A plain file now has the folder's path, so the store cannot create config.json below it.
    QFile blocker(m_dir.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_log.clear();

    EXPECT_THROW(model->Save(), NorvaneError);

    // The attempt is logged, but no theme or language entry follows it.
    EXPECT_EQ(m_log, QStringList({ "save" }));
    EXPECT_FALSE(m_config->Current().ShowHiddenFiles());
    EXPECT_EQ(m_config->Current().Theme(), QStringLiteral("Dark"));
    // Still the one folder from the file: the added "/srv" was rolled back with the other edits.
    EXPECT_EQ(m_config->Current().QuickFolders().size(), 1);
    QFile::remove(m_dir.path());
}

TEST(PalettePresets, NormalizesSixOrEightHexDigitsOnly)
{
    // Blanks around the text and leading "#" signs are dropped, then exactly six or eight hex
    // digits must remain. "##80ff0000" becomes "#80FF0000", while "12345G" has the right length
    // but a letter that is not a hex digit. Colour names are refused too.
    const QList<std::pair<QString, QString>> cases {
        { "  #1a2b3c ", "#1A2B3C" },
        { "##80ff0000", "#80FF0000" },
        { "abc", "" },
        { "12345", "" },
        { "12345G", "" },
        { "   ", "" },
        { "Orange", "" },
    };
    for (const auto& [text, expected] : cases) {
        // Starts with junk to show that a refused text clears the output instead of leaving the
        // old value.
        QString normalized = QStringLiteral("junk");
        EXPECT_EQ(PalettePresets::TryNormalizeColor(text, normalized), !expected.isEmpty()) << text.toStdString();
        EXPECT_EQ(normalized, expected) << text.toStdString();
    }
}

TEST_F(SettingsModel, PresetsFillOrEmptyThePaletteRows)
{
    auto model = Open(R"({"palette":[{"class":"Default","color":"#111111"},{"class":"Document","color":"#222222"}]})");
    // Looks the row up anew on each call, using the class value as its index.
    auto color
        = [&](FileColorClass c) { return model->Palette()->RowAt<PaletteRow>(static_cast<int>(c))->ColorText(); };
    model->SetSelectedPreset(QStringLiteral("Vivid"));
    model->ApplyPresetCommand()->Execute();
    // Applying a preset replaces the whole palette: classes it has no colour for are emptied, so
    // "#111111" and "#222222" from the file both go.
    EXPECT_EQ(color(FileColorClass::Default), "");
    EXPECT_EQ(color(FileColorClass::Parent), "");
    EXPECT_EQ(color(FileColorClass::Document), "");
    EXPECT_EQ(color(FileColorClass::Folder), "#4DA6FF");
    model->SetSelectedPreset(QStringLiteral("Classic"));
    model->ApplyPreset();
    EXPECT_EQ(color(FileColorClass::Parent), "#B0B0B0");
    model->SetSelectedPreset(QStringLiteral("Theme default"));
    model->ApplyPreset();
    // This preset has no colours of its own, so applying it clears each row.
    for (FileColorClass c : ColorRuleRow::AllClasses())
        EXPECT_EQ(color(c), "");
}

TEST_F(SettingsModel, AddCustomFolderComparesLinuxPathsExactly)
{
    // A list that is not empty is used as it stands, so the model starts with one folder and not
    // with seven.
    auto model = Open(R"({"quickFolders":[{"key":"vol.home","name":"Home"}]})");
    struct Step
    {
        QString Path;
        int Count;
        QString Shown;
    };
    // Paths are compared as text after trimming blanks. "/srv/data/" differs from "/srv/Data/" by
    // case and is added, the exact repeat is refused, and "/srv/Data" without the slash counts as
    // another path. A blank path is ignored.
    const QList<Step> steps {
        { "  /srv/Data/  ", 2, "Data" },
        { "/srv/data/", 3, "data" },
        { "/srv/Data/", 3, "" },
        { "/srv/Data", 4, "Data" },
        { "/", 5, "/" },
        { "   ", 5, "" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Path.toStdString());
        model->AddCustomFolder(step.Path);
        ASSERT_EQ(model->Folders()->Count(), step.Count);
        // An empty Shown marks a step that must add nothing, so there is no new folder to inspect.
        if (!step.Shown.isEmpty()) {
            // A new folder goes to the end of the list and becomes the selection.
            EXPECT_EQ(model->SelectedFolder(), model->Folders()->At(step.Count - 1));
            EXPECT_EQ(model->SelectedFolder()->DisplayName(), step.Shown);
            // The final slash is kept in the path and left out of the display name.
            EXPECT_EQ(model->SelectedFolder()->Path(), step.Path.trimmed());
        }
    }
    // A built-in folder can only be hidden.
    model->SetSelectedFolder(model->Folders()->RowAt<QuickFolderRow>(0));
    model->RemoveFolder();
    EXPECT_EQ(model->Folders()->Count(), 5);
    model->SetSelectedFolder(model->Folders()->RowAt<QuickFolderRow>(1));
    model->RemoveFolderCommand()->Execute();
    EXPECT_EQ(model->Folders()->Count(), 4);
    // Removing the selected folder clears the selection and does not move it to a neighbour.
    EXPECT_EQ(model->SelectedFolder(), nullptr);
}

TEST_F(SettingsModel, ImportAppliesTheFilesThemeAndLanguageIgnoringCase)
{
    auto model = Open({}, false);
    model->AddKeyBinding();
    // Without a registry there is no action to preselect, so the new binding's action is empty.
    EXPECT_EQ(model->SelectedKeyBinding()->ActionId(), "");
    const QString source = m_dir.filePath(QStringLiteral("in.json"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"theme":"light","language":"de"})");
    file.close();
    m_log.clear();
    EXPECT_TRUE(model->ImportFrom(source));
    // Importing saves and applies at once, in the same order as Save, with no separate call to it.
    EXPECT_EQ(m_log, QStringList({ "save", "theme Light", "language de" }));
    // A missing file is reported through the result, not by an exception.
    EXPECT_FALSE(model->ImportFrom(m_dir.filePath(QStringLiteral("missing.json"))));
}

TEST_F(SettingsModel, ChangeSignalsFireOnlyOnARealChange)
{
    auto model = Open({});
    int changes = 0;
    QObject::connect(model.get(), &ViewModelBase::PropertyChanged, [&] { ++changes; });
    // This and the next two calls set values the model already has by default, so none of them may
    // signal.
    model->SetShowHiddenFiles(false);
    model->SetSelectedThemeIndex(0);
    model->SetExternalEditorPath(QString());
    EXPECT_EQ(changes, 0);
    model->SetSelectedThemeIndex(1);
    model->SetTransferSpeedLimitKBps(9);
    // One signal for each of the two real changes.
    EXPECT_EQ(changes, 2);
    EXPECT_THROW(SettingsViewModel(nullptr, nullptr, nullptr, nullptr), ArgumentError);
}

} // namespace
} // namespace Norvane
