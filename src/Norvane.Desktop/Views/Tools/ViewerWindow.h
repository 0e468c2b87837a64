#pragma once

#include "Norvane.Desktop/Views/ToolWindow.h"

#include <functional>

class QPushButton;

namespace Norvane {

class ElidedLabel;
class VfsPath;
class ViewerBody;
class ViewerViewModel;

// The file viewer: text (wrapped or not), hex dump or image of a loaded viewer model, which
// the window takes over (it goes with the window). Escape and F3 close it from anywhere in it.
class ViewerWindow : public ToolWindow
{
    Q_OBJECT
public:
    ViewerWindow(ViewerViewModel* model, QWidget* owner);

    // What the log-filter button does with the viewed file's path; none: nothing.
    void SetOpenLogFilter(std::function<void(const VfsPath&)> open) { m_openLogFilter = std::move(open); }

    ViewerViewModel* DataContext() const { return m_model; }
    ViewerBody* Body() const { return m_body; }

private:
    void OpenLogFilter();

    ViewerViewModel* m_model;
    ViewerBody* m_body;
    ElidedLabel* m_status;
    std::function<void(const VfsPath&)> m_openLogFilter;
};

} // namespace Norvane
