#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <memory>

class QListView;

namespace Norvane {

class IActionRegistry;
class ILocalizationService;
class IToolbarService;

// Edits the toolbar: the buttons in their order beside the actions that could still be
// added. Every change is saved by the service as it is made; the window answers nothing,
// and no button is the default.
class ToolbarDialog : public ModalDialog
{
    Q_OBJECT
public:
    ToolbarDialog(std::shared_ptr<IToolbarService> service, std::shared_ptr<const IActionRegistry> actions,
        const ILocalizationService* localization, QWidget* owner = nullptr);

    QString LabelFor(const QString& actionId) const;
    void Reload();
    void AddSelected();
    void RemoveSelected();
    void AddSeparator();
    // Opens the file picker and returns at once; the chosen program is added when it closes.
    void AddProgramAsync();

    QListView* CurrentList() const { return m_currentList; }
    QListView* AvailableList() const { return m_availableList; }
    QPushButton* AddButton() const { return m_addButton; }
    QPushButton* RemoveButton() const { return m_removeButton; }
    QPushButton* AddSeparatorButton() const { return m_addSeparatorButton; }
    QPushButton* AddProgramButton() const { return m_addProgramButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    bool Result() const { return true; }

private:
    std::shared_ptr<IToolbarService> m_service;
    std::shared_ptr<const IActionRegistry> m_actions;
    const ILocalizationService* m_localization;
    QListView* m_currentList;
    QListView* m_availableList;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_addSeparatorButton = nullptr;
    QPushButton* m_addProgramButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace Norvane
