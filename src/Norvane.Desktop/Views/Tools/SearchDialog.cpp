/*
 * Runs a file search from a dialog and hands back one choice. The criteria boxes are bound to the
 * view model, RunSearch starts its command, and the hits reach the list through a throttled
 * adapter, while the delegate reads each hit straight from the model's results. The list's current
 * row is copied to the model, where AcceptHit looks for the hit. An accepted dialog stores
 * m_outcome first and calls done after it: either the path of the selected hit or the flag for the
 * panel. Close leaves m_outcome untouched.
 */
#include "Norvane.Desktop/Views/Tools/SearchDialog.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/ViewModels/SearchViewModel.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/FilePicker.h"
#include "Norvane.Desktop/Views/FlowLayout.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"
#include "Norvane.Desktop/Views/MonospaceFont.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"
#include "Norvane.Desktop/Views/ThrottledRowsAdapter.h"
#include "Norvane.Desktop/Views/ToolWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// Makes a button that stays out of the way of typing: without auto-default it does not take the
// default role from Search when focused, and with Tab focus only, a click leaves the caret where
// it was.
QPushButton* SmallButton(QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("padding: 2px 8px;"));
    return button;
}

} // namespace

// m_rows is built from m_model->Results(), so m_model has to be declared ahead of it in the class:
// members are initialized in the order of their declaration. The model parameter has been moved
// from by then, so the body uses m_model.
SearchDialog::SearchDialog(std::shared_ptr<SearchViewModel> model, QWidget* owner)
    : ToolDialog(owner, 720, 620, "search.title")
    , m_model(std::move(model))
    , m_results(MakeRowList(this, "ResultsList"))
    , m_rows(new ThrottledRowsAdapter(m_model->Results(), this))
{
    setObjectName(QStringLiteral("SearchDialog"));
    Body()->addWidget(BuildLocation());
    Body()->addWidget(BuildCriteria());

    // A row holds three text lines (name, location, preview) plus 8 pixels, of which the inset
    // takes 6. At a line height of 16 the row is 56 high and the preview line ends 51 pixels down.
    auto* delegate = new ToolRowDelegate(
        m_results->fontMetrics().height() * 3 + 8,
        [this](QPainter* painter, const QRect& rect, int index, bool) {
            const auto* rows = m_model->Results();
            // The index comes from the adapter, which may lag behind the results it wraps, so a
            // row can be asked for that the results no longer hold.
            if (index >= rows->Count())
                return;
            const SearchHitViewModel& hit = rows->At(index);
            const QRect inner = rect.adjusted(4, 3, -4, -3);
            const QFontMetrics metrics = painter->fontMetrics();
            // Fixed sample texts set the widths of both columns, so they line up across the rows
            // whatever the values are.
            const int sizeWidth = metrics.horizontalAdvance(QStringLiteral("9999.9 MiB")) + 20;
            const int dateWidth = metrics.horizontalAdvance(QStringLiteral("2026-12-31 23:59")) + 4;
            // With 700 pixels inside, 90 for the size and 114 for the date, the texts get 496. A
            // very narrow list gives 0, not a negative width.
            const int textWidth = std::max(0, inner.width() - sizeWidth - dateWidth);
            const int line = metrics.height();
            const QColor primary = ToolRowDelegate::Token("Brush.Text.Primary");
            const QColor secondary = ToolRowDelegate::Token("Brush.Text.Secondary");
            ToolRowDelegate::PaintText(painter, QRect(inner.left(), inner.top(), textWidth, line), hit.Name(), primary);
            ToolRowDelegate::PaintText(
                painter, QRect(inner.left(), inner.top() + line, textWidth, line), hit.Location(), secondary);
            if (hit.HasPreview()) {
                // Without the save and restore, the size and date below would be painted in the
                // monospace font too.
                painter->save();
                painter->setFont(MonospaceFont::Get());
                // The preview has a single line to itself, so simplified() folds line breaks, tabs
                // and runs of blanks into single spaces.
                ToolRowDelegate::PaintText(painter, QRect(inner.left(), inner.top() + line * 2, textWidth, line),
                    hit.Preview().simplified(), secondary);
                painter->restore();
            }
            // The 20 spare pixels of the size column are split into 10 before and 10 after it, so
            // the date starts exactly at textWidth + sizeWidth.
            const QRect size(inner.left() + textWidth + 10, inner.top(), sizeWidth - 20, inner.height());
            ToolRowDelegate::PaintText(painter, size, hit.SizeText(), secondary, Qt::AlignRight);
            const QRect date(size.right() + 11, inner.top(), dateWidth, inner.height());
            ToolRowDelegate::PaintText(painter, date, hit.ModifiedText(), secondary);
        },
        m_results);
    m_results->setItemDelegate(delegate);
    m_results->setModel(m_rows);
    // The last hits of a run are shown when it ends, not a throttle interval later.
    connect(m_model.get(), &SearchViewModel::IsSearchingChanged, m_rows, [this] {
        if (!m_model->IsSearching())
            m_rows->Flush();
    });
    // setModel gives the list a new selection model, so this connection has to come after it and
    // would be lost if the model were set again. Having no current row is passed on as -1.
    connect(m_results->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { m_model->SetSelectedIndex(current.isValid() ? current.row() : -1); });
    connect(m_results, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // AcceptHit reads the selection from the model, so the clicked row is stored there first.
        m_model->SetSelectedIndex(index.row());
        AcceptHit();
    });
    Body()->addSpacing(2);
    Body()->addWidget(m_results, 1);
    Body()->addWidget(BuildBottomBar());
    // Made first, the list would come last in the Tab order, after Close: it follows the
    // Search button that fills it.
    setTabOrder(m_runButton, m_results);

    // Enter depends on the widget in focus. Left to the dialog, Enter in the list would press the
    // default Search button and start a new search instead of accepting the hit. With the focus
    // elsewhere the key is not taken, so a focused button still gets it.
    KeyPreviewFilter::Install(this, [this](QKeyEvent* key) {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (focus == m_pathBox || focus == m_nameBox || focus == m_contentBox) {
            RunSearch();
            return true;
        }
        if (focus == m_results) {
            AcceptHit();
            return true;
        }
        return false;
    });
}

