/*
 * Shows the service's bookmarks in a two-line list and answers the path of the one picked. Reload
 * builds the rows afresh from the service; adding and removing change the service first and then
 * call Reload, so the list is not patched in place. Each row carries its path as its key, and both
 * Remove and Go work from the key of the selected row.
 */
#include "Norvane.Desktop/Dialogs/BookmarksDialog.h"

#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.Core/Config/BookmarkConfig.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

BookmarksDialog::BookmarksDialog(std::shared_ptr<IBookmarkService> service, std::optional<QString> currentPath,
    std::optional<QString> currentName, QWidget* owner)
    : ModalDialog(owner, 520, 0)
    , m_service(std::move(service))
    , m_currentPath(std::move(currentPath))
    , m_currentName(std::move(currentName))
    , m_emptyHint(KeyLabel(this, "bm.emptyHint", "secondary"))
    , m_list(RowList::Make(this, "BookmarksList", RowStyle::TwoLine))
{
    SetSize(520, 420, true);
    TrBinding::Bind(this, "windowTitle", QStringLiteral("bm.title"));
    Body()->setContentsMargins(14, 14, 14, 14);
    m_emptyHint->setObjectName(QStringLiteral("EmptyHint"));
    m_emptyHint->setContentsMargins(2, 0, 0, 8);
    m_emptyHint->hide();
    Body()->addWidget(m_emptyHint);
    Body()->addWidget(m_list, 1);
    Body()->addSpacing(12);
    QHBoxLayout* row = AddButtonRow(8);
    m_addButton = ModalDialog::AddButton(row, "AddButton", "bm.addCurrent", 120);
    m_removeButton = ModalDialog::AddButton(row, "RemoveButton", "common.remove", 84);
    m_goButton = ModalDialog::AddButton(row, "GoButton", "bm.go", 84);
    m_closeButton = ModalDialog::AddButton(row, "CloseButton", "common.close", 84);
    SetDefaultButton(m_goButton);
    SetCancelButton(m_closeButton);
    // The path is fixed at construction, so this is decided once and not again in Reload.
    m_addButton->setEnabled(m_currentPath && !m_currentPath->isEmpty());
    connect(m_addButton, &QPushButton::clicked, this, [this] { Guarded([this] { AddCurrent(); }); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveSelected(); }); });
    connect(m_goButton, &QPushButton::clicked, this, [this] { Go(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        // Closing leaves no path behind, so the answer reads as "go nowhere".
        m_result.reset();
        reject();
    });
    connect(m_list, &QListView::doubleClicked, this, [this] { Go(); });
    Reload();
}

void BookmarksDialog::Reload()
{
    QList<ListRow> rows;
    if (m_service) {
        for (const BookmarkConfig& bookmark : m_service->Bookmarks()) {
            const QString path = bookmark.Path.value_or(QString());
            // The path is given twice: as the row's second line and, last, as the key that
            // SelectedKey returns.
            rows.append({ bookmark.Name.value_or(QString()), path, bookmark.Category.value_or(QString()), path });
        }
    }
    RowList::SetRows(m_list, rows);
    m_emptyHint->setVisible(rows.isEmpty());
    // The selection returns to the first row after each change, not to the neighbour of a removed
    // row; -1 stands for no row.
    RowList::Select(m_list, rows.isEmpty() ? -1 : 0);
}

void BookmarksDialog::AddCurrent()
{
    if (!m_service || !m_currentPath || m_currentPath->isEmpty())
        return;
    BookmarkConfig bookmark;
    // Without a name the path serves as one: a folder "/srv/data" with no name is listed as
    // "/srv/data".
    bookmark.Name = m_currentName && !m_currentName->isEmpty() ? *m_currentName : *m_currentPath;
    bookmark.Path = *m_currentPath;
    m_service->Add(bookmark);
    Reload();
}

void BookmarksDialog::RemoveSelected()
{
    const std::optional<QString> path = RowList::SelectedKey(m_list);
    if (!m_service || !path)
        return;
    // The request carries only the path; name and category stay unset.
    BookmarkConfig bookmark;
    bookmark.Path = *path;
    m_service->Remove(bookmark);
    Reload();
}

void BookmarksDialog::Go()
{
    const std::optional<QString> path = RowList::SelectedKey(m_list);
    if (!path)
        return;
    // Stored before accept(), so the answer is in place when the dialog finishes.
    m_result = path;
    accept();
}

} // namespace Norvane
