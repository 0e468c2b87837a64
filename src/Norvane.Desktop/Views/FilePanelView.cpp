/*
 * Draws one file panel as bars stacked around a list and keeps it in step with a
 * FilePanelViewModel that can be swapped or destroyed while the view lives. The constructor builds
 * the widgets once, with no panel, and their handlers look m_panel up when they fire. SetPanel
 * runs Unbind, stores the new pointer, then runs Bind, which hands the panel's models to the list
 * and drive box and collects the connections in m_bindings. From then on the panel's signals drive
 * the Update and Sync methods, while typing and clicks go to the panel. m_syncingCursor and
 * m_editorRow keep list and panel from answering each other.
 */
#include "Norvane.Desktop/Views/FilePanelView.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/ColumnState.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Desktop/Converters/EnumEqualsConverter.h"
#include "Norvane.Desktop/Converters/SortGlyphConverter.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/FilePanelHost.h"
#include "Norvane.Desktop/Views/FilePanelWidgets.h"
#include "Norvane.Desktop/Views/FileRowDelegate.h"
#include "Norvane.Desktop/Views/ThumbnailCache.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace Norvane {

namespace {

// Used twice: as the layout's margin, so that no child covers the frame, and as the pen width in
// paintEvent.
constexpr int BorderWidth = 2;
constexpr int CornerRadius = 6;
// The list's own inner padding; rows start this far inside it.
constexpr int ListPadding = 2;
constexpr int DriveBoxWidth = 110;
constexpr int DriveBoxMinimum = 56;
// Room for the last segment of a path of ordinary length.
constexpr int PathMinimum = 80;

// Ties a header's text key to its column number. In the table below each entry's position equals
// its Column, and BuildHeaderBar, UpdateHeaders and the column menu index by that position, so the
// order must stay.
struct ColumnInfo
{
    const char* Key;
    // Goes to Sort on a click. 0 is the name column, which takes the spare width and has no entry
    // in the column menu.
    int Column;
};

// Left to right as the panel shows them.
constexpr std::array<ColumnInfo, 7> Columns { { { "col.name", 0 }, { "col.size", 1 }, { "col.modified", 2 },
    { "col.type", 3 }, { "col.created", 4 }, { "col.attributes", 5 }, { "col.comment", 6 } } };

// One line of the context menu. An entry whose Key is null is a separator, and its other two
// fields are not read.
struct ContextItem
{
    const char* Key;
    // Shown as it stands and never bound as a shortcut; an empty text leaves the shortcut column
    // blank.
    const char* Gesture;
    // The id kept in the menu action's data and handed to the host when the item is triggered.
    const char* Action;
};

// The gesture texts are fixed: they describe the default keys, not the user's bindings.
constexpr std::array<ContextItem, 11> ContextItems { { { "ctx.open", "", "panel.enter" }, { nullptr, nullptr, nullptr },
    { "action.file.copy", "F5", "file.copy" }, { "action.file.move", "F6", "file.move" },
    { "action.file.makeDirectory", "F7", "file.makeDirectory" }, { "action.file.delete", "F8", "file.delete" },
    { "action.file.deletePermanently", "Shift+F8", "file.deletePermanently" }, { nullptr, nullptr, nullptr },
    { "action.bookmark.addCurrent", "Ctrl+Shift+D", "bookmark.addCurrent" },
    { "action.file.editComment", "Ctrl+Z", "file.editComment" },
    { "action.file.properties", "Alt+Enter", "file.properties" } } };

// A menu text that follows the language, with a fixed gesture text in the shortcut column.
void BindMenuText(QAction* action, const QString& key, const QString& gesture)
{
    // Everything is captured by value because the copy stored in the connection below outlives
    // this call. QMenu shows what follows a tab in the shortcut column, so "Copy" with "F5"
    // becomes "Copy\tF5".
    const auto apply = [action, gesture](const QString& text) {
        action->setText(gesture.isEmpty() ? text : text + QLatin1Char('\t') + gesture);
    };
    LocalizationProxy* proxy = LocalizationProxy::Instance();
    // Without a proxy the raw key becomes the text, and nothing is connected that would change it
    // later.
    if (!proxy) {
        apply(key);
        return;
    }
    apply(proxy->Text(key));
    // The action is the context object, so the connection ends with it and the lambda never
    // touches a deleted action.
    QObject::connect(proxy, &LocalizationProxy::TextsChanged, action, [apply, proxy, key] { apply(proxy->Text(key)); });
}

} // namespace

// Out of line: the header only forward-declares the model, and moc compiles the header alone.
FilePanelViewModel* FilePanelView::Panel() const
{
    return m_panel;
}

