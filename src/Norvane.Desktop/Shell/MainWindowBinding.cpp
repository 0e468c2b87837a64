// The parts of the main window that follow its model: sides and tabs, the panel views, the
// job rows, the toolbar, the function keys, the command line and the saved session.
#include "Norvane.Desktop/Shell/MainWindow.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Services/TaskbarProgress.h"
#include "Norvane.Desktop/Shell/FolderWatcher.h"
#include "Norvane.Desktop/Shell/OperationQueueView.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"
#include "Norvane.Desktop/Shell/TaskbarMirror.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/FilePanelView.h"
#include "Norvane.Desktop/Views/FolderTreeControl.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace Norvane {

// The shared pointer the provider returns here dies with the statement, so the raw pointer stays
// valid only through the provider's own reference. The caller does not own the model and must not
// delete it.
MainWindowViewModel* MainWindow::ResolveModel(ServiceProvider& services)
{
    // The provider keeps the model for the life of the process.
    return services.GetRequiredService<MainWindowViewModel>().get();
}

void MainWindow::StartPanels(const std::optional<QString>& left, const std::optional<QString>& right)
{
    // With no model there is nothing to restore, yet the mark is still written, so the trace has
    // it on both paths.
    if (!m_model) {
        StartupTrace::Mark(QStringLiteral("panels loaded"));
        return;
    }
    // Marked however the restore ends, on a pool thread.
    m_model->InitializeAsync(left, right).then(ThreadPools::Disk(), [](QFuture<void>) {
        // The lambda takes the future itself, so a restore that ended in an exception still
        // reaches this line; with no parameter, Qt would skip it. It uses nothing of the window,
        // since it runs off the GUI thread.
        StartupTrace::Mark(QStringLiteral("panels loaded"));
    });
}