SearchDialog::~SearchDialog()
{
    // m_model is released before the base class deletes the child widgets, so the list must let go
    // of its rows while the results behind them still exist.
    m_results->setModel(nullptr);
}

QWidget* SearchDialog::BuildLocation()
{
    SearchViewModel* vm = m_model.get();
    auto* block = new QWidget(this);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* caption = new QLabel(block);
    caption->setTextFormat(Qt::PlainText);
    caption->setProperty("themeRole", QStringLiteral("heading"));
    TrBinding::Bind(caption, "text", QStringLiteral("search.searchIn"));
    stack->addWidget(caption);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    m_pathBox = new QLineEdit(block);
    m_pathBox->setObjectName(QStringLiteral("PathBox"));
    TrBinding::Bind(m_pathBox, "placeholderText", QStringLiteral("search.pathPlaceholder"));
    Binding::TwoWay(vm, "SearchPath", m_pathBox, "text");
    QPushButton* browse = MakeButton("BrowseButton", "search.browse", 96);
    connect(browse, &QPushButton::clicked, this, &SearchDialog::OnBrowseClick);
    pathRow->addWidget(m_pathBox, 1);
    pathRow->addWidget(browse);
    stack->addLayout(pathRow);

    auto* quick = new QHBoxLayout;
    quick->setSpacing(6);
    QPushButton* all = SmallButton(block, QStringLiteral("AllLocationsButton"));
    TrBinding::Bind(all, "text", QStringLiteral("search.allLocations"));
    Binding::ToCommand(all, vm->AllDrivesCommand());
    QPushButton* current = SmallButton(block, QStringLiteral("CurrentFolderButton"));
    TrBinding::Bind(current, "text", QStringLiteral("search.currentFolder"));
    Binding::ToCommand(current, vm->UseCurrentFolderCommand());
    quick->addWidget(all);
    quick->addWidget(current);
    quick->addWidget(MakeCaption("search.driveHint"), 1);
    stack->addLayout(quick);

    auto* drives = new QWidget(block);
    drives->setObjectName(QStringLiteral("DriveButtons"));
    auto* flow = new FlowLayout(drives, 4, 4);
    // Built once, from the drives the model lists at this moment. The same i picks the label, the
    // object name and the command, so a button cannot add a drive other than the one it shows.
    for (int i = 0; i < vm->Drives().size(); ++i) {
        const QString label = vm->Drives().at(i).Label();
        QPushButton* button = SmallButton(drives, QStringLiteral("DriveButton%1").arg(i));
        button->setText(label); // a button's text is never markup
        // Unlike a button's text, a tooltip is shown as rich text when it looks like markup, so
        // the label does not go in as it is.
        button->setToolTip(PlainToolTip(label));
        Binding::ToCommand(button, vm->AddDriveCommand(i));
        flow->addWidget(button);
    }
    // A hidden widget takes no room in the layout, so an empty drive list leaves no gap.
    drives->setVisible(!vm->Drives().isEmpty());
    stack->addWidget(drives);
    return block;
}