// The order matters. ApplyTheme and BuildHeaderBar run while there is no list yet, so the code
// they call checks m_list for null. UpdateFromPanel comes last because it touches the widgets of
// all the bars, the list and the delegate.
FilePanelView::FilePanelView(QWidget* parent)
    : QWidget(parent)
{
    // Before any child exists: each child is then polished once, when first shown, instead
    // of once more for a sheet that arrives after it.
    ApplyTheme();
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    layout->setSpacing(0);
    layout->addWidget(BuildTopBar());
    layout->addWidget(BuildErrorBar());
    layout->addWidget(BuildFilterBar());
    layout->addWidget(BuildHeaderBar());
    BuildFileList();
    // The only row with a stretch factor: the list takes the spare height and the bars keep their
    // own.
    layout->addWidget(m_list, 1);
    m_statusBar = new QFrame(this);
    m_statusBar->setProperty("panelPart", QStringLiteral("status"));
    auto* statusLayout = new QHBoxLayout(m_statusBar);
    statusLayout->setContentsMargins(8, 4, 8, 4);
    m_status = new FilePanelElidedLabel(m_statusBar);
    m_status->setProperty("themeRole", QStringLiteral("secondary"));
    statusLayout->addWidget(m_status);
    layout->addWidget(m_statusBar);

    m_renameTimer = new QTimer(this);
    // Single shot: one start gives at most one OnRenameTimerTick, unless the timer is started
    // again.
    m_renameTimer->setSingleShot(true);
    m_renameTimer->setInterval(SlowClickMs);
    connect(m_renameTimer, &QTimer::timeout, this, &FilePanelView::OnRenameTimerTick);

    // Presses anywhere in the view are seen before the child under the pointer acts on them.
    qApp->installEventFilter(this);
    connect(&ThemeResources::Instance(), &ThemeResources::Changed, this, &FilePanelView::ApplyTheme);
    // Only tile mode repaints here. The cache is shared, so a picture made ready for another view
    // also causes a repaint, which costs only a redraw.
    connect(&ThumbnailCache::Instance(), &ThumbnailCache::Ready, this, [this] {
        if (m_delegate->Tiles())
            m_list->viewport()->update();
    });
    // With no panel yet this gives the empty state: navigation buttons disabled, error and filter
    // bars hidden, no path segments.
    UpdateFromPanel();
}

// Unbind runs here, while the child widgets still exist, because it works on the list, the
// delegate and the drive box. It also cuts the panel's connections before those children go.
FilePanelView::~FilePanelView()
{
    // The application object may already be gone when a view is destroyed late in shutdown, and
    // then there is no filter to remove.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    StopRenameTimer();
    Unbind();
}

// ---------------------------------------------------------------- layout

QWidget* FilePanelView::BuildTopBar()
{
    // Grid columns: 0 the drive box, 1 to 3 the navigation buttons, 4 the path, which alone
    // stretches.
    auto* bar = new QFrame(this);
    bar->setProperty("panelPart", QStringLiteral("bar"));
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(6, 5, 6, 5);

    m_driveBox = new FilePanelDriveBox(bar);
    // 110 wide where there is room; in a narrow panel it gives way before the path does.
    m_driveBox->setMinimumWidth(DriveBoxMinimum);
    m_driveBox->setMaximumWidth(DriveBoxWidth);
    m_driveBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    TrBinding::Bind(m_driveBox, "placeholderText", QStringLiteral("panel.drive"));
    connect(m_driveBox, &FilePanelDriveBox::Opened, this, &FilePanelView::OnDriveListOpened);
    connect(m_driveBox, &FilePanelDriveBox::Closed, this, &FilePanelView::OnDriveListClosed);
    grid->addWidget(m_driveBox, 0, 0);
    grid->setColumnMinimumWidth(0, DriveBoxMinimum + 6);

    // The width is fixed from the font at the time of building: a glyph 10 pixels wide gives 10 +
    // 14 + 2 = 26.
    const auto navButton = [bar](const QString& glyph) {
        auto* button = new QToolButton(bar);
        button->setText(glyph);
        // The glyph and its padding, no more: the style's own minimum would take the room
        // the path needs in a narrow panel.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(glyph) + 2 * 7 + 2);
        // Matched by the class selectors of the sheet in ApplyTheme; a changed value here silently
        // loses the styling.
        button->setProperty("class", QStringLiteral("nav"));
        // A click must not take the keyboard focus away from the list or from a box being edited.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        return button;
    };
    m_backButton = navButton(QStringLiteral("◀"));
    m_forwardButton = navButton(QStringLiteral("▶"));
    m_upButton = navButton(QStringLiteral("▲"));
    // The panel is read at the click, not captured, so this connection is made once and serves
    // whatever panel is bound, or none.
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        if (m_panel)
            m_panel->BackCommand()->Execute();
    });
    connect(m_forwardButton, &QToolButton::clicked, this, [this] {
        if (m_panel)
            m_panel->ForwardCommand()->Execute();
    });
    connect(m_upButton, &QToolButton::clicked, this, [this] {
        if (m_panel)
            m_panel->UpCommand()->Execute();
    });
    grid->addWidget(m_backButton, 0, 1);
    grid->addWidget(m_forwardButton, 0, 2);
    grid->addWidget(m_upButton, 0, 3);

    // Two pages on the same spot, the clickable segments and the edit box; UpdatePathBox picks one
    // by the panel's IsEditingPath.
    m_pathStack = new QStackedWidget(bar);
    m_breadcrumb = new QScrollArea(m_pathStack);
    m_breadcrumb->setProperty("panelPart", QStringLiteral("breadcrumb"));
    // No scroll bar: it would double the bar's height; the end of the path is kept in view.
    m_breadcrumb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_breadcrumb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_breadcrumb->setWidgetResizable(true);
    m_breadcrumb->setFrameShape(QFrame::NoFrame);
    m_breadcrumb->setFocusPolicy(Qt::NoFocus);
    TrBinding::Bind(m_breadcrumb, "toolTip", QStringLiteral("panel.editPathHint"));
    // Created without a parent because setWidget below passes its ownership to the scroll area.
    m_crumbs = new QWidget();
    m_crumbs->setProperty("panelPart", QStringLiteral("crumbs"));
    auto* crumbLayout = new QHBoxLayout(m_crumbs);
    crumbLayout->setContentsMargins(0, 0, 0, 0);
    crumbLayout->setSpacing(0);
    // Pushes the segments to the left. RebuildBreadcrumb relies on this stretch being the last
    // item of the layout and never removes it.
    crumbLayout->addStretch(1);
    m_breadcrumb->setWidget(m_crumbs);
    m_pathBox = new QLineEdit(m_pathStack);
    m_pathBox->setObjectName(QStringLiteral("PathBox"));
    // textEdited fires for typing but not for setText, so the text UpdatePathBox writes into the
    // box is not sent back to the panel.
    connect(m_pathBox, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_panel)
            m_panel->SetPathEditText(text);
    });
    m_pathStack->addWidget(m_breadcrumb);
    m_pathStack->addWidget(m_pathBox);
    // As tall as the path box: the breadcrumb's own size hint would make the bar twice that.
    m_pathStack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A starting height only: RebuildBreadcrumb raises it when a styled segment turns out taller.
    m_pathStack->setFixedHeight(m_pathBox->sizeHint().height());
    m_pathStack->setMinimumWidth(PathMinimum);
    // New segments change the scroll range only once they are laid out, after RebuildBreadcrumb
    // has returned. This later call is what brings the end of the path into view.
    connect(m_breadcrumb->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &FilePanelView::ShowPathEnd);
    grid->addWidget(m_pathStack, 0, 4);
    grid->setColumnStretch(4, 1);
    // 3 after each nav button; the drive box keeps 6 through its column's width.
    grid->setHorizontalSpacing(3);
    return bar;
}

