#pragma once

#include <QString>

namespace Norvane {

class FilePanelViewModel;
class IFileOperationCoordinator;

// What a file panel view needs of the window that holds it: activating a panel, running a
// context-menu action through the window's invoker, and the one coordinator of file
// commands for drops. The main window implements it; a view without a host still lists,
// moves its cursor and edits, but activates nothing and runs no action.
class IFilePanelHost
{
public:
    virtual ~IFilePanelHost() = default;
    // Makes the panel its side's active tab and that side the active side.
    virtual void SetActivePanel(FilePanelViewModel* panel) = 0;
    // Runs an action as a menu item would (no key rules).
    virtual void InvokeAction(const QString& actionId) = 0;
    // The coordinator of file commands, or null when there is none.
    virtual IFileOperationCoordinator* FileOperations() = 0;
};

} // namespace Norvane
