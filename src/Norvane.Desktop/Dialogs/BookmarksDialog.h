#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <memory>
#include <optional>

class QLabel;
class QListView;

namespace Norvane {

class IBookmarkService;

// Lists the bookmarks, bookmarks the active panel's local folder, removes one, and answers
// the path of the one to go to. Changes are saved by the service as they are made.
class BookmarksDialog : public ModalDialog
{
    Q_OBJECT
public:
    // `currentPath` is none when the active panel is not on a local folder: Add is then off.
    BookmarksDialog(std::shared_ptr<IBookmarkService> service, std::optional<QString> currentPath,
        std::optional<QString> currentName, QWidget* owner = nullptr);

    void Reload();
    void AddCurrent();
    void RemoveSelected();
    void Go();

    QListView* BookmarksList() const { return m_list; }
    QLabel* EmptyHint() const { return m_emptyHint; }
    QPushButton* AddButton() const { return m_addButton; }
    QPushButton* RemoveButton() const { return m_removeButton; }
    QPushButton* GoButton() const { return m_goButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    std::optional<QString> Result() const { return m_result; }

private:
    std::shared_ptr<IBookmarkService> m_service;
    std::optional<QString> m_currentPath;
    std::optional<QString> m_currentName;
    QLabel* m_emptyHint;
    QListView* m_list;
    QPushButton* m_addButton;
    QPushButton* m_removeButton;
    QPushButton* m_goButton;
    QPushButton* m_closeButton;
    std::optional<QString> m_result;
};

} // namespace Norvane
