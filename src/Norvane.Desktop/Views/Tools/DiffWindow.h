#pragma once

#include "Norvane.Desktop/Views/ToolWindow.h"

#include <memory>

class QListView;
class QPushButton;

namespace Norvane {

class DiffViewModel;
class ToolRowDelegate;
class UnsavedCloseGuard;

// The non-modal comparison window: two files side by side in painted rows (line numbers,
// texts coloured by kind and side, a choice box on changed rows that a click, Space or
// Alt+Down opens), F7/F8 between changes, and saving the merged text over either file.
// Closing ends only the window: the model is handed on until its comparison or save has
// ended. Choices changed and not saved are asked about before the window closes.
class DiffWindow : public ToolWindow
{
    Q_OBJECT
public:
    DiffWindow(std::shared_ptr<DiffViewModel> model, QWidget* owner);
    ~DiffWindow() override;

    DiffViewModel* Model() const { return m_model.get(); }
    QListView* RowsList() const { return m_rows; }
    // Merge choices were changed since the rows were last loaded (a save reloads them).
    bool HasUnsavedChoices() const { return m_choicesChanged; }

    // Where the columns of a row lie, for a row whose left edge is at `left`.
    struct Columns
    {
        int LeftNumber, LeftText, Choice, RightNumber, RightText, TextWidth, Width;
    };
    Columns Layout(int left) const;
    // The choice cell of a row, in the list viewport's coordinates.
    QRect ChoiceCell(int row) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildTopBar();
    QWidget* BuildBottomBar();
    QWidget* BuildRowsArea();
    void MeasureLines();
    void PaintRow(QPainter* painter, const QRect& rect, int index);
    // The choice cell of the row painted in `row`.
    QRect ChoiceCell(const QRect& row) const;
    void OpenChoice(int row);

    std::shared_ptr<DiffViewModel> m_model;
    QListView* m_rows = nullptr;
    ToolRowDelegate* m_delegate = nullptr;
    QWidget* m_heading = nullptr;
    qsizetype m_longest = 0;
    // The advance of one character of the row font (monospaced), measured once.
    int m_advance = 8;
    bool m_choicesChanged = false;
    UnsavedCloseGuard* m_closeGuard = nullptr;
};

} // namespace Norvane
