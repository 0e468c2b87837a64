#pragma once

#include "Norvane.Desktop/Views/Tools/ToolDialog.h"

#include <memory>

class QListView;

namespace Norvane {

class SyncViewModel;

// The modal synchronisation window: the two folders, the options and buttons, a painted
// table (path, left, direction, right) whose direction cell opens a choice box on a click,
// or on Space or Alt+Down on the current row, and the status line. Closing ends only the window; the run goes on (the
// caller keeps the model until it has ended).
class SyncDialog : public ToolDialog
{
    Q_OBJECT
public:
    SyncDialog(std::shared_ptr<SyncViewModel> model, QWidget* owner);
    ~SyncDialog() override;

    SyncViewModel* Model() const { return m_model.get(); }
    QListView* RowsList() const { return m_rows; }
    // The direction cell of a row, in the list viewport's coordinates.
    QRect DirectionCell(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Columns
    {
        QRect Path, Left, Action, Right;
    };
    Columns Layout(const QRect& row) const;
    void OpenDirection(int row);

    std::shared_ptr<SyncViewModel> m_model;
    QListView* m_rows;
};

} // namespace Norvane
