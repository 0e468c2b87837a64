/*
 * Builds the colors page of the settings window: a preset picker, a grid of palette colors and a
 * list of color rules with its add and remove buttons. Nothing is stored here. Editable fields are
 * bound both ways to the settings model or to one of its rows, and the buttons run the model's
 * commands. Colors puts the page together; PaletteGrid makes its cells directly, while RuleEditor
 * is handed to the rule list as the maker of its row editors.
 */
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Dialogs/SettingsTabs.h"
#include "Norvane.Desktop/Views/Binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane::SettingsTabs {

namespace {

// Palette rows per line: three fit the window's least width.
constexpr int PaletteColumns = 3;

// Makes the editor for one rule, bound to the row object by property name. It has no parent yet,
// so the caller must take it over.
QWidget* RuleEditor(QObject* object)
{
    auto* editor = new QWidget();
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    auto* mask = new QLineEdit(editor);
    mask->setObjectName(QStringLiteral("MaskBox"));
    mask->setPlaceholderText(QStringLiteral("*.ext"));
    Binding::TwoWay(object, "Mask", mask, "text");
    auto* color = new QComboBox(editor);
    color->setObjectName(QStringLiteral("ClassBox"));
    color->setMinimumWidth(140);
    // Color is bound to the index and not to the text, so the items must stand in the order that
    // Color counts them. They are added before the binding, since an empty box has no index to
    // select.
    for (FileColorClass colorClass : ColorRuleRow::AllClasses())
        color->addItem(FileColorClassName(colorClass));
    Binding::TwoWay(object, "Color", color, "currentIndex");
    row->addWidget(mask, 1);
    row->addWidget(color);
    return editor;
}

// Lays out one name and color box for each palette row the model holds at this moment. The cells
// are made once, so a row added later would get none.
QWidget* PaletteGrid(SettingsViewModel* model, QWidget* page)
{
    auto* palette = new QWidget(page);
    palette->setObjectName(QStringLiteral("Palette"));
    auto* grid = new QGridLayout(palette);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    SettingsRowList* rows = model->Palette();
    for (int i = 0; i < rows->Count(); ++i) {
        auto* row = rows->RowAt<PaletteRow>(i);
        auto* cell = new QHBoxLayout();
        cell->setSpacing(4);
        auto* name = new QLabel(row->Name(), palette);
        name->setProperty("themeRole", QStringLiteral("secondary"));
        name->setFixedWidth(70);
        QFont font = name->font();
        font.setPixelSize(11);
        name->setFont(font);
        auto* text = new QLineEdit(palette);
        // The row's name is part of the object name, which tells the boxes apart.
        text->setObjectName(QStringLiteral("Color") + row->Name());
        text->setFixedWidth(84);
        text->setFont(font);
        text->setPlaceholderText(QStringLiteral("#RRGGBB"));
        Binding::TwoWay(row, "ColorText", text, "text");
        cell->addWidget(name);
        cell->addWidget(text);
        grid->addLayout(cell, i / PaletteColumns, i % PaletteColumns, Qt::AlignLeft);
    }
    // The empty column after the last one takes the spare width, so the cells stay together on the
    // left.
    grid->setColumnStretch(PaletteColumns, 1);
    return palette;
}

} // namespace

QWidget* Colors(SettingsDialog* dialog)
{
    SettingsViewModel* model = dialog->Model();
    QBoxLayout* stack = nullptr;
    // Page hands back its layout through stack, which is null until then, so nothing can be added
    // before this call.
    QWidget* page = Page(stack, 0, 6, 10);

    auto* top = new QVBoxLayout();
    top->setSpacing(6);
    top->setContentsMargins(0, 0, 0, 8);
    top->addWidget(Hint("PaletteLabel", "settings.palette", page));
    auto* presetRow = new QHBoxLayout();
    presetRow->setSpacing(8);
    auto* preset = new QComboBox(page);
    preset->setObjectName(QStringLiteral("PresetBox"));
    preset->setMinimumWidth(170);
    // The names must be in the box before it is bound: a box that is not editable can only show a
    // text it has as an item.
    preset->addItems(model->PresetNames());
    Binding::TwoWay(model, "SelectedPreset", preset, "currentText");
    QAbstractButton* apply = KeyButton(page, "ApplyPresetButton", "common.apply", 90);
    Binding::ToCommand(apply, model->ApplyPresetCommand());
    presetRow->addWidget(preset);
    presetRow->addWidget(apply);
    presetRow->addStretch(1);
    top->addLayout(presetRow);
    top->addWidget(PaletteGrid(model, page));
    stack->addLayout(top);

    QLabel* restart = Hint("RestartHint", "settings.restartHint", page);
    restart->setContentsMargins(0, 0, 0, 6);
    stack->addWidget(restart);
    // The two functions carry the selection to the model and back. The cast is unchecked and holds
    // only while ColorRules contains nothing but ColorRuleRow objects. The stretch of 1 gives the
    // list the height the rest of the page leaves over.
    stack->addWidget(RowList(
                         "ColorRuleList", model->ColorRules(), RuleEditor,
                         [model](QObject* row) { model->SetSelectedColorRule(static_cast<ColorRuleRow*>(row)); },
                         [model] { return static_cast<QObject*>(model->SelectedColorRule()); }, model, page),
        1);

    QAbstractButton* add = KeyButton(page, "AddRuleButton", "common.add", 72);
    Binding::ToCommand(add, model->AddColorRuleCommand());
    QAbstractButton* remove = KeyButton(page, "RemoveRuleButton", "common.remove", 72);
    Binding::ToCommand(remove, model->RemoveColorRuleCommand());
    AddButtonRow(stack, add, remove);
    return page;
}

} // namespace Norvane::SettingsTabs
