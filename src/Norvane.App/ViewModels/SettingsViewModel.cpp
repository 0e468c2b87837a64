/*
 * Copies the live settings into plain fields and row lists, lets the window edit those, and writes
 * them back in one go on Save. The constructor checks the services, builds the shared action list
 * and then loads, in that order, because loading uses all of them. Adding a row also selects it,
 * and removing one clears the selection first. Imports take another path: they go straight to the
 * config service, after which only the theme and the language are applied.
 */
#include "Norvane.App/ViewModels/SettingsViewModel.h"

#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/PalettePresets.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/QuickAccessFolders.h"
#include "Norvane.Core/Errors.h"

#include <algorithm>
#include <exception>

namespace Norvane {

namespace {

QString Text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Without a registry the result is an empty list, not a null pointer, so AvailableActions can
// dereference it. The binding rows share this one list instead of each holding a copy.
std::shared_ptr<const QStringList> SortedActionIds(const IActionRegistry* actions)
{
    QStringList ids;
    if (actions) {
        for (const auto& action : actions->All())
            ids.append(action.Id());
    }
    // QString's operator< compares UTF-16 code units: the ordinal order.
    std::sort(ids.begin(), ids.end());
    return std::make_shared<const QStringList>(std::move(ids));
}

template <typename T> T* Require(const std::shared_ptr<T>& service, const char* name)
{
    if (!service)
        throw ArgumentError(QString::fromLatin1(name));
    return service.get();
}

} // namespace

SettingsViewModel::SettingsViewModel(std::shared_ptr<IConfigService> config, std::shared_ptr<IThemeService> theme,
    std::shared_ptr<ILocalizationService> localization, std::shared_ptr<const IActionRegistry> actions, QObject* parent)
    : ViewModelBase(parent)
    , m_config(std::move(config))
    , m_themeService(std::move(theme))
    , m_localization(std::move(localization))
    , m_preset(PalettePresets::Names().first())
    , m_folders(new SettingsRowList(this))
    , m_palette(new SettingsRowList(this))
    , m_colorRules(new SettingsRowList(this))
    , m_keyBindings(new SettingsRowList(this))
{
    // The members are checked, not the parameters, which were emptied by the moves above.
    Require(m_config, "config");
    Require(m_themeService, "theme");
    Require(m_localization, "localization");
    // Must come before Load, which hands m_actions to every binding row it creates.
    m_actions = SortedActionIds(actions.get());
    Load();
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::Load()
{
    const NorvaneConfig& settings = m_config->Current();
    m_languages = m_localization->Languages();
    // As SetLanguage reads the code: ignoring case.
    const QString code = Text(settings.Language());
    const auto language = std::find_if(m_languages.cbegin(), m_languages.cend(),
        [&](const LanguageInfo& info) { return info.Code.compare(code, Qt::CaseInsensitive) == 0; });
    // With no languages nothing is selected (-1); an unknown or absent code selects the first one.
    // With the codes en, de, fr and a stored "DE" the result is 1.
    m_languageIndex = m_languages.isEmpty() ? -1
        : language == m_languages.cend()    ? 0
                                            : static_cast<int>(language - m_languages.cbegin());
    // As the theme service reads the name: ignoring case, a number taken as the value.
    m_theme = ParseAppTheme(Text(settings.Theme()), Qt::CaseInsensitive).value_or(AppTheme::Dark);
    m_showHidden = settings.ShowHiddenFiles();
    // The column name is matched by exact case, unlike the theme; a text that does not parse
    // becomes Name.
    m_sortColumn = ParseSortColumn(Text(settings.DefaultSortColumn()), Qt::CaseSensitive).value_or(SortColumn::Name);
    // A column that parses but is not offered in SortColumns would give the chooser the index -1,
    // so it becomes Name too.
    if (!SortColumns().contains(m_sortColumn))
        m_sortColumn = SortColumn::Name;
    m_sortAscending = settings.DefaultSortAscending();
    m_confirmDelete = settings.ConfirmDelete();
    m_confirmExit = settings.ConfirmExit();
    m_toRecycleBin = settings.DeleteToRecycleBin();
    m_speedLimit = settings.TransferSpeedLimitKBps();
    m_editorPath = Text(settings.ExternalEditorPath());

    for (const QuickFolderConfig& folder : QuickAccessFolders::Effective(&settings)) {
        const QString key = Text(folder.Key);
        const QString name = Text(folder.Name);
        // A row with a key shows a text looked up by that key, while the stored name is kept
        // beside it. WriteBack saves the stored name, so a translation never ends up in the
        // settings.
        const QString shown = key.isEmpty() ? name : m_localization->Translate(key, name);
        m_folders->Append(new QuickFolderRow(key, name, shown, Text(folder.Path), folder.Visible));
    }
    for (const ColorRuleConfig& rule : settings.ColorRules()) {
        // A rule with an unknown colour class is kept and shown as Default rather than dropped.
        const auto color = ParseFileColorClass(Text(rule.Color), Qt::CaseInsensitive).value_or(FileColorClass::Default);
        m_colorRules->Append(new ColorRuleRow(Text(rule.Mask), color));
    }
    for (const KeyBindingConfig& binding : settings.Keymap())
        m_keyBindings->Append(new KeyBindingRow(Text(binding.Gesture), Text(binding.Action), m_actions));
    // There is one row per class even when the settings have no entry for it; such a row starts
    // with an empty text, and WriteBack writes no entry for it while it stays empty. If a class is
    // listed twice, the first entry counts.
    for (FileColorClass colorClass : ColorRuleRow::AllClasses()) {
        const QString name = FileColorClassName(colorClass);
        const auto entry = std::find_if(settings.Palette().cbegin(), settings.Palette().cend(),
            [&](const PaletteEntryConfig& e) { return Text(e.Class).compare(name, Qt::CaseInsensitive) == 0; });
        m_palette->Append(
            new PaletteRow(colorClass, entry == settings.Palette().cend() ? QString() : Text(entry->Color)));
    }
}

// Returns a copy, or nothing when no language is selected. WriteBack and Save both turn that
// missing value into "en".
std::optional<LanguageInfo> SettingsViewModel::SelectedLanguage() const
{
    if (m_languageIndex < 0 || m_languageIndex >= m_languages.size())
        return std::nullopt;
    return m_languages.at(m_languageIndex);
}

void SettingsViewModel::SetSelectedLanguageIndex(int value)
{
    // An index out of range clears the selection here, whereas the theme and sort column setters
    // ignore it.
    if (value < -1 || value >= m_languages.size())
        value = -1;
    SetField(m_languageIndex, value, &SettingsViewModel::SelectedLanguageChanged, "SelectedLanguage");
}

const QList<AppTheme>& SettingsViewModel::Themes()
{
    // The order is the chooser's order: SelectedThemeIndex and SetSelectedThemeIndex translate by
    // position in this list, so index 1 means Light whatever the enum's own number is.
    static const QList<AppTheme> themes { AppTheme::Dark, AppTheme::Light, AppTheme::System };
    return themes;
}

void SettingsViewModel::SetSelectedTheme(AppTheme value)
{
    SetField(m_theme, value, &SettingsViewModel::SelectedThemeChanged, "SelectedTheme");
}

void SettingsViewModel::SetSelectedThemeIndex(int value)
{
    if (value >= 0 && value < Themes().size())
        SetSelectedTheme(Themes().at(value));
}

void SettingsViewModel::SetTransferSpeedLimitKBps(int value)
{
    // The value is passed on as given; a negative limit becomes 0 only in WriteBack.
    SetField(m_speedLimit, value, &SettingsViewModel::TransferSpeedLimitKBpsChanged, "TransferSpeedLimitKBps");
}

void SettingsViewModel::SetExternalEditorPath(const QString& value)
{
    SetField(m_editorPath, value, &SettingsViewModel::ExternalEditorPathChanged, "ExternalEditorPath");
}

void SettingsViewModel::SetShowHiddenFiles(bool value)
{
    SetField(m_showHidden, value, &SettingsViewModel::ShowHiddenFilesChanged, "ShowHiddenFiles");
}

const QList<SortColumn>& SettingsViewModel::SortColumns()
{
    // Serves both as the chooser's order and as the set of columns that Load accepts.
    static const QList<SortColumn> columns { SortColumn::Name, SortColumn::Size, SortColumn::Modified,
        SortColumn::Type };
    return columns;
}

void SettingsViewModel::SetDefaultSortColumn(SortColumn value)
{
    SetField(m_sortColumn, value, &SettingsViewModel::DefaultSortColumnChanged, "DefaultSortColumn");
}

void SettingsViewModel::SetDefaultSortColumnIndex(int value)
{
    if (value >= 0 && value < SortColumns().size())
        SetDefaultSortColumn(SortColumns().at(value));
}

void SettingsViewModel::SetDefaultSortAscending(bool value)
{
    SetField(m_sortAscending, value, &SettingsViewModel::DefaultSortAscendingChanged, "DefaultSortAscending");
}

// The selected row stays owned by m_folders. RemoveFolder resets this pointer before the row goes,
// and other code that removes rows must do the same.
void SettingsViewModel::SetSelectedFolder(QuickFolderRow* row)
{
    SetField(m_selectedFolder, row, &SettingsViewModel::SelectedFolderChanged, "SelectedFolder");
}

void SettingsViewModel::SetConfirmDelete(bool value)
{
    SetField(m_confirmDelete, value, &SettingsViewModel::ConfirmDeleteChanged, "ConfirmDelete");
}

void SettingsViewModel::SetDeleteToRecycleBin(bool value)
{
    SetField(m_toRecycleBin, value, &SettingsViewModel::DeleteToRecycleBinChanged, "DeleteToRecycleBin");
}

void SettingsViewModel::SetConfirmExit(bool value)
{
    SetField(m_confirmExit, value, &SettingsViewModel::ConfirmExitChanged, "ConfirmExit");
}

const QStringList& SettingsViewModel::PresetNames() const
{
    return PalettePresets::Names();
}

void SettingsViewModel::SetSelectedPreset(const QString& value)
{
    SetField(m_preset, value, &SettingsViewModel::SelectedPresetChanged, "SelectedPreset");
}

void SettingsViewModel::SetSelectedColorRule(ColorRuleRow* row)
{
    SetField(m_selectedRule, row, &SettingsViewModel::SelectedColorRuleChanged, "SelectedColorRule");
}

void SettingsViewModel::SetSelectedKeyBinding(KeyBindingRow* row)
{
    SetField(m_selectedBinding, row, &SettingsViewModel::SelectedKeyBindingChanged, "SelectedKeyBinding");
}

// Creates the command on first request and stores it in the given member, so later calls return
// the same object. The command calls back through a plain this pointer and must not run after the
// view model is gone.
Command* SettingsViewModel::Lazy(Command*& slot, void (SettingsViewModel::*method)())
{
    if (!slot)
        slot = new Command([this, method] { (this->*method)(); }, {}, this);
    return slot;
}

Command* SettingsViewModel::RemoveFolderCommand()
{
    return Lazy(m_removeFolder, &SettingsViewModel::RemoveFolder);
}
Command* SettingsViewModel::AddColorRuleCommand()
{
    return Lazy(m_addColorRule, &SettingsViewModel::AddColorRule);
}
Command* SettingsViewModel::RemoveColorRuleCommand()
{
    return Lazy(m_removeColorRule, &SettingsViewModel::RemoveColorRule);
}
Command* SettingsViewModel::ApplyPresetCommand()
{
    return Lazy(m_applyPreset, &SettingsViewModel::ApplyPreset);
}
Command* SettingsViewModel::AddKeyBindingCommand()
{
    return Lazy(m_addKeyBinding, &SettingsViewModel::AddKeyBinding);
}
Command* SettingsViewModel::RemoveKeyBindingCommand()
{
    return Lazy(m_removeKeyBinding, &SettingsViewModel::RemoveKeyBinding);
}
Command* SettingsViewModel::SaveCommand()
{
    return Lazy(m_save, &SettingsViewModel::Save);
}

// Blank input and a path that is already a custom row are ignored, and in both cases the selection
// stays as it was. Rows with a key are not compared, so a custom folder may repeat the path of a
// built-in one.
void SettingsViewModel::AddCustomFolder(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return;
    // Linux paths are case-sensitive: only the very same text is the same folder.
    for (int i = 0; i < m_folders->Count(); ++i) {
        const auto* row = m_folders->RowAt<QuickFolderRow>(i);
        if (row->IsCustom() && row->Path() == trimmed)
            return;
    }
    // The shortened copy only serves to find the name; the row keeps the trimmed path with its
    // trailing separators.
    QString bare = trimmed;
    while (bare.endsWith(QLatin1Char('/')) || bare.endsWith(QLatin1Char('\\')))
        bare.chop(1);
    // The name is what follows the last separator of either kind. "/data/music/" is cut to
    // "/data/music", whose last separator is at 5, so the name starts at 6: "music". With no
    // separator both searches give -1, the start is 0 and the whole text is the name.
    const QString name = bare.mid(
        static_cast<int>(std::max(bare.lastIndexOf(QLatin1Char('/')), bare.lastIndexOf(QLatin1Char('\\')))) + 1);
    // A path made only of separators, such as "/", leaves no name, so the path itself is
    // displayed. The empty key is what marks the row as custom.
    auto* row = new QuickFolderRow(QString(), name, name.isEmpty() ? trimmed : name, trimmed, true);
    m_folders->Append(row);
    SetSelectedFolder(row);
}

void SettingsViewModel::RemoveFolder()
{
    // Built-in folders can be hidden but not removed.
    if (!m_selectedFolder || !m_selectedFolder->IsCustom())
        return;
    // The pointer is kept locally because clearing the selection resets the member. Clearing comes
    // first so that the selection never refers to a row on its way to deletion.
    QuickFolderRow* row = m_selectedFolder;
    SetSelectedFolder(nullptr);
    m_folders->Remove(row);
}

void SettingsViewModel::AddColorRule()
{
    // The mask is a sample for the user to overwrite; left as it is, it is saved like any other
    // mask.
    auto* row = new ColorRuleRow(QStringLiteral("*.ext"), FileColorClass::Document);
    m_colorRules->Append(row);
    SetSelectedColorRule(row);
}

void SettingsViewModel::RemoveColorRule()
{
    // Same order as in RemoveFolder: remember the row, clear the selection, then remove. With
    // nothing selected this does nothing.
    if (ColorRuleRow* row = m_selectedRule) {
        SetSelectedColorRule(nullptr);
        m_colorRules->Remove(row);
    }
}

void SettingsViewModel::AddKeyBinding()
{
    // The first action in sorted order is preselected, or none when the list is empty. The gesture
    // starts empty, and WriteBack skips the row until one is entered.
    auto* row = new KeyBindingRow(QString(), m_actions->isEmpty() ? QString() : m_actions->first(), m_actions);
    m_keyBindings->Append(row);
    SetSelectedKeyBinding(row);
}

void SettingsViewModel::RemoveKeyBinding()
{
    if (KeyBindingRow* row = m_selectedBinding) {
        SetSelectedKeyBinding(nullptr);
        m_keyBindings->Remove(row);
    }
}

// Overwrites the text of every palette row, including colours edited by hand. Only the rows
// change; the live settings follow on Save. A row whose preset colour equals its stored text
// counts as unedited.
void SettingsViewModel::ApplyPreset()
{
    const auto& colors = PalettePresets::Get(m_preset);
    for (int i = 0; i < m_palette->Count(); ++i) {
        auto* row = m_palette->RowAt<PaletteRow>(i);
        row->SetColorText(colors.value(row->Class()));
    }
}

bool SettingsViewModel::ImportFrom(const QString& path)
{
    // A refused import returns before anything is applied, so the theme and the language in use
    // stay.
    if (!m_config->Import(path))
        return false;
    ApplyImported();
    return true;
}

bool SettingsViewModel::ImportLoaded(const NorvaneConfig& loaded, bool takeCommands)
{
    if (!m_config->ImportLoaded(loaded, takeCommands))
        return false;
    ApplyImported();
    return true;
}

void SettingsViewModel::ApplyImported()
{
    const NorvaneConfig& settings = m_config->Current();
    // A theme name that does not parse leaves the current theme in place; the language is passed
    // on in either case, as an empty text when none is set.
    if (const auto theme = ParseAppTheme(Text(settings.Theme()), Qt::CaseInsensitive))
        m_themeService->Apply(*theme);
    m_localization->SetLanguage(Text(settings.Language()));
}

// Overwrites the live settings in place, field by field and list by list. It has no rollback of
// its own: Save takes the snapshot before calling it and restores that on an exception.
void SettingsViewModel::WriteBack()
{
    NorvaneConfig& settings = m_config->Current();
    const auto language = SelectedLanguage();
    settings.SetLanguage(language ? language->Code : QStringLiteral("en"));
    settings.SetTheme(AppThemeName(m_theme));
    settings.SetShowHiddenFiles(m_showHidden);
    settings.SetDefaultSortColumn(SortColumnName(m_sortColumn));
    settings.SetDefaultSortAscending(m_sortAscending);
    settings.SetConfirmDelete(m_confirmDelete);
    settings.SetConfirmExit(m_confirmExit);
    settings.SetDeleteToRecycleBin(m_toRecycleBin);
    // A negative limit, for example -5, is stored as 0.
    settings.SetTransferSpeedLimitKBps(std::max(m_speedLimit, 0));
    settings.SetExternalEditorPath(m_editorPath.trimmed());

    // The lists are emptied and refilled in row order, so removed rows disappear and the order
    // shown is the order saved.
    settings.QuickFolders().clear();
    for (int i = 0; i < m_folders->Count(); ++i) {
        const auto* row = m_folders->RowAt<QuickFolderRow>(i);
        QuickFolderConfig folder;
        folder.Key = row->Key();
        // A custom folder saves its displayed name, which may be the path when no name could be
        // derived. A built-in one saves its untranslated name and no path.
        folder.Name = row->IsCustom() ? row->DisplayName() : row->Name();
        folder.Path = row->IsCustom() ? row->Path() : QString();
        folder.Visible = row->Visible();
        settings.QuickFolders().append(folder);
    }
    settings.ColorRules().clear();
    for (int i = 0; i < m_colorRules->Count(); ++i) {
        const auto* row = m_colorRules->RowAt<ColorRuleRow>(i);
        // Rules with a blank mask are dropped without notice.
        if (!row->Mask().trimmed().isEmpty())
            settings.ColorRules().append({ row->Mask().trimmed(), FileColorClassName(row->Color()) });
    }
    settings.Keymap().clear();
    for (int i = 0; i < m_keyBindings->Count(); ++i) {
        const auto* row = m_keyBindings->RowAt<KeyBindingRow>(i);
        // A binding needs both a gesture and an action; a half-filled row is left out.
        if (!row->Gesture().trimmed().isEmpty() && !row->ActionId().trimmed().isEmpty())
            settings.Keymap().append({ row->Gesture().trimmed(), row->ActionId() });
    }
    settings.Palette().clear();
    for (int i = 0; i < m_palette->Count(); ++i) {
        const auto* row = m_palette->RowAt<PaletteRow>(i);
        QString color;
        // An untouched colour goes back as it was: the theme may read it (a colour name)
        // where the normaliser would drop it.
        if (!row->IsEdited())
            color = row->ColorText();
        else
            PalettePresets::TryNormalizeColor(row->ColorText(), color);
        // What decides is whether a colour came out, not the normaliser's result. A blank colour
        // writes no entry for the class, which is also how clearing a row's text removes its
        // entry.
        if (!color.trimmed().isEmpty())
            settings.Palette().append({ row->Name(), color });
    }
}

void SettingsViewModel::Save()
{
    // A full copy taken before the first change, because WriteBack edits the live object directly
    // and a failure may come halfway through.
    NorvaneConfig before;
    before.CopyFrom(m_config->Current());
    try {
        WriteBack();
        m_config->Store().Save(m_config->Current());
    } catch (...) {
        // Restores the contents within the same live object, then passes the original exception on
        // to the caller.
        m_config->Current().CopyFrom(before);
        throw;
    }
    // Applied only after the file is written, and after WriteBack has put the new palette into the
    // live settings.
    m_themeService->Apply(m_theme);
    // Uses the same "en" fallback as WriteBack, so the language applied is the one that was saved.
    m_localization->SetLanguage(SelectedLanguage() ? SelectedLanguage()->Code : QStringLiteral("en"));
}

} // namespace Norvane
