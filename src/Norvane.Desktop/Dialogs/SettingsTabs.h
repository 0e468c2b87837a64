#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QListView;
class QObject;
class QWidget;

namespace Norvane {

class SettingsDialog;
class SettingsRowList;
class ViewModelBase;

// The six tabs of the settings window, each built over the dialog's model.
namespace SettingsTabs {

QWidget* General(SettingsDialog* dialog, QLabel*& transferStatus);
QWidget* Display(SettingsDialog* dialog);
QWidget* Folders(SettingsDialog* dialog);
QWidget* Confirmations(SettingsDialog* dialog);
QWidget* Colors(SettingsDialog* dialog);
QWidget* Keyboard(SettingsDialog* dialog);

// Shared pieces of the tabs.
// A label in the secondary text colour whose text follows the key.
QLabel* Label(const char* key, QWidget* parent);
// A group under a caption (Label), added to the stack; its fields go in after the caption.
QBoxLayout* Group(QBoxLayout* stack, const char* key, QWidget* page);
// A small wrapped hint in the secondary colour; its text follows the key when one is given.
QLabel* Hint(const char* objectName, const char* key, QWidget* parent);
// A page with a vertical stack of the given spacing and margins.
QWidget* Page(QBoxLayout*& stack, int spacing, int horizontal, int vertical);
// The add and remove buttons under a list, left-aligned.
void AddButtonRow(QBoxLayout* stack, QAbstractButton* add, QAbstractButton* remove);
// A list of row objects shown through one editor widget per row; the selection follows the
// model's selected row both ways (`select(row)`, and `selected()` after a change of `model`).
QListView* RowList(const char* objectName, SettingsRowList* rows, const std::function<QWidget*(QObject* row)>& editor,
    const std::function<void(QObject* row)>& select, const std::function<QObject*()>& selected, ViewModelBase* model,
    QWidget* parent);

} // namespace SettingsTabs

} // namespace Norvane