QWidget* FilePanelView::BuildErrorBar()
{
    m_errorBar = new QFrame(this);
    m_errorBar->setProperty("panelPart", QStringLiteral("error"));
    auto* layout = new QHBoxLayout(m_errorBar);
    layout->setContentsMargins(10, 4, 10, 4);
    m_errorText = new QLabel(m_errorBar);
    m_errorText->setProperty("panelPart", QStringLiteral("errortext"));
    m_errorText->setWordWrap(true);
    // Folder names and server replies: never markup.
    m_errorText->setTextFormat(Qt::PlainText);
    layout->addWidget(m_errorText);
    return m_errorBar;
}

QWidget* FilePanelView::BuildFilterBar()
{
    m_filterBar = new QFrame(this);
    m_filterBar->setProperty("panelPart", QStringLiteral("filter"));
    auto* layout = new QHBoxLayout(m_filterBar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    m_filterLabel = new QLabel(m_filterBar);
    m_filterLabel->setProperty("themeRole", QStringLiteral("secondary"));
    TrBinding::Bind(m_filterLabel, "text", QStringLiteral("panel.filter"));
    m_filterBox = new QLineEdit(m_filterBar);
    m_filterBox->setObjectName(QStringLiteral("FilterBox"));
    // As with the path box, only typing reaches the panel; text set by UpdateBars does not come
    // back.
    connect(m_filterBox, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_panel)
            m_panel->SetFilterText(text);
    });
    layout->addWidget(m_filterLabel);
    layout->addWidget(m_filterBox, 1);
    return m_filterBar;
}

QWidget* FilePanelView::BuildHeaderBar()
{
    m_headerBar = new QWidget(this);
    m_headerLayout = new QHBoxLayout(m_headerBar);
    m_headerLayout->setSpacing(0);
    for (const ColumnInfo& info : Columns) {
        auto* button = new FilePanelHeaderButton(m_headerBar);
        TrBinding::Bind(button, "title", QString::fromLatin1(info.Key));
        // The column number is copied into the lambda, since the loop's reference is gone by the
        // time of a click.
        connect(button, &QPushButton::clicked, this, [this, column = info.Column] { Sort(column); });
        // Only the name header stretches. The others get fixed widths from UpdateHeaders.
        m_headerLayout->addWidget(button, info.Column == 0 ? 1 : 0);
        // Appended in table order, so m_headers[i] is the header of column i.
        m_headers.append(button);
    }
    m_headerMenu = new QMenu(m_headerBar);
    // Starts at 1 because the name column can't be hidden. Every index into m_columnActions and
    // Optional() is therefore one less than the column number: column 3 is entry 2.
    for (std::size_t i = 1; i < Columns.size(); ++i) {
        QAction* action = m_headerMenu->addAction(QString());
        action->setCheckable(true);
        TrBinding::Bind(action, "text", QString::fromLatin1(Columns[i].Key));
        // Runs for a user's click alone, because UpdateHeaders blocks the action's signals while
        // it sets the check marks.
        connect(action, &QAction::toggled, this, [this, i](bool checked) {
            if (m_panel)
                m_panel->Columns()->Optional().at(static_cast<int>(i) - 1)->SetVisible(checked);
        });
        m_columnActions.append(action);
    }
    m_headerBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_headerBar, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { m_headerMenu->popup(m_headerBar->mapToGlobal(pos)); });
    // The list is not built yet, so this first pass counts no scroll bar. The list's rangeChanged
    // connection corrects it later.
    UpdateHeaderMargins();
    return m_headerBar;
}

