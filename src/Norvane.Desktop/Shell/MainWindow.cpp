#include "Norvane.Desktop/Shell/MainWindow.h"

#include "Norvane.App/Actions/ActionInvoker.h"
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/FunctionKeyItem.h"
#include "Norvane.App/Actions/MenuBar.h"
#include "Norvane.App/Input/DefaultKeymap.h"
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/ToolbarButtonViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Services/TaskbarProgress.h"
#include "Norvane.Desktop/Shell/FolderWatcher.h"
#include "Norvane.Desktop/Shell/FunctionKeyButton.h"
#include "Norvane.Desktop/Shell/KeyRouter.h"
#include "Norvane.Desktop/Shell/OperationQueueView.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/ButtonEnterKey.h"
#include "Norvane.Desktop/Views/FilePanelView.h"
#include "Norvane.Desktop/Views/GlyphFont.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace Norvane {

namespace {

constexpr int StartWidth = 1100;
constexpr int StartHeight = 680;
constexpr int MinimumWidth = 760;
constexpr int MinimumHeight = 440;
// How long a quit waits for the cancelled jobs to end.
constexpr int JobsEndBoundMs = 15000;

// A strip of the window in the panel colour with a line towards the panels.
QWidget* Strip(const QString& name, QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(name);
    strip->setProperty("themeRole", QStringLiteral("panel"));
    strip->setAttribute(Qt::WA_StyledBackground);
    return strip;
}

// Buttons never take the keyboard focus from the panels.
template <typename Button> Button* PlainButton(const QString& name, QWidget* parent)
{
    auto* button = new Button(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    if constexpr (std::is_same_v<Button, QPushButton>)
        button->setAutoDefault(false);
    return button;
}

// A sheet set again re-polishes every child; the same one is left alone.
void SetSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_taskbar(std::make_unique<TaskbarProgress>())
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Norvane Varnock"));
    resize(StartWidth, StartHeight);
    setMinimumSize(MinimumWidth, MinimumHeight);
    BuildLayout();

    m_actions = Resolve<IActionRegistry>();
    if (!m_actions)
        m_actions = std::make_shared<ActionRegistry>(QList<ActionDefinition> {});
    m_keymap = Resolve<Keymap>();
    if (!m_keymap)
        m_keymap = std::make_shared<Keymap>(DefaultKeymap::Build({}));
    m_macros = Resolve<IMacroService>();
    m_localization = Resolve<ILocalizationService>();

    m_invoker = std::make_unique<ActionInvoker>(
        m_actions, m_macros, this, [this](const QString& message) { ReportFailure(message); });
    CreateKeyRouting();
    if (m_localization) {
        // Raised on the thread that switched the language; the menu is rebuilt on ours.
        m_languageChanged = m_localization->LanguageChanged().Subscribe([this] {
            QMetaObject::invokeMethod(
                this, [this] { BuildMenu(); }, Qt::QueuedConnection);
        });
    }
    BuildMenu();
    m_leftWatcher = new FolderWatcher(this);
    m_rightWatcher = new FolderWatcher(this);
}

MainWindow::~MainWindow()
{
    // The key filter sees the events of the window's own teardown; it goes first.
    delete m_keyRouter;
    m_keyRouter = nullptr;
    m_languageChanged.Reset();
    for (const auto& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    // Watches of running actions end here, before the widgets they might report to.
    m_invoker.reset();
}

void MainWindow::LogResolveFailure(const std::exception& error)
{
    qWarning("A service could not be created: %s", error.what());
}

QString MainWindow::Tr(const char* key, const char* fallback) const
{
    return Norvane::Tr(m_localization.get(), QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// ---- layout ----

void MainWindow::BuildLayout()
{
    setMenuWidget(BuildTopBar());
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Content"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = Strip(QStringLiteral("Toolbar"), central);
    auto* toolbarRow = new QHBoxLayout(m_toolbar);
    toolbarRow->setContentsMargins(8, 4, 8, 4);
    toolbarRow->setSpacing(2);
    toolbarRow->addStretch(1);
    m_recordingMarker = new QLabel(QStringLiteral("● REC"), m_toolbar);
    m_recordingMarker->setObjectName(QStringLiteral("RecordingMarker"));
    m_recordingMarker->setStyleSheet(QStringLiteral(
        "background-color: #C0392B; color: #FFFFFF; border-radius: 3px; padding: 1px 6px; font-weight: 600;"));
    m_recordingMarker->setVisible(false);
    toolbarRow->addWidget(m_recordingMarker);
    column->addWidget(m_toolbar);

    auto* panelsHost = new QWidget(central);
    auto* panelsRow = new QHBoxLayout(panelsHost);
    panelsRow->setContentsMargins(8, 8, 8, 8);
    // The folder tree, when shown, stands before the splitter with a fixed gap: inside the
    // splitter its fixed width would leave the rest of its slot as an empty strip.
    panelsRow->setSpacing(6);
    m_panels = new QSplitter(Qt::Horizontal, panelsHost);
    m_panels->setObjectName(QStringLiteral("PanelSplitter"));
    m_panels->setChildrenCollapsible(false);
    m_panels->setHandleWidth(6);
    m_panels->addWidget(BuildSide(true));
    m_panels->addWidget(BuildSide(false));
    m_panels->setStretchFactor(0, 1);
    m_panels->setStretchFactor(1, 1);
    panelsRow->addWidget(m_panels);
    column->addWidget(panelsHost, 1);

    m_queue = new OperationQueueView(central);
    column->addWidget(m_queue);
    column->addWidget(BuildCommandLine());

    m_functionKeys = Strip(QStringLiteral("FunctionKeyBar"), central);
    auto* keysRow = new QHBoxLayout(m_functionKeys);
    keysRow->setContentsMargins(4, 4, 4, 4);
    keysRow->setSpacing(4);
    column->addWidget(m_functionKeys);
    setCentralWidget(central);
}

QWidget* MainWindow::BuildTopBar()
{
    QWidget* bar = Strip(QStringLiteral("TopBar"), this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_topMenu = new QMenuBar(bar);
    m_topMenu->setObjectName(QStringLiteral("TopMenu"));
    m_topMenu->setNativeMenuBar(false);
    row->addWidget(m_topMenu, 1);
    m_themeToggle = PlainButton<QToolButton>(QStringLiteral("ThemeToggleButton"), bar);
    m_themeToggle->setText(QStringLiteral("👁"));
    m_themeToggle->setAutoRaise(true);
    m_themeToggle->setFont(GlyphFont::Get(m_themeToggle->font(), 17));
    m_themeToggle->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0 14px; }"));
    TrBinding::Bind(m_themeToggle, "toolTip", QStringLiteral("app.toggleTheme"));
    row->addWidget(m_themeToggle);
    return bar;
}

QWidget* MainWindow::BuildSide(bool left)
{
    auto* side = new QWidget(m_panels);
    side->setObjectName(left ? QStringLiteral("LeftSide") : QStringLiteral("RightSide"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setSpacing(4);
    auto* tabs = new QTabBar(side);
    tabs->setObjectName(left ? QStringLiteral("LeftTabs") : QStringLiteral("RightTabs"));
    tabs->setFocusPolicy(Qt::NoFocus);
    tabs->setExpanding(false);
    tabs->setDrawBase(false);
    tabs->setUsesScrollButtons(true);
    tabs->setElideMode(Qt::ElideRight);
    tabsRow->addWidget(tabs, 1);
    auto* newTab = PlainButton<QPushButton>(
        left ? QStringLiteral("LeftNewTabButton") : QStringLiteral("RightNewTabButton"), side);
    newTab->setText(QStringLiteral("+"));
    newTab->setStyleSheet(QStringLiteral("QPushButton { min-width: 0; padding: 2px 8px; }"));
    TrBinding::Bind(newTab, "toolTip", QStringLiteral("tab.new"));
    tabsRow->addWidget(newTab);
    column->addLayout(tabsRow);

    auto* view = new FilePanelView(side);
    view->setObjectName(left ? QStringLiteral("LeftPanelView") : QStringLiteral("RightPanelView"));
    view->SetHost(this);
    column->addWidget(view, 1);
    (left ? m_leftTabs : m_rightTabs) = tabs;
    (left ? m_leftPanelView : m_rightPanelView) = view;
    return side;
}

QWidget* MainWindow::BuildCommandLine()
{
    QWidget* strip = Strip(QStringLiteral("CommandLine"), centralWidget() ? centralWidget() : this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 4, 8, 4);
    m_commandPath = new QLabel(strip);
    m_commandPath->setObjectName(QStringLiteral("CommandPath"));
    m_commandPath->setProperty("themeRole", QStringLiteral("secondary"));
    m_commandPath->setMaximumWidth(280);
    m_commandPath->setTextFormat(Qt::PlainText);
    row->addWidget(m_commandPath);
    m_commandBox = new QLineEdit(strip);
    m_commandBox->setObjectName(QStringLiteral("CommandBox"));
    TrBinding::Bind(m_commandBox, "placeholderText", QStringLiteral("panel.commandHint"));
    connect(m_commandBox, &QLineEdit::returnPressed, this, &MainWindow::ExecuteCommandLine);
    row->addWidget(m_commandBox, 1);
    return strip;
}

// ---- menu ----

void MainWindow::BuildMenu()
{
    m_topMenu->clear();
    const QList<MenuSection> sections = MenuBar::Build(m_actions.get(), m_keymap.get(), m_localization.get());
    // The bar shows the titles; the entries wait for the first frame, or for the first menu
    // opened before it.
    QList<QPointer<QMenu>> menus;
    for (const MenuSection& section : sections) {
        QMenu* menu = m_topMenu->addMenu(section.Title);
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::FillMenus);
        menus.append(menu);
    }
    m_fillMenus = [this, menus, sections] {
        for (qsizetype i = 0; i < menus.size(); ++i) {
            if (!menus[i])
                continue;
            for (const MenuEntry& entry : sections[i].Entries) {
                // The gesture is shown as text only: keys reach actions through the key router,
                // never through a shortcut of the menu.
                QString label = entry.Label;
                if (entry.Gesture && !entry.Gesture->isEmpty()) {
                    const QKeySequence gesture = QKeySequence::fromString(*entry.Gesture, QKeySequence::PortableText);
                    if (!gesture.isEmpty() && gesture.count() == 1)
                        label += QLatin1Char('\t') + gesture.toString(QKeySequence::NativeText);
                }
                QAction* item = menus[i]->addAction(label);
                item->setData(entry.ActionId);
                const QString id = entry.ActionId;
                connect(item, &QAction::triggered, this, [this, id] { InvokeAction(id); });
            }
        }
    };
    if (m_startupFinished)
        FillMenus();
}

void MainWindow::FillMenus()
{
    if (const auto fill = std::exchange(m_fillMenus, {}))
        fill();
}

// ---- toolbar and function keys ----

void MainWindow::ShowToolbar(const QList<ToolbarButtonViewModel>& buttons)
{
    // One sheet on the strip rather than one per button: each sheet is parsed and matched
    // on its own, and a full toolbar has many buttons.
    const ThemeResources& theme = ThemeResources::Instance();
    SetSheet(m_toolbar,
        QStringLiteral("QWidget#ToolbarSeparator { background-color: %1; }"
                       "QToolButton#ToolbarButton { border: none; background: transparent; padding: 3px 6px; }"
                       "QToolButton#ToolbarButton:hover { background: %2; }")
            .arg(theme.Color(QStringLiteral("Brush.Border.Panel")).name(),
                theme.Color(QStringLiteral("Brush.Selection")).name(QColor::HexArgb)));
    auto* row = static_cast<QHBoxLayout*>(m_toolbar->layout());
    // Everything before the stretch and the recording marker is the previous toolbar.
    while (row->count() > 2) {
        QLayoutItem* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const ToolbarButtonViewModel& button : buttons) {
        if (button.IsSeparator()) {
            auto* line = new QWidget(m_toolbar);
            line->setObjectName(QStringLiteral("ToolbarSeparator"));
            line->setFixedWidth(1);
            row->insertWidget(index++, line);
            continue;
        }
        auto* tool = PlainButton<QToolButton>(QStringLiteral("ToolbarButton"), m_toolbar);
        tool->setText(button.Glyph.isEmpty() ? button.Label : button.Glyph);
        tool->setToolTip(PlainToolTip(button.Label));
        tool->setAutoRaise(true);
        tool->setFont(GlyphFont::Get(tool->font(), 16));
        const ToolbarButtonViewModel copy = button;
        connect(tool, &QToolButton::clicked, this, [this, copy] {
            if (copy.IsCommand())
                LaunchToolbarCommand(copy.Command, copy.Arguments);
            else
                InvokeAction(copy.ActionId);
        });
        row->insertWidget(index++, tool);
    }
}

void MainWindow::ShowFunctionKeys(const QList<FunctionKeyItem>& keys)
{
    QLayout* row = m_functionKeys->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const FunctionKeyItem& key : keys) {
        auto* button = new FunctionKeyButton(key.Key, key.Caption, m_functionKeys);
        button->setObjectName(QStringLiteral("FunctionKey") + key.Key);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setEnabled(key.IsEnabled);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString id = key.ActionId;
        connect(button, &QPushButton::clicked, this, [this, id] { InvokeAction(id); });
        row->addWidget(button);
    }
}

// ---- keys and actions ----

void MainWindow::CreateKeyRouting()
{
    KeyRouter::Hooks hooks;
    hooks.Dispatch = [this](const QString& id, HotkeyModifiers modifiers, bool sourceIsButton) {
        return DispatchKey(id, modifiers, sourceIsButton);
    };
    hooks.IsReady = [this] { return m_model != nullptr; };
    hooks.MoveCursor = [this](int delta) { MoveActiveCursor(delta); };
    hooks.AppendCommandText = [this](const QString& text) { AppendCommandText(text); };
    hooks.EscapeCommandLine = [this] { EscapeCommandLine(); };
    hooks.SetFunctionKeyLayer = [this](int layer) { SetFunctionKeyLayer(layer); };
    // An open drive list of either side takes its keys first.
    hooks.HandleDriveKey = [this](QKeyEvent* event) {
        return m_leftPanelView->HandleDriveKey(event) || m_rightPanelView->HandleDriveKey(event);
    };
    hooks.HandleJobListKey = [this](QKeyEvent* event) { return m_queue->HandleKey(event); };
    hooks.KeysTaker = [this]() -> QWidget* {
        return m_paletteSearch && m_paletteSearch->window()->isVisible() ? m_paletteSearch.data() : nullptr;
    };
    m_keyRouter = new KeyRouter(this, m_keymap, std::move(hooks), this);
    m_keyRouter->SetCommandBox(m_commandBox);
    m_keyRouter->SetMenuBar(m_topMenu);
    // Installed after the router, so it sees Enter first: a focused button takes it.
    new ButtonEnterKey(this);
}

KeyDispatchResult MainWindow::DispatchKey(const QString& actionId, HotkeyModifiers modifiers, bool sourceIsButton)
{
    ClearPanelError();
    return m_invoker->DispatchKey(actionId, m_model, modifiers, sourceIsButton);
}

void MainWindow::InvokeAction(const QString& actionId)
{
    if (!m_model)
        return;
    ClearPanelError();
    m_invoker->Invoke(actionId, m_model);
}

void MainWindow::ClearPanelError()
{
    // An earlier command's failure must not stand beside the next command, which may end
    // without a word (a rename the user answered with "keep").
    if (FilePanelViewModel* panel = ActivePanelModel())
        panel->SetErrorText(std::nullopt);
}

void MainWindow::ReportFailure(const QString& message)
{
    const auto dialogs = Resolve<IDialogService>();
    if (!dialogs) {
        qWarning("An action failed: %s", qUtf8Printable(message));
        return;
    }
    // The notice is not waited for; its own failure has nowhere further to go.
    dialogs->ShowErrorAsync(Tr("common.error", "Error"), message);
}

void MainWindow::LaunchToolbarCommand(const QString& command, const QString& arguments)
{
    const QString program = command.trimmed();
    try {
        if (program.isEmpty())
            throw IoError(QStringLiteral("The toolbar button has no command."));
        // A program by path or on PATH runs with its own arguments; anything else (a
        // document, a folder, a web address) goes to the desktop's opener.
        const QFileInfo file(program);
        const QString executable = file.isAbsolute() || program.contains(QLatin1Char('/'))
            ? (file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString())
            : QStandardPaths::findExecutable(program);
        if (!executable.isEmpty())
            Platform::StartDetached(executable, QProcess::splitCommand(arguments), QString());
        else
            Platform::StartDetached(QStringLiteral("xdg-open"), { program }, QString());
    } catch (const NorvaneError& error) {
        ReportFailure(error.Message());
    }
}

QString MainWindow::DescribeCategory(int category)
{
    static const char* const names[]
        = { "Panel", "Navigation", "Selection", "File", "Tools", "Bookmarks", "View", "Help" };
    if (category >= 0 && category < static_cast<int>(std::size(names)))
        return QString::fromLatin1(names[category]);
    return QString::number(category);
}

// ---- shell operations ----

void MainWindow::FocusActivePanel()
{
    if (!m_model)
        return;
    // After the current input event, so the key that asked does not land in the new place.
    QPointer<FilePanelView> view = ActiveView();
    QTimer::singleShot(0, this, [view] {
        if (view)
            view->FocusList();
    });
}

FilePanelView* MainWindow::ActiveView() const
{
    return IsLeftActive() ? m_leftPanelView : m_rightPanelView;
}

// ---- opening, painting, closing ----

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // Elevated copies that a crash or a kill left behind hold protected contents; they go
    // now, except those kept for the user and those another running instance uses.
    RunAsync(ThreadPools::Disk(), [] { TemporaryCopies::SweepElevatedCopies(); });
    m_leftPanelView->FocusList();
    StartupTrace::Mark(QStringLiteral("window opened"));
    // A window that is never painted (started minimised) still gets what follows the frame.
    QTimer::singleShot(1000, this, &MainWindow::FinishStartup);
    emit Opened();
}

void MainWindow::FinishStartup()
{
    if (m_startupFinished)
        return;
    m_startupFinished = true;
    FillMenus();
    // The drawn icon loads the vector image plugin, which the frame does not need.
    setWindowIcon(QIcon(QStringLiteral(":/Assets/varnock.svg")));
    // The first announcement connects to the session bus.
    ResyncTaskbar();
}

bool MainWindow::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    // The first paint is done; the mark waits until the frame has been handed over.
    if (event->type() == QEvent::UpdateRequest && m_opened && !m_firstFrameMarked) {
        m_firstFrameMarked = true;
        QTimer::singleShot(0, this, [this] {
            StartupTrace::Mark(QStringLiteral("first frame rendered"));
            FinishStartup();
        });
    }
    return result;
}

bool MainWindow::WantsExitQuestion() const
{
    const auto settings = Resolve<IConfigService>();
    return settings && settings->Current().ConfirmExit() && Resolve<IDialogService>();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // Running jobs are asked about before anything else; a yes also answers the exit question.
    if (m_jobsEnding) {
        event->ignore();
        return;
    }
    if (!m_jobsCancelConfirmed) {
        if (const qsizetype running = UnfinishedJobs().size(); running > 0) {
            event->ignore();
            if (!m_exitQuestionOpen)
                AskJobsQuestion(static_cast<int>(running));
            return;
        }
    }
    if (!m_exitConfirmed && WantsExitQuestion()) {
        event->ignore();
        // A second close while the question is open asks nothing more.
        if (!m_exitQuestionOpen)
            AskExitQuestion();
        return;
    }
    // An editor with unsaved changes asks; discarding closes the program with it, keeping
    // the edits keeps both.
    m_quitPending = true;
    if (!CloseToolWindows()) {
        event->ignore();
        return;
    }
    // A changed elevated copy is being written back (with its prompt and any notice): the
    // program goes when that has ended, never before.
    if (m_pendingWriteBacks > 0) {
        event->ignore();
        return;
    }
    m_quitPending = false;
    event->accept();
    OnClosed();
}

void MainWindow::AskExitQuestion()
{
    AskBeforeQuitting(
        [](IDialogService& dialogs) {
            return dialogs.ConfirmAsync(QStringLiteral("Exit"), QStringLiteral("Quit Norvane Varnock?"));
        },
        [this] {
            m_exitConfirmed = true;
            close();
        },
        "The exit question could not be asked: %s");
}

QList<std::shared_ptr<IFileOperation>> MainWindow::UnfinishedJobs() const
{
    QList<std::shared_ptr<IFileOperation>> unfinished;
    if (const auto queue = Resolve<IOperationQueue>()) {
        for (const auto& job : queue->Operations())
            if (!IsFinished(job->State()))
                unfinished.append(job);
    }
    return unfinished;
}

void MainWindow::AskJobsQuestion(int count)
{
    if (!Resolve<IDialogService>()) {
        CancelJobsAndQuit();
        return;
    }
    AskBeforeQuitting(
        [this, count](IDialogService& dialogs) {
            // Yes drops work the user started: Enter answers no.
            return dialogs.ConfirmRiskyAsync(Tr("app.quitJobs.title", "Exit"),
                TrFormat(m_localization, QStringLiteral("app.quitJobs"),
                    QStringLiteral("{0} jobs are still running. Cancel them and quit?"), count));
        },
        [this] { CancelJobsAndQuit(); }, "The question about the running jobs could not be asked: %s");
}

// One question at a time; a question that fails to be asked or answered keeps the window (and
// its jobs).
void MainWindow::AskBeforeQuitting(
    const std::function<QFuture<bool>(IDialogService&)>& ask, const std::function<void()>& onYes, const char* failure)
{
    const auto dialogs = Resolve<IDialogService>();
    if (!dialogs)
        return;
    m_exitQuestionOpen = true;
    QFuture<bool> answer;
    try {
        answer = ask(*dialogs);
    } catch (const std::exception& e) {
        m_exitQuestionOpen = false;
        qWarning(failure, e.what());
        return;
    }
    ThenOn(this, answer, [this, onYes](QFuture<bool> done) {
        m_exitQuestionOpen = false;
        bool yes = false;
        try {
            yes = done.result();
        } catch (const std::exception&) {
        }
        if (yes)
            onYes();
    });
}

// The window closes only after the cancelled jobs have ended, so that none is still writing
// (or leaves a partial target) while the program tears its services down. The UI thread never
// waits for them: the end of the last one closes the window. A job that does not end within
// the bound is left to the queue's own disposal.
void MainWindow::CancelJobsAndQuit()
{
    m_jobsCancelConfirmed = true;
    m_exitConfirmed = true;
    const auto queue = Resolve<IOperationQueue>();
    const QList<std::shared_ptr<IFileOperation>> jobs = UnfinishedJobs();
    if (!queue || jobs.isEmpty()) {
        close();
        return;
    }
    m_jobsEnding = true;
    struct Ending
    {
        QList<std::shared_ptr<IFileOperation>> Jobs;
        QPromise<void> Promise;
        std::atomic<bool> Ended { false };
        void Check()
        {
            if (std::all_of(Jobs.begin(), Jobs.end(), [](const auto& job) { return IsFinished(job->State()); })
                && !Ended.exchange(true))
                Promise.finish();
        }
    };
    auto ending = std::make_shared<Ending>();
    ending->Jobs = jobs;
    ending->Promise.start();
    // The queue tells of every step of the running job and of each job's end, on its thread.
    m_jobsChanged = queue->Changed().Subscribe([ending](IOperationQueue&) { ending->Check(); });
    for (const auto& job : jobs)
        job->Cancel();
    ending->Check();
    ThenOn(this, ending->Promise.future(), [this] { FinishJobsEnding(); });
    QTimer::singleShot(JobsEndBoundMs, this, [this] {
        if (m_jobsEnding)
            qWarning("A cancelled job has not ended yet; the program closes without waiting for it.");
        FinishJobsEnding();
    });
}

void MainWindow::FinishJobsEnding()
{
    if (!m_jobsEnding)
        return;
    m_jobsEnding = false;
    m_jobsChanged.Reset();
    close();
}

void MainWindow::OnClosed()
{
    m_closed = true;
    m_languageChanged.Reset();
    m_taskbar->Dispose();
    m_leftWatcher->SetPanel(nullptr);
    m_rightWatcher->SetPanel(nullptr);
    SavePanelState();
    emit SessionSaved();
}

} // namespace Norvane
