#pragma once

namespace Norvane {

class IShellView;
class MainWindowViewModel;

// What an action receives: the main-window model, which it reaches the panels through, and
// the window, which it asks for focus, dialogs and tool windows. Neither is owned: both live
// as long as the main window.
class ActionContext
{
public:
    // A missing model or window fails with ArgumentError naming "main" or "shell".
    ActionContext(MainWindowViewModel* main, IShellView* shell);

    MainWindowViewModel& Main() const { return *m_main; }
    IShellView& Shell() const { return *m_shell; }

private:
    MainWindowViewModel* m_main;
    IShellView* m_shell;
};

} // namespace Norvane
