#pragma once

namespace Norvane {

class IActionTarget;
class IShellView;

// What an action receives: the main-window model's commands and active panel, and the
// window, which it asks for focus, dialogs and tool windows. Neither is owned: both live as
// long as the main window.
class ActionContext
{
public:
    // A missing model or window fails with ArgumentError naming "main" or "shell".
    ActionContext(IActionTarget* main, IShellView* shell);

    IActionTarget& Main() const { return *m_main; }
    IShellView& Shell() const { return *m_shell; }

private:
    IActionTarget* m_main;
    IShellView* m_shell;
};

} // namespace Norvane