void FilePanelView::BuildFileList()
{
    m_list = new FilePanelList(this);
    m_list->SetPadding(ListPadding);
    // Lets the view measure one item and use that size for all, which matters in long folders.
    // Rows of differing heights would be laid out wrongly.
    m_list->setUniformItemSizes(true);
    // The list keeps only a current index, which follows the panel's selected item; Qt's own
    // selection is not used.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // No click or key opens an editor through Qt. SyncRenameEditor opens one explicitly when the
    // panel has an item in edit.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMovement(QListView::Static);
    m_list->setDragEnabled(false);
    m_delegate = new FileRowDelegate(m_list, ThemeResources::Instance(), ThumbnailCache::Instance());
    // The delegate asks this view for the editor widget, so openPersistentEditor in
    // SyncRenameEditor ends up in CreateRenameBox.
    m_delegate->SetEditorFactory(
        [this](QWidget* parent, const QModelIndex& index) { return CreateRenameBox(parent, index); });
    m_list->setItemDelegate(m_delegate);
    // The parent-folder row can be the selected item but can't be renamed, so the request is
    // dropped for it.
    connect(m_list, &FilePanelList::RenameRequested, this, [this] {
        if (m_panel && m_panel->SelectedItem() && !m_panel->SelectedItem()->IsParent)
            BeginRename(m_panel->SelectedItem());
    });
    connect(m_list, &FilePanelList::FocusGained, this, &FilePanelView::Activate);
    connect(m_list, &FilePanelList::ContextRequested, this, &FilePanelView::OnListContextRequested);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &FilePanelView::OnRowDoubleClicked);
    // The scroll bar appears and goes with the number of rows, and the header's right margin has
    // to follow or the labels drift off their columns.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateHeaderMargins(); });
}

// Built when first asked for: a window holds two views, and few starts open the menu.
void FilePanelView::BuildContextMenus()
{
    m_contextMenu = new QMenu(this);
    for (const ContextItem& item : ContextItems) {
        if (!item.Key) {
            m_contextMenu->addSeparator();
            continue;
        }
        QAction* action = m_contextMenu->addAction(QString());
        // The id travels with the action, so one triggered handler serves the whole menu.
        action->setData(QString::fromLatin1(item.Action));
        BindMenuText(action, QString::fromLatin1(item.Key), QString::fromLatin1(item.Gesture));
    }
    // The host is looked up at the moment of the click; without one the menu still opens but its
    // items do nothing.
    connect(m_contextMenu, &QMenu::triggered, this, [this](QAction* action) {
        const QString id = action->data().toString();
        if (m_host && !id.isEmpty())
            m_host->InvokeAction(id);
    });
}

void FilePanelView::ApplyTheme()
{
    const QString sheet = QStringLiteral(R"(
QFrame[panelPart="bar"] { background: transparent; border: none; border-bottom: 1px solid @Border.Panel; }
QFrame[panelPart="status"] { background: transparent; border: none; border-top: 1px solid @Border.Panel; }
QFrame[panelPart="filter"] { background: @Bg.Panel; border: none; }
QFrame[panelPart="error"] { background: rgba(255, 85, 85, 51); border: none; }
QLabel[panelPart="errortext"] { color: rgb(224, 138, 138); background: transparent; }
QLabel[themeRole="secondary"] { color: @Text.Secondary; background: transparent; }
QScrollArea[panelPart="breadcrumb"], QScrollArea[panelPart="breadcrumb"] > QWidget, QWidget[panelPart="crumbs"] {
    background: transparent; border: none;
}
QToolButton[class="crumb"] { background: transparent; border: none; padding: 2px 4px; color: @Text.Primary; }
QToolButton[class="crumb"]:hover { background: @Row.Alt; border-radius: 3px; }
QLabel[class="crumbsep"] { color: @Text.Secondary; background: transparent; }
QToolButton[class="nav"] { padding: 2px 7px; }
QPushButton[class="col-header"] { background: transparent; border: none; padding: 0px; color: @Text.Secondary; }
QPushButton[class="col-header"]:hover { background: @Row.Alt; }
QListView#FileList, QListView#FileList > QWidget { background: transparent; border: none; }
QLineEdit[class="renamebox"] { min-height: 0px; padding: 0px 2px; margin: 0px; }
)");
    // ExpandStyleSheet runs on each theme change because the sheet holds the colours as @ names,
    // and an already expanded copy would keep the old ones.
    setStyleSheet(ThemeResources::Instance().ExpandStyleSheet(sheet));
    // The frame is painted by paintEvent and the rows by the delegate, both outside the sheet, so
    // each needs its own repaint.
    update();
    if (m_list)
        m_list->viewport()->update();
}