QWidget* SearchDialog::BuildCriteria()
{
    SearchViewModel* vm = m_model.get();
    auto* block = new QWidget(this);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    m_nameBox = new QLineEdit(block);
    m_nameBox->setObjectName(QStringLiteral("NameBox"));
    TrBinding::Bind(m_nameBox, "placeholderText", QStringLiteral("search.namePlaceholder"));
    Binding::TwoWay(vm, "NamePattern", m_nameBox, "text");
    m_contentBox = new QLineEdit(block);
    m_contentBox->setObjectName(QStringLiteral("ContentBox"));
    TrBinding::Bind(m_contentBox, "placeholderText", QStringLiteral("search.contentPlaceholder"));
    Binding::TwoWay(vm, "ContentQuery", m_contentBox, "text");
    grid->addWidget(MakeCaption("search.name"), 0, 0);
    grid->addWidget(m_nameBox, 0, 1);
    grid->addWidget(MakeCaption("search.content"), 1, 0);
    grid->addWidget(m_contentBox, 1, 1);
    stack->addLayout(grid);

    auto* checks = new QHBoxLayout;
    checks->setSpacing(16);
    // The second string serves as both the bound property and the check box's object name, so
    // renaming the property renames the widget too.
    for (const auto& [key, property] : { std::pair { "search.contentRegex", "ContentIsRegex" },
             { "search.matchCase", "MatchCase" }, { "search.recursive", "Recursive" } }) {
        auto* check = new QCheckBox(block);
        check->setObjectName(QString::fromLatin1(property));
        TrBinding::Bind(check, "text", QString::fromLatin1(key));
        Binding::TwoWay(vm, property, check, "checked");
        checks->addWidget(check);
    }
    checks->addStretch();
    stack->addLayout(checks);

    auto* run = new QHBoxLayout;
    run->setSpacing(8);
    m_runButton = MakeButton("RunButton", "search.run", 90);
    m_runButton->setDefault(true);
    // Enabled is the reverse of IsSearching. This stops clicks only: Enter in the boxes calls
    // RunSearch directly, which therefore checks the state again.
    Binding::OneWay(vm, "IsSearching", m_runButton, "enabled", [](const QVariant& v) { return !v.toBool(); });
    connect(m_runButton, &QPushButton::clicked, this, &SearchDialog::RunSearch);
    QPushButton* stop = MakeButton("StopButton", "search.stop", 70);
    Binding::ToCommand(stop, vm->CancelCommand());
    auto* progress = new QProgressBar(block);
    progress->setObjectName(QStringLiteral("Progress"));
    // Equal minimum and maximum turn the bar into a busy indicator, which needs no total.
    progress->setRange(0, 0);
    progress->setFixedSize(90, 6);
    progress->setTextVisible(false);
    BindVisible(vm, "IsSearching", progress);
    auto* status = new ElidedLabel(block);
    status->setObjectName(QStringLiteral("StatusText"));
    status->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
    Binding::OneWay(vm, "StatusText", status, "text");
    run->addWidget(m_runButton);
    run->addWidget(stop);
    run->addWidget(progress);
    run->addWidget(status, 1);
    stack->addLayout(run);
    return block;
}

QWidget* SearchDialog::BuildBottomBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    QPushButton* toPanel = MakeButton("ToPanelButton", "search.toPanel", 100);
    connect(toPanel, &QPushButton::clicked, this, [this] {
        // The rows shown now; the search is left to run.
        m_outcome = { std::nullopt, true };
        done(QDialog::Accepted);
    });
    QPushButton* goTo = MakeButton("GoToButton", "search.goTo", 80);
    connect(goTo, &QPushButton::clicked, this, &SearchDialog::AcceptHit);
    QPushButton* close = MakeButton("CloseButton", "common.close", 72);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(toPanel);
    row->addWidget(goTo);
    row->addWidget(close);
    return bar;
}

// The focus is set from a zero timer, after the current event has been handled, so that the
// dialog's own choice of first focus does not override it. The name box is the timer's context: if
// it is destroyed first, the call is dropped.
void SearchDialog::showEvent(QShowEvent* event)
{
    ToolDialog::showEvent(event);
    // The preset name is selected, so the first key typed replaces it instead of adding to it.
    QTimer::singleShot(0, m_nameBox, [box = m_nameBox] {
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
    });
}

// Shared by the Search button and by Enter in the three boxes. A request made while a search is
// running is ignored, neither queued nor used to restart it.
void SearchDialog::RunSearch()
{
    AsyncCommand* run = m_model->RunCommand();
    if (run->CanExecute() && !m_model->IsSearching())
        run->Execute();
}

// Shared by the Go to button, a double click and Enter in the list. With no hit selected it does
// nothing and the dialog stays open.
void SearchDialog::AcceptHit()
{
    const std::optional<SearchHitViewModel> hit = m_model->SelectedHit();
    if (!hit)
        return;
    // The path is taken from the local copy of the hit, so it does not matter if the results
    // change from here on.
    m_outcome = { hit->Hit().Path, false };
    done(QDialog::Accepted);
}

// Adds the picked folders to the search instead of writing to the path box itself; the box follows
// through its binding to the model. The work is done in the continuation, once the picker has
// answered.
void SearchDialog::OnBrowseClick()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::Folder;
    request.Title = ToolWindow::Text("search.browse");
    ThenOn(this, FilePicker::Current().PickManyAsync(this, request), [this](const QStringList& folders) {
        // Several folders can come back and each is added in turn. An empty list changes nothing,
        // and empty names are skipped.
        for (const QString& folder : folders) {
            if (!folder.isEmpty())
                m_model->AddSearchFolder(folder);
        }
    });
}

} // namespace Norvane
