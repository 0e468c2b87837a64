/*
 * Builds the page with language, theme, speed limit, external editor and the export and import of
 * settings. The fields are bound both ways to the view model by property name, so an edit reaches
 * the model at once and is saved only when the dialog saves. The browse, export and import buttons
 * call the dialog instead, and the status label under the last two is handed back to it for its
 * messages.
 */
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Dialogs/SettingsTabs.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace Norvane::SettingsTabs {

namespace {

// The items go in before the caller binds the index. An empty box cannot hold an index, and
// filling it selects the first item, which an earlier binding would carry into the model as 0.
QComboBox* Choice(const char* objectName, const QStringList& items, QWidget* page)
{
    auto* box = new QComboBox(page);
    box->setObjectName(QString::fromLatin1(objectName));
    box->addItems(items);
    return box;
}

} // namespace

// `transferStatus` is an output: it is overwritten with the label made here, which belongs to the
// page and lives as long as it does.
QWidget* General(SettingsDialog* dialog, QLabel*& transferStatus)
{
    SettingsViewModel* model = dialog->Model();
    QBoxLayout* stack = nullptr;
    QWidget* page = Page(stack, 14, 6, 12);

    QStringList languages;
    // The model stores a position, not a language, so the items must keep the order of
    // Languages(): picking the third one writes 2 to SelectedLanguageIndex.
    for (const LanguageInfo& language : model->Languages())
        languages.append(language.NativeName);
    QComboBox* language = Choice("LanguageBox", languages, page);
    Binding::TwoWay(model, "SelectedLanguageIndex", language, "currentIndex");
    Group(stack, "settings.language", page)->addWidget(language);

    QStringList themes;
    // The same rule as for the languages: the position in Themes() is what SelectedThemeIndex
    // means, so sorting or filtering the names here would select the wrong theme.
    for (AppTheme theme : SettingsViewModel::Themes())
        themes.append(AppThemeName(theme));
    QComboBox* theme = Choice("ThemeBox", themes, page);
    Binding::TwoWay(model, "SelectedThemeIndex", theme, "currentIndex");
    Group(stack, "settings.theme", page)->addWidget(theme);

    auto* speed = new QSpinBox(page);
    speed->setObjectName(QStringLiteral("SpeedLimitBox"));
    // The range must be set before the binding. A spin box starts with 0 to 99 and clamps what it
    // is given, so a limit of 500 in the model would show as 99.
    speed->setRange(0, INT_MAX);
    speed->setFixedWidth(140);
    Binding::TwoWay(model, "TransferSpeedLimitKBps", speed, "value");
    QBoxLayout* speedGroup = Group(stack, "settings.speedLimit", page);
    speedGroup->addWidget(speed, 0, Qt::AlignLeft);
    speedGroup->addWidget(Hint("SpeedLimitHint", "settings.speedLimitHint", page));

    auto* editorRow = new QGridLayout();
    editorRow->setHorizontalSpacing(6);
    auto* editor = new QLineEdit(page);
    editor->setObjectName(QStringLiteral("ExternalEditorBox"));
    TrBinding::Bind(editor, "placeholderText", QStringLiteral("settings.externalEditorPlaceholder"));
    Binding::TwoWay(model, "ExternalEditorPath", editor, "text");
    QAbstractButton* browse = KeyButton(page, "BrowseEditorButton", "search.browse", 0);
    QObject::connect(browse, &QAbstractButton::clicked, dialog, [dialog] { dialog->OnBrowseEditor(); });
    editorRow->addWidget(editor, 0, 0);
    editorRow->addWidget(browse, 0, 1);
    // The path box takes the spare width and the button keeps its own.
    editorRow->setColumnStretch(0, 1);
    QBoxLayout* editorGroup = Group(stack, "settings.externalEditor", page);
    editorGroup->addLayout(editorRow);
    editorGroup->addWidget(Hint("ExternalEditorHint", "settings.externalEditorHint", page));

    auto* transferRow = new QHBoxLayout();
    transferRow->setSpacing(8);
    QAbstractButton* exportButton = KeyButton(page, "ExportButton", "settings.export", 150);
    QAbstractButton* importButton = KeyButton(page, "ImportButton", "settings.import", 150);
    QObject::connect(exportButton, &QAbstractButton::clicked, dialog, [dialog] { dialog->OnExport(); });
    QObject::connect(importButton, &QAbstractButton::clicked, dialog, [dialog] { dialog->OnImport(); });
    transferRow->addWidget(exportButton);
    transferRow->addWidget(importButton);
    transferRow->addStretch(1);
    QBoxLayout* transferGroup = Group(stack, "settings.transfer", page);
    transferGroup->addLayout(transferRow);
    // No key is given, so the label follows no translation and its text is left to the dialog.
    transferStatus = Hint("TransferStatus", nullptr, page);
    transferGroup->addWidget(transferStatus);

    stack->addStretch(1);
    return page;
}

} // namespace Norvane::SettingsTabs