void FilePanelView::paintEvent(QPaintEvent*)
{
    const ThemeResources& theme = ThemeResources::Instance();
    const bool active = m_panel && m_panel->IsActive();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the rectangle goes in by half the width. With a border of
    // 2, a 200 by 100 view gives a path from (1, 1), 198 by 98, and the stroke fills the outer 2
    // pixels without being clipped.
    const QRectF outer
        = QRectF(rect()).adjusted(BorderWidth / 2.0, BorderWidth / 2.0, -BorderWidth / 2.0, -BorderWidth / 2.0);
    painter.setPen(
        QPen(theme.Color(active ? QStringLiteral("Brush.Border.Active") : QStringLiteral("Brush.Border.Panel")),
            BorderWidth));
    painter.setBrush(theme.Color(active ? QStringLiteral("Brush.Bg.PanelActive") : QStringLiteral("Brush.Bg.Panel")));
    painter.drawRoundedRect(outer, CornerRadius, CornerRadius);
}

void FilePanelView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateHeaderMargins();
}

void FilePanelView::UpdateHeaderMargins()
{
    // The header's labels stand over the rows' cells: inside the list's padding, the row
    // padding and, when shown, the scroll bar.
    const QScrollBar* bar = m_list ? m_list->verticalScrollBar() : nullptr;
    // The width counts only while the bar is shown and has something to scroll; otherwise the rows
    // reach to the padding and so must the header.
    const int scrollBar = bar && bar->isVisibleTo(m_list) && bar->maximum() > 0 ? bar->sizeHint().width() : 0;
    const int inset = ListPadding + FileRowDelegate::RowPadding;
    // A header's label sits 2 inside its button; the buttons start 2 before the cells.
    m_headerLayout->setContentsMargins(inset - 2, 4, inset + 2 + scrollBar, 2);
}

// Sets widths, visibility, menu checks and sort arrows from the panel, and works without one: the
// menu entries are then disabled and no arrow is shown.
void FilePanelView::UpdateHeaders()
{
    const ColumnLayoutViewModel* columns = m_panel ? m_panel->Columns() : nullptr;
    // The headers stand over the cells the rows paint: the same layout of the same width.
    const int rowWidth = m_list->viewport()->width() - 2 * ListPadding - 2 * FileRowDelegate::RowPadding;
    // The same static layout gives both the header widths and the cells, so the two can't disagree
    // as long as rowWidth matches the painted row.
    const QList<FileRowDelegate::Slot> cells = FileRowDelegate::Layout(columns, 0, rowWidth);
    for (int i = 1; i < m_headers.size(); ++i) {
        const ColumnState* state = columns ? columns->Optional().at(i - 1) : nullptr;
        // A column absent from the layout gets no header. The menu check below comes from the
        // column's own state instead, so the two are decided separately.
        const auto slot = std::find_if(
            cells.begin(), cells.end(), [i](const FileRowDelegate::Slot& cell) { return cell.Column == i; });
        m_headers[i]->setVisible(slot != cells.end());
        if (slot != cells.end())
            m_headers[i]->setFixedWidth(slot->Width);
        // Without the blocker setChecked would emit toggled, which calls SetVisible on the column
        // from inside an update that only reads it.
        QSignalBlocker block(m_columnActions[i - 1]);
        m_columnActions[i - 1]->setChecked(state && state->Visible());
        m_columnActions[i - 1]->setEnabled(state != nullptr);
    }
    for (int i = 0; i < m_headers.size(); ++i) {
        // The header's position is cast to SortColumn, so the enum's values have to follow the
        // order of the Columns table.
        const bool sorted = m_panel
            && EnumEqualsConverter::Convert(
                QVariant::fromValue(m_panel->SortBy()), QVariant::fromValue(static_cast<SortColumn>(i)));
        m_headers[i]->SetArrow(sorted ? SortGlyphConverter::Convert(m_panel->SortAscending()) : QString());
    }
    m_list->viewport()->update();
    // A changed column width moves the name cell, and an open rename box has to move with it. The
    // delegate computes the place from the row's current rectangle.
    if (m_renameBox && m_editorRow) {
        const int row = static_cast<int>(m_panel->Items()->Rows().indexOf(m_editorRow));
        // indexOf gives -1 when the row in edit is no longer in the list; the box is then left
        // where it is.
        if (row >= 0) {
            QStyleOptionViewItem option;
            option.rect = m_list->visualRect(m_panel->Items()->index(row));
            m_delegate->updateEditorGeometry(m_renameBox, option, m_panel->Items()->index(row));
        }
    }
}

