#pragma once

#include "Norvane.App/Localization/LanguageInfo.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/Services/FileColorClass.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/ViewModels/SettingsRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Norvane {

class Command;
class IActionRegistry;
class IConfigService;
class NorvaneConfig;
class ILocalizationService;

// The settings window's working copy of the live settings. Nothing reaches the live
// settings before Save, which writes everything back, saves the file once and then applies
// the theme (with its palette) and the language. Colour rules and key bindings are read
// when the classifier and the keymap are built, so they take effect at the next start.
//
// Stored texts are read the way the services that use them read them (language and theme
// ignoring case), so saving never changes a setting the user did not touch; a palette
// colour the user did not edit is written back as it was. A save whose file write fails
// puts the live settings back as they were and throws the write's error; the theme and the
// language are then left alone. UI thread only.
class SettingsViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(int SelectedLanguageIndex READ SelectedLanguageIndex WRITE SetSelectedLanguageIndex NOTIFY
            SelectedLanguageChanged)
    Q_PROPERTY(int SelectedThemeIndex READ SelectedThemeIndex WRITE SetSelectedThemeIndex NOTIFY SelectedThemeChanged)
    Q_PROPERTY(int TransferSpeedLimitKBps READ TransferSpeedLimitKBps WRITE SetTransferSpeedLimitKBps NOTIFY
            TransferSpeedLimitKBpsChanged)
    Q_PROPERTY(
        QString ExternalEditorPath READ ExternalEditorPath WRITE SetExternalEditorPath NOTIFY ExternalEditorPathChanged)
    Q_PROPERTY(bool ShowHiddenFiles READ ShowHiddenFiles WRITE SetShowHiddenFiles NOTIFY ShowHiddenFilesChanged)
    Q_PROPERTY(int DefaultSortColumnIndex READ DefaultSortColumnIndex WRITE SetDefaultSortColumnIndex NOTIFY
            DefaultSortColumnChanged)
    Q_PROPERTY(bool DefaultSortAscending READ DefaultSortAscending WRITE SetDefaultSortAscending NOTIFY
            DefaultSortAscendingChanged)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE SetConfirmDelete NOTIFY ConfirmDeleteChanged)
    Q_PROPERTY(
        bool DeleteToRecycleBin READ DeleteToRecycleBin WRITE SetDeleteToRecycleBin NOTIFY DeleteToRecycleBinChanged)
    Q_PROPERTY(bool ConfirmExit READ ConfirmExit WRITE SetConfirmExit NOTIFY ConfirmExitChanged)
    Q_PROPERTY(QString SelectedPreset READ SelectedPreset WRITE SetSelectedPreset NOTIFY SelectedPresetChanged)
