/*
 * Builds the page of key bindings: a list whose rows each pair a gesture box with a choice of
 * action, above add and remove buttons. Both fields write into the row object they were built for,
 * and both buttons run commands of the view model, so the page itself holds nothing. The dialog is
 * used only to reach the model.
 */
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Dialogs/SettingsTabs.h"
#include "Norvane.Desktop/Views/Binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane::SettingsTabs {

namespace {

QWidget* BindingEditor(QObject* object)
{
    auto* binding = static_cast<KeyBindingRow*>(object);
    auto* editor = new QWidget();
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    auto* gesture = new QLineEdit(editor);
    gesture->setObjectName(QStringLiteral("GestureBox"));
    gesture->setFixedWidth(150);
    gesture->setPlaceholderText(QStringLiteral("Ctrl+X"));
    Binding::TwoWay(binding, "Gesture", gesture, "text");
    auto* action = new QComboBox(editor);
    action->setObjectName(QStringLiteral("ActionBox"));
    action->addItems(binding->AvailableActions());
    // Filling the box has selected the first action, so the row's own is set before the binding
    // can write the wrong one back. An ActionId that is not offered gives -1 and leaves the box
    // without a choice.
    action->setCurrentIndex(static_cast<int>(binding->AvailableActions().indexOf(binding->ActionId())));
    // The binding goes by text, not by position, so the items must be the very ids the row stores;
    // a translated or decorated item would be written to ActionId as it stands.
    Binding::TwoWay(binding, "ActionId", action, "currentText");
    row->addWidget(gesture);
    row->addWidget(action, 1);
    return editor;
}

} // namespace

QWidget* Keyboard(SettingsDialog* dialog)
{
    SettingsViewModel* model = dialog->Model();
    QBoxLayout* stack = nullptr;
    QWidget* page = Page(stack, 0, 6, 10);
    QLabel* restart = Hint("RestartHint", "settings.restartHint", page);
    restart->setContentsMargins(0, 0, 0, 6);
    stack->addWidget(restart);
    // The list gets stretch 1 and so all the spare height; the hint and the buttons keep theirs.
    stack->addWidget(RowList(
                         "KeyBindingList", model->KeyBindings(), BindingEditor,
                         [model](QObject* row) { model->SetSelectedKeyBinding(static_cast<KeyBindingRow*>(row)); },
                         [model] { return static_cast<QObject*>(model->SelectedKeyBinding()); }, model, page),
        1);
    QAbstractButton* add = KeyButton(page, "AddBindingButton", "common.add", 72);
    Binding::ToCommand(add, model->AddKeyBindingCommand());
    QAbstractButton* remove = KeyButton(page, "RemoveBindingButton", "common.remove", 72);
    Binding::ToCommand(remove, model->RemoveKeyBindingCommand());
    AddButtonRow(stack, add, remove);
    return page;
}

} // namespace Norvane::SettingsTabs