void FilePanelView::RebuildBreadcrumb()
{
    auto* layout = static_cast<QHBoxLayout*>(m_crumbs->layout());
    // Stops at one item, the closing stretch. With two segments the layout holds button,
    // separator, button, separator, stretch, and four items are taken out.
    while (layout->count() > 1) {
        // Later: the clicked segment may be the one whose click led here.
        QLayoutItem* item = layout->takeAt(0);
        // Hidden at once because deleteLater waits for the event loop, and the old segments would
        // stay visible among the new ones until then.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt hands over the layout item, which is separate from its widget and has to be
        // deleted as well.
        delete item;
    }
    if (!m_panel)
        return;
    const QList<PathSegment>& segments = m_panel->Segments()->Rows();
    int at = 0;
    for (const PathSegment& segment : segments) {
        auto* button = new QToolButton(m_crumbs);
        button->setText(segment.Label);
        button->setProperty("class", QStringLiteral("crumb"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        // The path is copied, so the handler doesn't depend on the segment list, which may have
        // changed by the click. A segment without a path does nothing.
        connect(button, &QToolButton::clicked, this, [this, path = segment.Path] {
            if (m_panel && path)
                Observe(m_panel->NavigateCoreAsync(*path, true), "Opening a folder of the path");
        });
        auto* separator = new QLabel(QStringLiteral("›"), m_crumbs);
        separator->setProperty("class", QStringLiteral("crumbsep"));
        // Inserting at a running position keeps both widgets in front of the stretch; addWidget
        // would put them behind it.
        layout->insertWidget(at++, button);
        layout->insertWidget(at++, separator);
        // The style sheet's padding counts in the size hint only after polishing, and a new button
        // would otherwise be polished when first shown.
        button->ensurePolished();
        // The height only grows, so the bar doesn't jump between folders.
        if (const int height = button->sizeHint().height(); height > m_pathStack->height())
            m_pathStack->setFixedHeight(height);
    }
    // Covers the case where the scroll range stays the same, in which rangeChanged is not emitted.
    ShowPathEnd();
}

void FilePanelView::ShowPathEnd()
{
    // The current folder is the end of the path: when the bar is too narrow its start goes
    // out of sight, never its end.
    QScrollBar* bar = m_breadcrumb->horizontalScrollBar();
    bar->setValue(bar->maximum());
}

void FilePanelView::ApplyViewMode()
{
    const bool tiles = m_panel && m_panel->ShowThumbnails();
    // Returns only when the delegate and the list both match the wanted mode, since the two are
    // switched separately. It also spares a relayout on each UpdateFromPanel.
    if (tiles == m_delegate->Tiles() && m_list->viewMode() == (tiles ? QListView::IconMode : QListView::ListMode))
        return;
    m_delegate->SetTiles(tiles);
    if (tiles) {
        // setViewMode leaves properties that were set explicitly as they are, so each branch has
        // to set flow, wrapping, grid and spacing itself or the other mode's values would stay.
        m_list->setViewMode(QListView::IconMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        m_list->setResizeMode(QListView::Adjust);
        m_list->setGridSize(m_delegate->TileSize());
        m_list->setSpacing(0);
    } else {
        m_list->setViewMode(QListView::ListMode);
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(false);
        // An empty size turns the grid off, so rows take their size from the delegate again.
        m_list->setGridSize(QSize());
        m_list->setSpacing(0);
    }
    // Set again after the mode switch: items must not be movable by dragging, which icon mode
    // allows by default.
    m_list->setMovement(QListView::Static);
    m_headerBar->setVisible(!tiles);
    // The new layout puts the items elsewhere, so the cursor's row is scrolled back into view.
    SyncCursorToList();
}

void FilePanelView::UpdateNavigation()
{
    m_backButton->setEnabled(m_panel && m_panel->CanGoBack());
    m_forwardButton->setEnabled(m_panel && m_panel->CanGoForward());
    m_upButton->setEnabled(m_panel != nullptr);
}

void FilePanelView::UpdatePathBox()
{
    const bool editing = m_panel && m_panel->IsEditingPath();
    // The cast gives both branches of the conditional a common type, as a line edit and a scroll
    // area convert only to a shared base.
    m_pathStack->setCurrentWidget(editing ? static_cast<QWidget*>(m_pathBox) : m_breadcrumb);
    // Written only when different. The panel's change signal can come back while the user types,
    // and setText would throw the text cursor to the end.
    if (m_panel && m_pathBox->text() != m_panel->PathEditText())
        m_pathBox->setText(m_panel->PathEditText());
}

void FilePanelView::UpdateBars()
{
    const QString error = m_panel ? m_panel->ErrorTextOrEmpty() : QString();
    m_errorText->setText(error);
    m_errorBar->setVisible(!error.isEmpty());
    m_filterBar->setVisible(m_panel && m_panel->IsFiltering());
    // Compared first for the same reason as the path box: an equal text must not disturb the
    // typing position.
    if (m_panel && m_filterBox->text() != m_panel->FilterText())
        m_filterBox->setText(m_panel->FilterText());
    m_status->setText(m_panel ? m_panel->StatusSummary() : QString());
    m_status->update();
}

// Everything the view shows of the panel, read again (binding a panel, or none).
void FilePanelView::UpdateFromPanel()
{
    // Each step below accepts a null panel and then shows its empty state, so Bind and the
    // constructor need no separate clearing.
    UpdateNavigation();
    UpdatePathBox();
    UpdateBars();
    RebuildBreadcrumb();
    UpdateHeaders();
    ApplyViewMode();
    update();
}

// ---------------------------------------------------------------- binding

void FilePanelView::SetPanel(FilePanelViewModel* panel)
{
    // Setting the same panel again does nothing: no rebinding, no closed rename box and no
    // PanelChanged.
    if (m_panel == panel)
        return;
    StopRenameTimer();
    // The old bindings go before m_panel changes, so no handler of the old panel's signals runs
    // against the new one.
    Unbind();
    m_panel = panel;
    Bind();
    // Emitted last, so a receiver finds the view fully bound to the new panel.
    emit PanelChanged(panel);
}

// Brings the view back to holding no model and no connection of the panel. It doesn't use m_panel,
// so it also works after the panel is gone, and calling it with nothing bound is harmless.
void FilePanelView::Unbind()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_bindings))
        disconnect(connection);
    m_bindings.clear();
    m_editorRow = nullptr;
    // Taking the model away makes the list drop its editors, and a box that closes this way must
    // not report anything to its handlers.
    if (m_renameBox)
        m_renameBox->blockSignals(true);
    m_delegate->SetPanel(nullptr);
    // Qt makes a new selection model in setModel and leaves the old one alive, because views may
    // share it. It is fetched before the switch and deleted after, when the list no longer uses
    // it.
    QItemSelectionModel* oldSelection = m_list->selectionModel();
    m_list->setModel(nullptr);
    delete oldSelection;
    // An empty model owned by the box takes the place of the panel's volumes, so the box holds no
    // pointer into the old panel.
    m_driveBox->setModel(new QStandardItemModel(m_driveBox));
}

