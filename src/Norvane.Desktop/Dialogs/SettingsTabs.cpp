/*
 * Holds the building blocks shared by the settings pages, and the two pages that need little more
 * than tick boxes. The central piece is RowList, which puts a live editor widget on each row of a
 * list and keeps the view's selection and the model's in step. Its parts depend on order: the list
 * model is set before the editors are placed, and the view takes the model's selection before it
 * starts reporting its own.
 */
#include "Norvane.Desktop/Dialogs/SettingsTabs.h"

#include "Norvane.App/ViewModels/SettingsRows.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Norvane::SettingsTabs {

namespace {

// Rows as tall as their editor, so the index widgets are never cut.
class EditorRowDelegate final : public QStyledItemDelegate
{
public:
    // The view is also the parent, because setItemDelegate does not take ownership. The delegate
    // therefore dies with the view, and m_view stays valid while it is used.
    explicit EditorRowDelegate(QListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // An editor 34 pixels high in a view row 400 wide gives 400 by 34. Before its editor is
        // placed, a row falls back to the standard size, which is why RowList lays the items out
        // again afterwards.
        if (QWidget* editor = m_view->indexWidget(index))
            return QSize(option.rect.width(), editor->sizeHint().height());
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QListView* m_view;
};

// `property` is looked up by name at run time, so a renamed model property is not noticed by the
// compiler.
QCheckBox* CheckBox(const char* objectName, const char* key, const char* property, QObject* model, QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    TrBinding::Bind(box, "text", QString::fromLatin1(key));
    Binding::TwoWay(model, property, box, "checked");
    return box;
}

} // namespace

QLabel* Label(const char* key, QWidget* parent)
{
    QLabel* label = KeyLabel(parent, key, "secondary");
    label->setWordWrap(false);
    return label;
}

// The group's layout is already in the stack when it is returned, so groups appear in the order of
// these calls and not in the order their fields are made.
QBoxLayout* Group(QBoxLayout* stack, const char* key, QWidget* page)
{
    auto* group = new QVBoxLayout();
    group->setSpacing(4);
    group->addWidget(Label(key, page));
    stack->addLayout(group);
    return group;
}

QLabel* Hint(const char* objectName, const char* key, QWidget* parent)
{
    QLabel* hint = KeyLabel(parent, key, "secondary", 11);
    hint->setObjectName(QString::fromLatin1(objectName));
    return hint;
}

// The page has no parent yet: whoever receives it must take it over. `stack` is overwritten with
// the page's layout, which the page owns.
QWidget* Page(QBoxLayout*& stack, int spacing, int horizontal, int vertical)
{
    auto* page = new QWidget();
    stack = new QVBoxLayout(page);
    stack->setSpacing(spacing);
    stack->setContentsMargins(horizontal, vertical, horizontal, vertical);
    return page;
}

void AddButtonRow(QBoxLayout* stack, QAbstractButton* add, QAbstractButton* remove)
{
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    stack->addLayout(buttons);
}

QListView* RowList(const char* objectName, SettingsRowList* rows, const std::function<QWidget*(QObject* row)>& editor,
    const std::function<void(QObject* row)>& select, const std::function<QObject*()>& selected, ViewModelBase* model,
    QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setObjectName(QString::fromLatin1(objectName));
    view->setItemDelegate(new EditorRowDelegate(view));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setModel(rows);

    // Runs again on later inserts, long after the caller's function objects are gone, so `editor`
    // is captured by copy. The view owns each widget it is given.
    auto place = [view, rows, editor](int first, int last) {
        for (int i = first; i <= last; ++i) {
            QWidget* widget = editor(rows->At(i));
            // Without a filled background the row's selection colour shows through the editor.
            widget->setAutoFillBackground(false);
            view->setIndexWidget(rows->index(i), widget);
        }
        view->doItemsLayout();
    };
    // An empty list gives the range 0 to -1, and the loop does nothing.
    place(0, rows->Count() - 1);
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, view,
        [place](const QModelIndex&, int first, int last) { place(first, last); });
    // A reset makes the view drop its row widgets, so all are built anew. This connection comes
    // after setModel, so the view has done its own reset first.
    QObject::connect(rows, &QAbstractItemModel::modelReset, view, [place, rows] { place(0, rows->Count() - 1); });

    // The view follows the model's selection...
    auto follow = [view, rows, selected] {
        // The comparison with the current row ends the round trip: a click selects the row in the
        // model, the model reports a change, and this finds the same row and stops.
        const int index = rows->IndexOf(selected());
        if (index < 0)
            view->clearSelection();
        else if (view->currentIndex().row() != index)
            view->setCurrentIndex(rows->index(index));
    };
    QObject::connect(model, &ViewModelBase::PropertyChanged, view, [follow](const QString&) { follow(); });
    // Called before the connection below exists, so the starting selection is not sent back to the
    // model.
    follow();
    // ...and the model follows the view: a click on a row or the focus inside its editor.
    QObject::connect(
        view->selectionModel(), &QItemSelectionModel::currentChanged, view, [rows, select](const QModelIndex& current) {
            // The current index is invalid when no row is left, for example after a reset; the
            // model's selection is then not touched from here.
            if (current.isValid())
                select(rows->At(current.row()));
        });
    // An editor's fields take the clicks and keys themselves, so the list would not notice them.
    // Without this, a user could type in one row while another stayed selected, and a button
    // acting on the selection would hit the wrong one. `now` is null when the focus leaves the
    // program.
    QObject::connect(qApp, &QApplication::focusChanged, view, [view, rows](QWidget*, QWidget* now) {
        for (int i = 0; now && i < rows->Count(); ++i) {
            QWidget* editor = view->indexWidget(rows->index(i));
            if (editor && editor->isAncestorOf(now)) {
                view->setCurrentIndex(rows->index(i));
                return;
            }
        }
    });
    return view;
}

QWidget* Display(SettingsDialog* dialog)
{
    SettingsViewModel* model = dialog->Model();
    QBoxLayout* stack = nullptr;
    QWidget* page = Page(stack, 14, 6, 12);
    stack->addWidget(CheckBox("ShowHiddenBox", "settings.showHidden", "ShowHiddenFiles", model, page));
    auto* sort = new QComboBox(page);
    sort->setObjectName(QStringLiteral("SortColumnBox"));
    // The position in SortColumns() is what DefaultSortColumnIndex stores, so the items keep that
    // order.
    for (SortColumn column : SettingsViewModel::SortColumns())
        sort->addItem(SortColumnName(column));
    Binding::TwoWay(model, "DefaultSortColumnIndex", sort, "currentIndex");
    Group(stack, "settings.defaultSort", page)->addWidget(sort);
    stack->addWidget(CheckBox("SortAscendingBox", "settings.sortAscending", "DefaultSortAscending", model, page));
    stack->addStretch(1);
    return page;
}

QWidget* Confirmations(SettingsDialog* dialog)
{
    SettingsViewModel* model = dialog->Model();
    QBoxLayout* stack = nullptr;
    QWidget* page = Page(stack, 14, 6, 12);
    stack->addWidget(CheckBox("ConfirmDeleteBox", "settings.confirmDelete", "ConfirmDelete", model, page));
    stack->addWidget(CheckBox("RecycleBox", "settings.deleteToRecycle", "DeleteToRecycleBin", model, page));
    stack->addWidget(CheckBox("ConfirmExitBox", "settings.confirmExit", "ConfirmExit", model, page));
    // The stretch takes the spare height, so the boxes stay together at the top.
    stack->addStretch(1);
    return page;
}

} // namespace Norvane::SettingsTabs