// Swaps the model in a fixed order: cut the old connections, store the new pointer, then bind.
// Many handlers read m_model when they fire, so a signal from the old model after the swap would
// act on the new one. Passing nullptr detaches the panels, their watchers and the job rows.
void MainWindow::SetDataContext(MainWindowViewModel* model)
{
    for (const auto& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_model = model;
    BindModel();
    BindQuickView();
}

PanelSideViewModel* MainWindow::Side(bool left) const
{
    if (!m_model)
        return nullptr;
    return left ? m_model->LeftSide() : m_model->RightSide();
}

FilePanelViewModel* MainWindow::ActivePanelModel() const
{
    return m_model ? m_model->ActivePanel() : nullptr;
}

// Without a model the left side counts as active, so callers get a definite answer even before
// binding.
bool MainWindow::IsLeftActive() const
{
    return !m_model || m_model->ActiveSide() == m_model->LeftSide();
}

// Connects first and then pushes the current values once, because the signals report only later
// changes. Expects SetDataContext to have dropped the previous connections; a second call without
// that would run the handlers twice.
void MainWindow::BindModel()
{
    // Stands before the null check so that the job rows let go of the old model too.
    m_queue->SetModel(m_model ? m_model->OperationQueue() : nullptr);
    if (!m_model) {
        m_leftPanelView->SetPanel(nullptr);
        m_rightPanelView->SetPanel(nullptr);
        m_leftWatcher->SetPanel(nullptr);
        m_rightWatcher->SetPanel(nullptr);
        return;
    }
    MainWindowViewModel* model = m_model;
    // Holds every connection made here, also those whose sender is a lasting widget or the theme
    // singleton. Lambdas cannot be disconnected by naming them, so the stored handle is the way to
    // cut them.
    auto& c = m_modelConnections;
    BindSide(true);
    BindSide(false);
    c << connect(model, &MainWindowViewModel::ActivePanelChanged, this, &MainWindow::SyncCommandLine);
    c << connect(model, &MainWindowViewModel::CommandTextChanged, this, [this] {
        // Setting the text moves the cursor to the end. Typing x in the middle of "abcd" gives the
        // model "abxcd", which the box already shows; the comparison leaves the cursor where the
        // user is typing.
        if (m_commandBox->text() != m_model->CommandText())
            m_commandBox->setText(m_model->CommandText());
    });
    // textEdited fires for the user's typing only, not for setText, so text coming from the model
    // is not sent back to it.
    c << connect(m_commandBox, &QLineEdit::textEdited, model, &MainWindowViewModel::SetCommandText);
    c << connect(
        model, &MainWindowViewModel::FunctionKeysChanged, this, [this] { ShowFunctionKeys(m_model->FunctionKeys()); });
    const auto showToolbar = [this] { ShowToolbar(m_model->ToolbarButtons()->Rows()); };
    c << connect(model->ToolbarButtons(), &QAbstractItemModel::modelReset, this, showToolbar);
    c << connect(model->ToolbarButtons(), &QAbstractItemModel::rowsInserted, this, showToolbar);
    c << connect(model->ToolbarButtons(), &QAbstractItemModel::rowsRemoved, this, showToolbar);
    c << connect(model, &MainWindowViewModel::IsRecordingMacroChanged, this,
        [this] { m_recordingMarker->setVisible(m_model->IsRecordingMacro()); });
    c << connect(model, &MainWindowViewModel::ShowFolderTreeChanged, this, &MainWindow::SyncFolderTree);
    c << connect(model, &MainWindowViewModel::CommandFailed, this,
        [this](const QString&, const QString& message) { ReportFailure(message); });
    c << connect(m_themeToggle, &QToolButton::clicked, model, [model] { model->ToggleThemeCommand()->Execute(); });
    auto* rows = model->OperationQueue()->Operations();
    // These two signals share one signature and so fit in one list; modelReset takes no arguments
    // and needs its own connect.
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        c << connect(rows, signal, this, &MainWindow::ResyncTaskbar);
    c << connect(rows, &QAbstractItemModel::modelReset, this, &MainWindow::ResyncTaskbar);
    c << connect(m_queue, &OperationQueueView::LeaveRequested, this, &MainWindow::FocusActivePanel);

    // The few colours set on widgets directly follow a change of theme.
    c << connect(&ThemeResources::Instance(), &ThemeResources::Changed, this, [this, showToolbar] {
        showToolbar();
        ShowFunctionKeys(m_model->FunctionKeys());
        SyncAllTabs();
    });
    // A tree built under an earlier model must be given the new one here; one not yet built gets
    // its model in SyncFolderTree.
    if (m_folderTreeControl)
        m_folderTreeControl->SetModel(model->FolderTree());
    m_commandBox->setText(model->CommandText());
    m_recordingMarker->setVisible(model->IsRecordingMacro());
    ShowFunctionKeys(model->FunctionKeys());
    showToolbar();
    SyncFolderTree();
    SyncCommandLine();
    ResyncTaskbar();
}

// Ties one side's tab bar and panel view to its model, then syncs both once. Needs a model, which
// BindModel has checked, since the side is used here without a null test.
void MainWindow::BindSide(bool left)
{
    PanelSideViewModel* side = Side(left);
    QTabBar* tabs = left ? m_leftTabs : m_rightTabs;
    auto& c = m_modelConnections;
    const auto sync = [this, left] {
        SyncTabs(left);
        ShowSidePanel(left);
    };
    c << connect(side, &PanelSideViewModel::ActiveTabChanged, this, sync);
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        c << connect(side->Tabs(), signal, this, sync);
    c << connect(side->Tabs(), &QAbstractItemModel::modelReset, this, sync);
    // Changed data affects only labels, tips and pin marks, so the panel view and its watcher are
    // left alone.
    c << connect(side->Tabs(), &QAbstractItemModel::dataChanged, this, [this, left] { SyncTabs(left); });
    tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    c << connect(tabs, &QTabBar::currentChanged, this, [this, left](int index) {
        PanelSideViewModel* s = Side(left);
        // The bar also emits this signal while SyncTabs rebuilds it, and with index -1 when it
        // becomes empty. Neither is a choice by the user, so neither may reach the model.
        if (m_syncingTabs || !s || index < 0 || index >= s->Count())
            return;
        // The tab must become the side's active one first, because ActivateSideFromTab reads it
        // back from the side.
        s->SetActiveTab(s->TabList().at(index));
        ActivateSideFromTab(left);
    });
    c << connect(tabs, &QTabBar::customContextMenuRequested, this,
        [this, left](const QPoint& position) { ShowTabMenu(left, position); });
    // Found by object name, so these two names must stay equal to those given to the buttons when
    // the sides are built.
    QPushButton* newTab
        = findChild<QPushButton*>(left ? QStringLiteral("LeftNewTabButton") : QStringLiteral("RightNewTabButton"));
    c << connect(newTab, &QPushButton::clicked, this, [this, left] { m_model->AddTabAsync(Side(left)); });
    SyncTabs(left);
    ShowSidePanel(left);
}

// Brings the bar in line with the model by position instead of clearing it. With 4 tabs shown and
// 2 in the model, indexes 3 and 2 are removed and 0 and 1 relabelled; with 1 shown and 3 in the
// model, 0 is relabelled and 1 and 2 are added.
void MainWindow::SyncTabs(bool left)
{
    PanelSideViewModel* side = Side(left);
    QTabBar* tabs = left ? m_leftTabs : m_rightTabs;
    if (!side)
        return;
    // Removing the current tab makes the bar pick another and emit currentChanged. The flag keeps
    // that from being written to the model as the user's choice, so it must stay set until after
    // setCurrentIndex below.
    m_syncingTabs = true;
    while (tabs->count() > side->Count())
        tabs->removeTab(tabs->count() - 1);
    for (int i = 0; i < side->Count(); ++i) {
        const FilePanelViewModel* panel = side->TabList().at(i);
        if (i >= tabs->count())
            tabs->addTab(QString());
        const QString title = panel->TabTitle();
        tabs->setTabText(i, panel->IsPinned() ? QStringLiteral("📌 ") + title : title);
        // The path is outside text: escaped, so a name with tags shows as written.
        const QString tip = panel->IsPinned()
            ? Tr("tab.pinned", "Pinned") + QLatin1Char('\n') + panel->CurrentPathText()
            : panel->CurrentPathText();
        tabs->setTabToolTip(i, PlainToolTip(tip));
        // A pinned tab is never closed, so it has no close button.
        auto* close = qobject_cast<QToolButton*>(tabs->tabButton(i, QTabBar::RightSide));
        // The button belongs to the tab position and is reused for whichever panel the position
        // shows later, so it is built once.
        if (!close) {
            close = new QToolButton(tabs);
            close->setObjectName(QStringLiteral("TabCloseButton"));
            close->setText(QStringLiteral("✕"));
            close->setFocusPolicy(Qt::NoFocus);
            close->setAutoRaise(true);
            close->setToolTip(Tr("tab.close", "Close tab"));
            // Not kept in m_modelConnections: it lives as long as the button and looks up the side
            // at click time, so it also holds after a change of model. The search by button finds
            // the position the button has at that moment.
            connect(close, &QToolButton::clicked, this, [this, left, tabs, close] {
                PanelSideViewModel* s = Side(left);
                for (int index = 0; s && index < tabs->count() && index < s->Count(); ++index) {
                    if (tabs->tabButton(index, QTabBar::RightSide) == close) {
                        m_model->CloseTab(s->TabList().at(index));
                        // Leaves at once, because closing a tab can change the very lists this
                        // loop walks.
                        return;
                    }
                }
            });
            tabs->setTabButton(i, QTabBar::RightSide, close);
        }
        const QString sheet = QStringLiteral(
            "QToolButton { border: none; background: transparent; padding: 0 4px; color: %1; font-size: 11px; }")
                                  .arg(ThemeResources::Instance().Color(QStringLiteral("Brush.Text.Secondary")).name());
        // Set again, a sheet re-polishes the button; titles change with every folder opened.
        if (close->styleSheet() != sheet)
            close->setStyleSheet(sheet);
        // Hidden rather than removed, so unpinning only has to show it again.
        close->setVisible(!panel->IsPinned());
    }
    tabs->setCurrentIndex(side->ActiveIndex());
    m_syncingTabs = false;
}

void MainWindow::SyncAllTabs()
{
    SyncTabs(true);
    SyncTabs(false);
}

// Points the side's view and folder watcher at its active tab; a side without one gets nullptr in
// both.
void MainWindow::ShowSidePanel(bool left)
{
    PanelSideViewModel* side = Side(left);
    FilePanelViewModel* panel = side ? side->ActiveTab() : nullptr;
    FilePanelView* view = left ? m_leftPanelView : m_rightPanelView;
    // This runs for each tab added or removed, often with the same active tab, so the view is
    // given a panel only when it differs.
    if (view->Panel() != panel)
        view->SetPanel(panel);
    (left ? m_leftWatcher : m_rightWatcher)->SetPanel(panel);
    // The title and pin mark of the shown tab follow the panel. A connection that stands
    // already gives no handle: only new ones are kept, or the list would grow per call.
    if (panel) {
        // Qt's unique connections work only with member functions, not lambdas, which is why the
        // slot is SyncAllTabs, although it refreshes both sides. Panels shown earlier stay
        // connected, so their tabs keep following title and pin changes.
        for (auto signal : { &FilePanelViewModel::TabTitleChanged, &FilePanelViewModel::IsPinnedChanged }) {
            if (auto c = connect(panel, signal, this, &MainWindow::SyncAllTabs, Qt::UniqueConnection))
                m_modelConnections << c;
        }
    }
}

void MainWindow::ActivateSideFromTab(bool left)
{
    // Until the window has opened, tab changes come from setting up or restoring and must not move
    // the active side or the focus.
    if (!m_opened || !m_model)
        return;
    if (FilePanelViewModel* panel = Side(left)->ActiveTab()) {
        m_model->SetActivePanel(panel);
        FocusActivePanel();
    }
}

void MainWindow::ShowTabMenu(bool left, const QPoint& position)
{
    QTabBar* tabs = left ? m_leftTabs : m_rightTabs;
    PanelSideViewModel* side = Side(left);
    const int index = tabs->tabAt(position);
    if (!side || index < 0 || index >= side->Count())
        return;
    // popup returns at once, so the panel may be gone by the time an entry is chosen; the guarded
    // pointer then reads as null and the entry does nothing.
    QPointer<FilePanelViewModel> panel = side->TabList().at(index);
    auto* menu = new QMenu(this);
    // The menu outlives this call, so it cannot sit on the stack; it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* pin = menu->addAction(panel->IsPinned() ? Tr("tab.unpin", "Unpin tab") : Tr("tab.pin", "Pin tab"));
    connect(pin, &QAction::triggered, this, [panel] {
        // Toggles the state found at the click, not the one the menu's text was built from.
        if (panel)
            panel->SetIsPinned(!panel->IsPinned());
    });
    // Keeps the rule of the tab's close button: a pinned tab has to be unpinned before it can be
    // closed.
    if (!panel->IsPinned()) {
        QAction* close = menu->addAction(Tr("action.panel.closeTab", "Close Tab"));
        connect(close, &QAction::triggered, this, [this, panel] {
            if (panel && m_model)
                m_model->CloseTab(panel);
        });
    }
    menu->popup(tabs->mapToGlobal(position));
}

void MainWindow::SyncFolderTree()
{
    // False without a model, so the code below may use m_model whenever this is true.
    const bool shown = m_model && m_model->ShowFolderTree();
    // Built the first time it is shown: most windows never show it.
    if (shown && !m_folderTreeControl) {
        QWidget* host = m_panels->parentWidget();
        m_folderTreeControl = new FolderTreeControl(host);
        m_folderTreeControl->setFixedWidth(220);
        m_folderTreeControl->SetModel(m_model->FolderTree());
        // The cast is unchecked: the widget holding the splitter must keep a box layout. Index 0
        // puts the tree ahead of the splitter.
        static_cast<QBoxLayout*>(host->layout())->insertWidget(0, m_folderTreeControl);
    }
    if (m_folderTreeControl)
        m_folderTreeControl->setVisible(shown);
}

// Shows the active panel's path, shortened to the label's maximum width, with the full path in the
// tip. It connects itself to each panel that becomes active; a signal from one no longer active
// merely shows the current panel's path again.
void MainWindow::SyncCommandLine()
{
    FilePanelViewModel* panel = ActivePanelModel();
    const QString path = panel ? panel->CurrentPathText() : QString();
    m_commandPath->setText(
        m_commandPath->fontMetrics().elidedText(path, Qt::ElideRight, m_commandPath->maximumWidth()));
    m_commandPath->setToolTip(PlainToolTip(path));
    if (panel) {
        if (auto c = connect(panel, &FilePanelViewModel::CurrentPathTextChanged, this, &MainWindow::SyncCommandLine,
                Qt::UniqueConnection))
            m_modelConnections << c;
    }
}

void MainWindow::MoveActiveCursor(int delta)
{
    if (FilePanelViewModel* panel = ActivePanelModel())
        panel->MoveCursor(delta);
}

// Goes through the model rather than the box, so the CommandTextChanged handler updates the box
// and the two stay equal.
void MainWindow::AppendCommandText(const QString& text)
{
    if (m_model)
        m_model->SetCommandText(m_model->CommandText() + text);
}

void MainWindow::SetFunctionKeyLayer(int layer)
{
    if (m_model)
        m_model->SetFunctionKeyLayer(layer);
}

void MainWindow::ExecuteCommandLine()
{
    if (!m_model)
        return;
    // An empty line has nothing to run: Enter then does what it does in the list, on the
    // row the user sees, and the focus goes back there.
    if (m_model->CommandText().trimmed().isEmpty()) {
        FocusActivePanel();
        InvokeAction(QStringLiteral("panel.enter"));
        return;
    }
    m_model->ExecuteCommandCommand()->Execute();
}

// Works in two steps: with "ls" typed, the first call clears the line and the second returns the
// focus to the panel. Spaces count as text here, unlike in ExecuteCommandLine, so they are cleared
// first.
void MainWindow::EscapeCommandLine()
{
    if (!m_model)
        return;
    if (!m_model->CommandText().isEmpty()) {
        m_model->SetCommandText(QString());
        return;
    }
    FocusActivePanel();
}

void MainWindow::SavePanelState()
{
    if (m_model)
        m_model->SaveSessionState();
}

void MainWindow::SetActivePanel(FilePanelViewModel* panel)
{
    // A null panel is ignored, so this call cannot leave the window without an active panel.
    if (m_model && panel)
        m_model->SetActivePanel(panel);
}

IFileOperationCoordinator* MainWindow::FileOperations()
{
    return m_model ? m_model->Coordinator() : nullptr;
}

void MainWindow::BeginPathEdit()
{
    if (m_model)
        ActiveView()->BeginPathEdit();
}

void MainWindow::BeginFilter()
{
    if (m_model)
        ActiveView()->BeginFilter();
}

void MainWindow::OpenDriveSelector(bool left)
{
    if (!m_model)
        return;
    // The side becomes active before its selector opens; a side with no active tab leaves the
    // active panel as it was.
    if (FilePanelViewModel* panel = Side(left)->ActiveTab())
        m_model->SetActivePanel(panel);
    (left ? m_leftPanelView : m_rightPanelView)->OpenDriveSelector();
}

void MainWindow::FocusJobList()
{
    // After the current input event, as for the panels; a palette that ran this has closed by
    // then and given the focus back to this window.
    QPointer<OperationQueueView> queue = m_queue;
    // Qt drops the call if the window is destroyed first; the guarded pointer covers the queue
    // view going before it.
    QTimer::singleShot(0, this, [queue] {
        if (queue)
            queue->FocusRows();
    });
}

// Drops and remakes all row connections whenever rows come or go, so no row is connected twice.
// They have their own list because they change with the rows, not with the model.
void MainWindow::ResyncTaskbar()
{
    for (const auto& connection : std::as_const(m_taskbarRows))
        disconnect(connection);
    m_taskbarRows.clear();
    if (m_model) {
        // A state change of a row (queued, running, paused, ended) shows in these too.
        for (OperationItemViewModel* row : m_model->OperationQueue()->Operations()->Rows()) {
            // Each signal leads to the same full recomputation, so it does not matter which
            // arrives first or how many one change sends.
            for (auto signal : { &OperationItemViewModel::FractionChanged, &OperationItemViewModel::IsFaultedChanged,
                     &OperationItemViewModel::IsRunningChanged, &OperationItemViewModel::IsPausedChanged,
                     &OperationItemViewModel::StatusChanged })
                m_taskbarRows << connect(row, signal, this, &MainWindow::UpdateTaskbar);
        }
    }
    UpdateTaskbar();
}

void MainWindow::UpdateTaskbar()
{
    // Nothing is sent before FinishStartup has done its work, nor once the window has closed.
    if (!m_startupFinished || m_closed)
        return;
    const TaskbarFigure figure = TaskbarFigure::Of(
        m_model ? m_model->OperationQueue()->Operations()->Rows() : QList<OperationItemViewModel*> {});
    // Rows signal often, so a figure equal to the last one sent goes no further.
    if (figure == m_taskbarFigure)
        return;
    m_taskbarFigure = figure;
    // Only the normal state carries a fraction, so it goes out through SetProgress alone; the
    // others are sent as a bare state.
    if (figure.State == TaskbarProgressState::Normal)
        m_taskbar->SetProgress(winId(), figure.Fraction);
    else
        m_taskbar->SetState(winId(), figure.State);
}

} // namespace Norvane