// Expects Unbind to have run, since it only adds to m_bindings. Models are set before signals are
// connected, and the display is read in full at the end.
void FilePanelView::Bind()
{
    FilePanelViewModel* panel = m_panel;
    if (!panel) {
        UpdateFromPanel();
        return;
    }
    // Before the list gets its model, so that the delegate already knows the panel when it is
    // first asked about a row.
    m_delegate->SetPanel(panel);
    FileItemList* items = panel->Items();
    // This has to precede the connections below. It creates the selection model whose
    // currentChanged is used, and since Qt calls slots in connection order, the list has reset
    // itself before our modelReset handler runs.
    m_list->setModel(items);
    m_driveBox->setModel(panel->Volumes());
    auto& b = m_bindings;
    b << connect(panel, &QObject::destroyed, this, [this] {
        // The panel is half gone: forget it without asking it anything.
        m_panel = nullptr;
        // With m_panel already null these calls take their no-panel paths. Unbind also removes the
        // connection this handler is running from.
        StopRenameTimer();
        Unbind();
        UpdateFromPanel();
        emit PanelChanged(nullptr);
    });
    b << connect(
        m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            // Only moves made in the list go to the panel. Those made by SyncCursorToList come
            // from the panel, and a passing null index must not clear its selection.
            if (!m_syncingCursor && m_panel)
                m_panel->SetSelectedItem(RowAt(current));
        });
    b << connect(items, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The list drops its editors on a reset; the row stays in edit and gets its box back.
        if (m_renameBox) {
            // Kept as a property of the box, because the focus is lost with the editor before
            // modelReset could ask for it.
            m_renameBox->setProperty("hadFocus", m_renameBox->hasFocus());
            m_renameBox->blockSignals(true);
        }
        // Tells SyncRenameEditor that no editor is open, so after the reset it opens one again for
        // the same item.
        m_editorRow = nullptr;
    });
    b << connect(items, &QAbstractItemModel::modelReset, this, [this] {
        // Read first because the flag sits on the old box, and SyncRenameEditor may open a new
        // one.
        const bool refocus = m_renameBox && m_renameBox->property("hadFocus").toBool();
        SyncCursorToList();
        SyncRenameEditor();
        // Focus returns only if the row is still in edit after the reset; a row that has left the
        // list gets no box.
        if (refocus && m_editorRow)
            FocusRenameBox(m_editorRow);
    });
    // An item's IsEditing is plain data without a signal of its own here, so each data change is a
    // reason to compare the editor with it.
    b << connect(items, &QAbstractItemModel::dataChanged, this, [this] { SyncRenameEditor(); });
    b << connect(panel, &FilePanelViewModel::SelectedItemChanged, this, [this] { SyncCursorToList(); });
    b << connect(panel, &FilePanelViewModel::IsActiveChanged, this, [this] {
        // The active state shows in the frame painted by the view and in the rows painted in the
        // list's viewport, which are repainted separately.
        update();
        m_list->viewport()->update();
    });
    for (auto signal : { &FilePanelViewModel::CanGoBackChanged, &FilePanelViewModel::CanGoForwardChanged })
        b << connect(panel, signal, this, [this] { UpdateNavigation(); });
    for (auto signal : { &FilePanelViewModel::IsEditingPathChanged, &FilePanelViewModel::PathEditTextChanged })
        b << connect(panel, signal, this, [this] { UpdatePathBox(); });
    for (auto signal : { &FilePanelViewModel::ErrorTextChanged, &FilePanelViewModel::IsFilteringChanged,
             &FilePanelViewModel::FilterTextChanged, &FilePanelViewModel::StatusSummaryChanged })
        b << connect(panel, signal, this, [this] { UpdateBars(); });
    b << connect(panel, &FilePanelViewModel::ShowThumbnailsChanged, this, [this] { ApplyViewMode(); });
    b << connect(panel, &FilePanelViewModel::SortByChanged, this, [this] { UpdateHeaders(); });
    b << connect(panel, &FilePanelViewModel::SortAscendingChanged, this, [this] { UpdateHeaders(); });
    b << connect(panel, &FilePanelViewModel::CurrentPathChanged, this, [this] { FollowLocation(); });
    BulkListModel* segments = panel->Segments();
    // The segments can be replaced whole or changed at either end, and each of these ways leads to
    // the same full rebuild.
    b << connect(segments, &QAbstractItemModel::modelReset, this, [this] { RebuildBreadcrumb(); });
    b << connect(segments, &QAbstractItemModel::rowsInserted, this, [this] { RebuildBreadcrumb(); });
    b << connect(segments, &QAbstractItemModel::rowsRemoved, this, [this] { RebuildBreadcrumb(); });
    // These connections belong to the panel's own column objects and so go into m_bindings with
    // the rest.
    for (ColumnState* state : panel->Columns()->Optional()) {
        b << connect(state, &ColumnState::VisibleChanged, this, [this] { UpdateHeaders(); });
        b << connect(state, &ColumnState::WidthChanged, this, [this] { UpdateHeaders(); });
    }
    UpdateFromPanel();
    // ApplyViewMode returns early when the mode is unchanged, so the cursor is set here whatever
    // it did.
    SyncCursorToList();
    // The panel may come with an item already in edit, which then gets its box at once.
    SyncRenameEditor();
    FollowLocation();
}

