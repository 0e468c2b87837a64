#pragma once

#include "Norvane.Desktop/Views/ToolWindow.h"

#include <QFuture>

class QAbstractItemView;
class QTableView;
class QPlainTextEdit;
class QPushButton;

namespace Norvane {

class LogFilterViewModel;
class LogLineDelegate;
class ThrottledRowsAdapter;

// The log filter over one LogFilterViewModel (which goes with the window: its destructor
// stops a running filter without waiting for it, so the window closes at once). Ctrl+Enter
// in the pattern box runs the filter; Enter starts another pattern line. The export writes
// the shown lines to a picked file through a temporary file, off the UI thread.
class LogFilterWindow : public ToolWindow
{
    Q_OBJECT
public:
    LogFilterWindow(LogFilterViewModel* model, QWidget* owner);

    LogFilterViewModel* DataContext() const { return m_model; }
    QPlainTextEdit* PatternBox() const { return m_pattern; }
    QAbstractItemView* ResultsList() const;
    ThrottledRowsAdapter* ShownRows() const { return m_rows; }
    // The export in flight, or a finished future (tests wait on it).
    QFuture<void> LastExport() const { return m_export; }
    void Export();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildOptions();
    QWidget* BuildStatusRow();
    QFuture<void> ExportTo(const QString& path);
    void NoteLongest(qsizetype characters);
    void FitColumn();

    LogFilterViewModel* m_model;
    QPlainTextEdit* m_pattern;
    QPushButton* m_filterButton;
    QTableView* m_results;
    ThrottledRowsAdapter* m_rows;
    LogLineDelegate* m_delegate;
    QFuture<void> m_export;
};

} // namespace Norvane
