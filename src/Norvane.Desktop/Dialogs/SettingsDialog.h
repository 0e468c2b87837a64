#pragma once

#include "Norvane.Core/Event.h"

#include <QDialog>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;

namespace Norvane {

class IConfigService;
class IDialogService;
class NorvaneConfig;
class ILocalizationService;
class SettingsViewModel;

// The modal settings window over a SettingsViewModel: six tabs of the model's values, OK
// to save them (the model saves, applies theme, palette and language), and the work that
// needs pickers or messages: export and import of the settings file, the external editor
// program and the quick-access folders. Its result is true after OK or an import.
//
// Enter never closes it (there is no default button); Escape cancels. A save whose file
// write fails keeps the window open with the error beside the buttons.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // "JSON" (*.json) for the settings file; programs first offer every file, since
    // programs here rarely carry an extension.
    static const QStringList& JsonFileType();
    static const QStringList& ProgramFileType();

    // The model becomes the window's child. `config` exports; `dialogs` shows the notice
    // after an import (none: no notice).
    SettingsDialog(SettingsViewModel* model, std::shared_ptr<IConfigService> config,
        std::shared_ptr<IDialogService> dialogs, QWidget* owner = nullptr);
    ~SettingsDialog() override;

    bool Result() const { return m_result; }
    SettingsViewModel* Model() const { return m_model; }
    QString L(const char* key, const char* fallback) const;

    void OnOk();
    void OnCancel();
    QFuture<void> OnExport();
    QFuture<void> OnImport();
    QFuture<void> OnBrowseEditor();
    QFuture<void> OnAddFolder();

private:
    void BuildView();
    // Turns to the next (1) or previous (-1) page, round from the last to the first.
    void StepPage(int step);
    // Reads the picked file on the pool, asks before taking the programs it brings, imports.
    QFuture<void> ReadImportAsync(const QString& path);
    QFuture<void> TakeImport(const std::shared_ptr<NorvaneConfig>& loaded, bool takeCommands);
    QFuture<void> NotifyImportedAsync(const QStringList& refusedConnections);
    void Finish(bool result);

    SettingsViewModel* m_model;
    std::shared_ptr<IConfigService> m_config;
    std::shared_ptr<IDialogService> m_dialogs;
    std::shared_ptr<ILocalizationService> m_localization;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_transferStatus = nullptr;
    QLabel* m_saveError = nullptr;
    bool m_result = false;
    // Tab titles are no widget property, so they follow the language through these.
    std::vector<Subscription> m_tabTitles;
};

} // namespace Norvane