// Gives null without a panel, for an invalid index and for a row past the end, so callers can pass
// on whatever index a list signal brings.
FileItemPtr FilePanelView::RowAt(const QModelIndex& index) const
{
    if (!m_panel || !index.isValid() || index.row() >= m_panel->Items()->Count())
        return nullptr;
    return m_panel->Items()->At(index.row());
}

void FilePanelView::SyncCursorToList()
{
    if (!m_panel || !m_list->model())
        return;
    const int row = m_panel->SelectedIndex();
    // A negative row becomes an invalid index, which clears the list's cursor.
    const QModelIndex index = row >= 0 ? m_panel->Items()->index(row) : QModelIndex();
    if (m_list->currentIndex() != index) {
        // Raised only around setCurrentIndex, which emits currentChanged before it returns; the
        // handler in Bind then knows the move came from the panel.
        m_syncingCursor = true;
        m_list->setCurrentIndex(index);
        m_syncingCursor = false;
    }
    // Done even when the index was already right, because a reset or a change of mode can have
    // scrolled it out of sight.
    if (index.isValid())
        m_list->scrollTo(index);
}

// Compares the row whose editor is open, m_editorRow, with the item the panel has in edit, then
// closes, opens or does both. If A is open and the panel moves on to B, one call closes A and
// opens B; a call with nothing changed does nothing.
void FilePanelView::SyncRenameEditor()
{
    if (!m_panel)
        return;
    const FileItemPtr& editing = m_panel->EditingItem();
    if (!editing && !m_editorRow)
        return;
    // Gives -1 when no item is in edit, when its flag is already off or when it is not in the
    // list. All three mean that no editor should be open.
    const int row = editing && editing->IsEditing ? static_cast<int>(m_panel->Items()->Rows().indexOf(editing)) : -1;
    if (m_editorRow && (m_editorRow != editing || row < 0)) {
        const int old = static_cast<int>(m_panel->Items()->Rows().indexOf(m_editorRow));
        // Cleared before the editor closes, so code that runs during the closing no longer sees
        // the row as being edited.
        m_editorRow = nullptr;
        if (m_renameBox)
            m_renameBox->blockSignals(true);
        // A row that has left the list has no index to close an editor at.
        if (old >= 0)
            m_list->closePersistentEditor(m_panel->Items()->index(old));
    }
    if (row >= 0 && !m_editorRow) {
        // Recorded before opening, because openPersistentEditor creates the box at once and a
        // nested call must find the row already taken.
        m_editorRow = editing;
        m_list->openPersistentEditor(m_panel->Items()->index(row));
    }
}

} // namespace Norvane