public:
    // An absent config, theme or localisation service is an ArgumentError naming it; the
    // action registry may be absent (then no action can be chosen for a binding).
    SettingsViewModel(std::shared_ptr<IConfigService> config, std::shared_ptr<IThemeService> theme,
        std::shared_ptr<ILocalizationService> localization, std::shared_ptr<const IActionRegistry> actions,
        QObject* parent = nullptr);
    ~SettingsViewModel() override;

    const QList<LanguageInfo>& Languages() const { return m_languages; }
    std::optional<LanguageInfo> SelectedLanguage() const;
    int SelectedLanguageIndex() const { return m_languageIndex; }
    void SetSelectedLanguageIndex(int value);

    // Dark, Light, System.
    static const QList<AppTheme>& Themes();
    AppTheme SelectedTheme() const { return m_theme; }
    void SetSelectedTheme(AppTheme value);
    int SelectedThemeIndex() const { return static_cast<int>(Themes().indexOf(m_theme)); }
    void SetSelectedThemeIndex(int value);

    int TransferSpeedLimitKBps() const { return m_speedLimit; }
    void SetTransferSpeedLimitKBps(int value);
    const QString& ExternalEditorPath() const { return m_editorPath; }
    void SetExternalEditorPath(const QString& value);
    bool ShowHiddenFiles() const { return m_showHidden; }
    void SetShowHiddenFiles(bool value);

    // Name, Size, Modified, Type.
    static const QList<SortColumn>& SortColumns();
    SortColumn DefaultSortColumn() const { return m_sortColumn; }
    void SetDefaultSortColumn(SortColumn value);
    int DefaultSortColumnIndex() const { return static_cast<int>(SortColumns().indexOf(m_sortColumn)); }
    void SetDefaultSortColumnIndex(int value);
    bool DefaultSortAscending() const { return m_sortAscending; }
    void SetDefaultSortAscending(bool value);

    SettingsRowList* Folders() const { return m_folders; }
    QuickFolderRow* SelectedFolder() const { return m_selectedFolder; }
    void SetSelectedFolder(QuickFolderRow* row);

    bool ConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool value);
    bool DeleteToRecycleBin() const { return m_toRecycleBin; }
    void SetDeleteToRecycleBin(bool value);
    bool ConfirmExit() const { return m_confirmExit; }
    void SetConfirmExit(bool value);

    const QStringList& PresetNames() const;
    const QString& SelectedPreset() const { return m_preset; }
    void SetSelectedPreset(const QString& value);
    SettingsRowList* Palette() const { return m_palette; }

    SettingsRowList* ColorRules() const { return m_colorRules; }
    ColorRuleRow* SelectedColorRule() const { return m_selectedRule; }
    void SetSelectedColorRule(ColorRuleRow* row);

    SettingsRowList* KeyBindings() const { return m_keyBindings; }
    KeyBindingRow* SelectedKeyBinding() const { return m_selectedBinding; }
    void SetSelectedKeyBinding(KeyBindingRow* row);
    const QStringList& AvailableActions() const { return *m_actions; }

    Command* RemoveFolderCommand();
    Command* AddColorRuleCommand();
    Command* RemoveColorRuleCommand();
    Command* ApplyPresetCommand();
    Command* AddKeyBindingCommand();
    Command* RemoveKeyBindingCommand();
    Command* SaveCommand();

    void AddCustomFolder(const QString& path);
    void RemoveFolder();
    void AddColorRule();
    void RemoveColorRule();
    void ApplyPreset();
    void AddKeyBinding();
    void RemoveKeyBinding();
    // True when the file replaced the live settings; the imported theme and language are
    // applied at once. This model's own values are not reloaded.
    bool ImportFrom(const QString& path);
    // The same for settings already read from a file (IConfigService::ImportLoaded); without
    // `takeCommands` this machine's external editor and toolbar stay.
    bool ImportLoaded(const NorvaneConfig& loaded, bool takeCommands);
    void Save();

signals:
    void SelectedLanguageChanged();
    void SelectedThemeChanged();
    void TransferSpeedLimitKBpsChanged();
    void ExternalEditorPathChanged();
    void ShowHiddenFilesChanged();
    void DefaultSortColumnChanged();
    void DefaultSortAscendingChanged();
    void SelectedFolderChanged();
    void ConfirmDeleteChanged();
    void DeleteToRecycleBinChanged();
    void ConfirmExitChanged();
    void SelectedPresetChanged();
    void SelectedColorRuleChanged();
    void SelectedKeyBindingChanged();

private:
    void ApplyImported();
    void Load();
    void WriteBack();
    Command* Lazy(Command*& slot, void (SettingsViewModel::*method)());

    std::shared_ptr<IConfigService> m_config;
    std::shared_ptr<IThemeService> m_themeService;
    std::shared_ptr<ILocalizationService> m_localization;
    std::shared_ptr<const QStringList> m_actions;

    QList<LanguageInfo> m_languages;
    int m_languageIndex = -1;
    AppTheme m_theme = AppTheme::Dark;
    int m_speedLimit = 0;
    QString m_editorPath;
    bool m_showHidden = false;
    SortColumn m_sortColumn = SortColumn::Name;
    bool m_sortAscending = true;
    bool m_confirmDelete = true;
    bool m_toRecycleBin = true;
    bool m_confirmExit = false;
    QString m_preset;

    SettingsRowList* m_folders;
    SettingsRowList* m_palette;
    SettingsRowList* m_colorRules;
    SettingsRowList* m_keyBindings;
    QuickFolderRow* m_selectedFolder = nullptr;
    ColorRuleRow* m_selectedRule = nullptr;
    KeyBindingRow* m_selectedBinding = nullptr;

    Command* m_removeFolder = nullptr;
    Command* m_addColorRule = nullptr;
    Command* m_removeColorRule = nullptr;
    Command* m_applyPreset = nullptr;
    Command* m_addKeyBinding = nullptr;
    Command* m_removeKeyBinding = nullptr;
    Command* m_save = nullptr;
};

} // namespace Norvane
