#pragma once

#include "Norvane.Desktop/Views/Tools/ToolDialog.h"

#include <memory>

class QListView;

namespace Norvane {

class MultiRenameViewModel;

// The modal batch rename window: the rule's inputs on top, the live preview of old and new
// names (problem rows in the conflict style) and the status line with Apply, Undo and Close.
// Apply is the default button. Closing ends only the window: an application or undo still
// running goes on to its end.
class MultiRenameDialog : public ToolDialog
{
    Q_OBJECT
public:
    static constexpr QRgb Conflict = 0xFFE06C75;

    MultiRenameDialog(std::shared_ptr<MultiRenameViewModel> model, QWidget* owner);
    ~MultiRenameDialog() override;

    MultiRenameViewModel* Model() const { return m_model.get(); }
    QListView* PreviewList() const { return m_preview; }

private:
    QWidget* BuildInputs();

    std::shared_ptr<MultiRenameViewModel> m_model;
    QListView* m_preview;
};

} // namespace Norvane
