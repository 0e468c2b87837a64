#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace Norvane {

class OperationItemViewModel;
class OperationQueueViewModel;

// A job's status in the width its row leaves: cut in the middle, where a long path stands,
// so the start and the reason at the end ("Permission denied") stay readable. The whole
// text is the tooltip.
class OperationStatusLabel final : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetStatus(const QString& status);
    QString Status() const { return m_status; }
    QString ShownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_status;
};

// The job rows of the main window: title, progress with status, pause or resume, cancel.
// Hidden while there are no jobs. Rows are rebuilt when the list changes (a handful of
// jobs) and updated in place when a row's progress changes.
// The keyboard reaches the list through the window's key for it: the list then holds the
// focus itself and marks one row as current; its buttons stay out of the focus chain, so a
// click on them leaves the focus where it was.
class OperationQueueView : public QWidget
{
    Q_OBJECT
public:
    explicit OperationQueueView(QWidget* parent = nullptr);

    void SetModel(OperationQueueViewModel* model);

    // Takes the keyboard focus, on the current row; false while no job is shown.
    bool FocusRows();
    // A key while the list holds the focus: Up, Down, Home, End, Page Up and Page Down walk
    // the rows, Space pauses or resumes, Delete cancels the job or closes an ended row,
    // Escape and Tab leave. True when the key was the list's; keys with Ctrl, Alt or Meta,
    // function keys and typed text are not.
    bool HandleKey(QKeyEvent* event);
    // The row the keys act on; -1 without rows.
    int CurrentRow() const;

signals:
    // The focus is to go back to the panels: Escape, Tab, or the list emptied under it.
    void LeaveRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Rebuild();
    void SetCurrent(int row);

    QPointer<OperationQueueViewModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QList<QWidget*> m_rows;
    int m_current = 0;
    // The job of the current row, so that a rebuild keeps the same job current.
    QPointer<OperationItemViewModel> m_currentItem;
};

} // namespace Norvane
