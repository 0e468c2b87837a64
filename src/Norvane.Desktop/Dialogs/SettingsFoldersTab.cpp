/*
 * Builds the quick-access page: a hint, a list with one small editor per folder, and the add and
 * remove buttons below it. Each editor is bound straight to its row object, so ticking a folder
 * changes the model's row and the page keeps no state of its own. Adding goes through the dialog,
 * while removing is a command of the model.
 */
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Dialogs/SettingsTabs.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane::SettingsTabs {

namespace {

QWidget* FolderEditor(QObject* object)
{
    // The cast is unchecked. It holds because this function is only given to the RowList built
    // over model->Folders(), which passes its rows on as plain QObject pointers.
    auto* row = static_cast<QuickFolderRow*>(object);
    auto* editor = new QWidget();
    auto* grid = new QGridLayout(editor);
    grid->setContentsMargins(4, 2, 4, 2);
    auto* visible = new QCheckBox(editor);
    visible->setObjectName(QStringLiteral("VisibleBox"));
    Binding::TwoWay(row, "Visible", visible, "checked");
    grid->addWidget(visible, 0, 0, Qt::AlignVCenter);
    // The first column is at least the box's width plus 8, so a box 20 pixels wide gives 28 and
    // the names start at the same place in each row.
    grid->setColumnMinimumWidth(0, visible->sizeHint().width() + 8);
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    // Folder names and paths are shown as they are, never read as markup.
    auto* name = new QLabel(row->DisplayName(), editor);
    name->setTextFormat(Qt::PlainText);
    names->addWidget(name);
    // Only a custom folder gets the second line with its path. Such an editor is taller, and the
    // list's delegate takes the row height from it.
    if (row->IsCustom()) {
        auto* path = new ElidedLabel(editor);
        path->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
        QFont font = path->font();
        font.setPixelSize(11);
        path->setFont(font);
        path->SetText(row->Path());
        names->addWidget(path);
    }
    grid->addLayout(names, 0, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    return editor;
}

} // namespace

QWidget* Folders(SettingsDialog* dialog)
{
    SettingsViewModel* model = dialog->Model();
    QBoxLayout* stack = nullptr;
    QWidget* page = Page(stack, 0, 6, 10);
    QLabel* hint = Hint("FoldersHint", "settings.foldersHint", page);
    hint->setContentsMargins(0, 0, 0, 8);
    stack->addWidget(hint);
    stack->addWidget(RowList(
                         "FolderList", model->Folders(), FolderEditor,
                         [model](QObject* row) { model->SetSelectedFolder(static_cast<QuickFolderRow*>(row)); },
                         [model] { return static_cast<QObject*>(model->SelectedFolder()); }, model, page),
        1);
    QAbstractButton* add = KeyButton(page, "AddFolderButton", "settings.addFolder", 120);
    // The returned future is dropped, so the click does not wait for the folder to be added.
    QObject::connect(add, &QAbstractButton::clicked, dialog, [dialog] { dialog->OnAddFolder(); });
    QAbstractButton* remove = KeyButton(page, "RemoveFolderButton", "common.remove", 72);
    Binding::ToCommand(remove, model->RemoveFolderCommand());
    AddButtonRow(stack, add, remove);
    return page;
}

} // namespace Norvane::SettingsTabs
