/*
 * Shows two texts side by side in one list and lets the user choose, change by change, which side
 * a merge takes. The model supplies rows, headers and commands; the window measures the longest
 * line, derives one column layout from it and uses that for the heading, the painting, the clicks
 * and the choice popup alike. A choice goes from the popup to the model and marks the window as
 * having unsaved choices, which the close guard asks about. A reset of the rows clears that mark
 * and measures again. The rows, delegate and heading have to exist before the first measuring.
 */
#include "Norvane.Desktop/Views/Tools/DiffWindow.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/DiffViewModel.h"
#include "Norvane.Desktop/Converters/DiffSideBrushConverter.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"
#include "Norvane.Desktop/Views/MonospaceFont.h"
#include "Norvane.Desktop/Views/Tools/ToolDialog.h"
#include "Norvane.Desktop/Views/Tools/UnsavedCloseGuard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// Fixed column widths in pixels; Layout shares what is left between the two text columns.
constexpr int NumberWidth = 48;
constexpr int ChoiceWidth = 84;
constexpr int TextPadding = 4;

// The key's text, or the fallback where there is none.
QString TextOr(const char* key, const char* fallback)
{
    // ToolWindow::Text hands back the key itself while there is no proxy, so a text equal to its
    // key counts as missing.
    const QString text = ToolWindow::Text(key);
    return text == QLatin1String(key) ? QString::fromUtf8(fallback) : text;
}

// Serves both the painted cell and the popup, so the two show the same word for a choice.
QString ChoiceName(MergeChoice choice)
{
    switch (choice) {
    case MergeChoice::Left:
        return QStringLiteral("Left");
    case MergeChoice::Right:
        return QStringLiteral("Right");
    case MergeChoice::Both:
        return QStringLiteral("Both");
    }
    return QString::number(static_cast<int>(choice));
}

// Paints the part of a (possibly very long) line that is in sight: from the first character
// left of the viewport's edge to the last one before its right edge.
void PaintSlice(QPainter* painter, int x, int baseline, int viewportWidth, const QString& text, int advance)
{
    if (text.isEmpty())
        return;
    // Counts the whole characters hidden at the left: at x = -1003 with an advance of 8 it is 125,
    // and drawing starts at -1003 + 1000 = -3, so the half-hidden character still shows. The
    // advance must be at least 1, which BuildRowsArea sees to.
    const qsizetype skip = std::max(0, -x) / advance;
    if (skip >= text.size())
        return;
    // The 2 extra characters cover the ones cut at either edge: 800 pixels at 8 each give 102. A
    // text starting well right of the viewport, such as x = 820, gives -2 + 2 = 0 and is not
    // drawn.
    const qsizetype count = (viewportWidth - std::max(0, x)) / advance + 2;
    if (count <= 0)
        return;
    QString slice = text.mid(skip, count);
    // One space for one tab keeps every character a single advance wide, which the positions here
    // and the measured line lengths count on.
    slice.replace(QLatin1Char('\t'), QLatin1Char(' '));
    painter->drawText(QPoint(x + static_cast<int>(skip) * advance, baseline), slice);
}

// The heading over the rows: the same columns, scrolled sideways with them.
class DiffHeading : public QWidget
{
public:
    DiffHeading(DiffWindow* window, DiffViewModel* model, QListView* rows)
        : QWidget(window)
        , m_window(window)
        , m_model(model)
        , m_rows(rows)
    {
        setObjectName(QStringLiteral("DiffHeading"));
        setFixedHeight(fontMetrics().height() + 10);
        // The heading is no part of the list's scrolled area, so it has to repaint itself whenever
        // the list moves sideways.
        connect(rows->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
        connect(model, &DiffViewModel::LeftHeaderChanged, this, qOverload<>(&QWidget::update));
        connect(model, &DiffViewModel::RightHeaderChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ToolRowDelegate::Token("Brush.Bg.Panel"));
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        painter.setFont(bold);
        // Turns the list's scroll position into the left edge Layout expects. With no frame and
        // the bar at 120 the columns start at -120, just as the rows below do.
        const int offset = m_rows->frameWidth() - m_rows->horizontalScrollBar()->value();
        const DiffWindow::Columns c = m_window->Layout(offset);
        const QColor secondary = ToolRowDelegate::Token("Brush.Text.Secondary");
        const QRect all = rect().adjusted(0, 4, 0, -4);
        auto cell = [&](int x, int width) { return QRect(x + 6, all.top(), width - 12, all.height()); };
        ToolRowDelegate::PaintText(&painter, cell(c.LeftText, c.TextWidth), m_model->LeftHeader(), secondary);
        ToolRowDelegate::PaintText(&painter, cell(c.Choice, ChoiceWidth), TextOr("diff.merge", "Merge"), secondary);
        ToolRowDelegate::PaintText(&painter, cell(c.RightText, c.TextWidth), m_model->RightHeader(), secondary);
    }

private:
    DiffWindow* m_window;
    DiffViewModel* m_model;
    QListView* m_rows;
};

} // namespace

DiffWindow::DiffWindow(std::shared_ptr<DiffViewModel> model, QWidget* owner)
    : ToolWindow(owner, 1020, 660)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("DiffWindow"));
    // The guard gets functions instead of values, so the flag and the texts are read when the
    // question comes up, not when the window is built.
    m_closeGuard = new UnsavedCloseGuard(
        this, [this] { return m_choicesChanged; },
        [] {
            return UnsavedQuestion { QStringLiteral("UnsavedChoicesDialog"),
                TextOr("diff.unsavedTitle", "Unsaved merge"),
                TextOr("diff.unsavedAsk", "The merge choices have not been saved. Discard them and close?") };
        });
    DiffViewModel* vm = m_model.get();
    Binding::OneWay(vm, "Title", this, "windowTitle");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(BuildTopBar());
    auto* binary = new QLabel(this);
    binary->setObjectName(QStringLiteral("BinarySummary"));
    // Plain text keeps the label from reading angle brackets in the summary as markup.
    binary->setTextFormat(Qt::PlainText);
    binary->setWordWrap(true);
    binary->setAlignment(Qt::AlignCenter);
    QFont large = binary->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    binary->setFont(large);
    Binding::OneWay(vm, "Summary", binary, "text");
    BindVisible(vm, "IsBinary", binary);
    layout->addWidget(binary, 1);
    QWidget* area = BuildRowsArea();
    BindVisible(vm, "IsBinary", area, true);
    layout->addWidget(area, 1);
    layout->addWidget(BuildBottomBar());

    KeyPreviewFilter::Install(this, [this](QKeyEvent* key) {
        switch (key->key()) {
        // Escape takes the same way out as the close button: close() leads to closeEvent, where
        // the guard can still ask about unsaved choices.
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_F7:
            m_model->PreviousChangeCommand()->Execute();
            return true;
        case Qt::Key_F8:
            m_model->NextChangeCommand()->Execute();
            return true;
        default:
            return false;
        }
    });
}

DiffWindow::~DiffWindow()
{
    // The list is a child and is deleted by the base class after m_model has been released, so it
    // must let go of the rows first.
    m_rows->setModel(nullptr);
    // A comparison or a save still running goes on to its end with the model held for it.
    std::shared_ptr<DiffViewModel> model = m_model;
    // The condition below uses plain pointers; the shared pointer handed to the keeper is what
    // keeps them valid after this window is gone.
    DiffViewModel* raw = model.get();
    AsyncCommand* saveLeft = raw->SaveMergedToLeftCommand();
    AsyncCommand* saveRight = raw->SaveMergedToRightCommand();
    RunKeeper* keeper = RunKeeper::Keep(model,
        [raw, saveLeft, saveRight] { return raw->IsLoading() || saveLeft->IsRunning() || saveRight->IsRunning(); }, {});
    if (keeper) {
        // Every state the condition reads has its change signal tied to Check: the loading flag
        // here, both save commands below. A new kind of run needs adding in both places, or its
        // end would go unnoticed.
        connect(raw, &DiffViewModel::IsLoadingChanged, keeper, &RunKeeper::Check);
        for (AsyncCommand* command : { saveLeft, saveRight })
            connect(command, &AsyncCommand::IsRunningChanged, keeper, &RunKeeper::Check);
    }
}

QWidget* DiffWindow::BuildTopBar()
{
    DiffViewModel* vm = m_model.get();
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Both headers have the same stretch and so share the width evenly; the sign is added in the
    // left pass only, which puts it between them.
    for (const bool left : { true, false }) {
        auto* header = new ElidedLabel(bar);
        header->setObjectName(left ? QStringLiteral("LeftHeader") : QStringLiteral("RightHeader"));
        QFont bold = header->font();
        bold.setWeight(QFont::DemiBold);
        header->setFont(bold);
        Binding::OneWay(vm, left ? "LeftHeader" : "RightHeader", header, "text");
        row->addWidget(header, 1);
        if (left) {
            auto* sign = new QLabel(QStringLiteral("↔"), bar);
            sign->setTextFormat(Qt::PlainText);
            sign->setProperty("themeRole", QStringLiteral("secondary"));
            row->addWidget(sign);
        }
    }
    QPushButton* previous = CreateButton(QStringLiteral("PrevButton"), QStringLiteral("diff.prev"), 0, bar);
    QPushButton* next = CreateButton(QStringLiteral("NextButton"), QStringLiteral("diff.next"), 0, bar);
    Binding::ToCommand(previous, vm->PreviousChangeCommand());
    Binding::ToCommand(next, vm->NextChangeCommand());
    BindVisible(vm, "IsBinary", previous, true);
    BindVisible(vm, "IsBinary", next, true);
    QPushButton* close = CreateButton(QStringLiteral("CloseButton"), QStringLiteral("common.close"), 64, bar);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(close);
    return bar;
}

QWidget* DiffWindow::BuildBottomBar()
{
    DiffViewModel* vm = m_model.get();
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Each pair is a label's object name and the model property it shows.
    for (const auto& [name, property] :
        { std::pair { "SummaryText", "Summary" }, std::pair { "MergeStatusText", "MergeStatus" } }) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setProperty("themeRole", QStringLiteral("secondary"));
        Binding::OneWay(vm, property, label, "text");
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    // One entry for each save button, so that both are built and bound in the same way.
    const struct
    {
        const char* Name;
        const char* Key;
        const char* Tip;
        AsyncCommand* Command;
    } saves[] = { { "SaveLeftButton", "diff.saveLeft", "diff.saveLeftTip", vm->SaveMergedToLeftCommand() },
        { "SaveRightButton", "diff.saveRight", "diff.saveRightTip", vm->SaveMergedToRightCommand() } };
    for (const auto& save : saves) {
        QPushButton* button = CreateButton(QString::fromLatin1(save.Name), QString::fromLatin1(save.Key), 0, bar);
        TrBinding::Bind(button, "toolTip", QString::fromLatin1(save.Tip));
        Binding::ToCommand(button, save.Command);
        BindVisible(vm, "IsBinary", button, true);
        row->addWidget(button);
    }
    return bar;
}

QWidget* DiffWindow::BuildRowsArea()
{
    DiffViewModel* vm = m_model.get();
    auto* area = new QFrame(this);
    area->setObjectName(QStringLiteral("ComparisonArea"));
    area->setFrameShape(QFrame::StyledPanel);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Set before the heading is made, because the heading's constructor connects to this list's
    // scroll bar.
    m_rows = MakeRowList(area, "RowsList");
    m_rows->setFont(MonospaceFont::Get());
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Scrolling by pixels makes the bar's value a pixel offset, which DiffHeading subtracts as it
    // is.
    m_rows->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_rows->setFrameShape(QFrame::NoFrame);
    const QFontMetrics metrics(MonospaceFont::Get());
    // In a monospaced font one character's width stands for all. The lower bound of 1 keeps the
    // divisions in PaintSlice away from zero.
    m_advance = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    const int height = metrics.height() + 6;
    m_delegate = new ToolRowDelegate(
        height, [this](QPainter* painter, const QRect& rect, int index, bool) { PaintRow(painter, rect, index); },
        m_rows);
    m_rows->setItemDelegate(m_delegate);
    m_rows->setModel(vm->Rows());
    // Mouse presses arrive at the viewport and key presses at the list itself, so eventFilter has
    // to watch both.
    m_rows->viewport()->installEventFilter(this);
    m_rows->installEventFilter(this);
    m_heading = new DiffHeading(this, vm, m_rows);
    stack->addWidget(m_heading);
    stack->addWidget(m_rows, 1);

    // The rows come whole, one reset a comparison. A choice box left open would choose for
    // whatever row now has its index.
    connect(vm->Rows(), &QAbstractItemModel::modelReset, this, [this] {
        CloseChoicePopup(m_rows->viewport());
        // The choices belonged to the rows just replaced, so there is nothing left to ask about on
        // closing.
        m_choicesChanged = false;
        MeasureLines();
    });
    connect(vm, &DiffViewModel::SelectedRowChanged, this, [this] {
        const int row = m_model->SelectedRow();
        // The model may report no row, as -1, or one outside the present rows; the list then stays
        // where it is.
        if (row < 0 || row >= m_model->Rows()->Count())
            return;
        const QModelIndex index = m_model->Rows()->index(row);
        // The list reports its current row back to the model below, so an index that is already
        // current is not set again. Scrolling still happens, which brings a selected change back
        // into sight.
        if (m_rows->currentIndex() != index)
            m_rows->setCurrentIndex(index);
        m_rows->scrollTo(index);
    });
    // Connected after setModel, since setting a model gives the view a new selection model. No
    // current row is passed on as -1.
    connect(m_rows->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { m_model->SetSelectedRow(current.isValid() ? current.row() : -1); });
    // Rows that were in the model before the reset signal was connected are measured here.
    MeasureLines();
    return area;
}

void DiffWindow::MeasureLines()
{
    qsizetype longest = 0;
    // The longest line of either side counts for both, because the two text columns have equal
    // widths. A side without a text counts as 0.
    for (const DiffRowViewModel& row : m_model->Rows()->Rows())
        longest = std::max({ longest, row.Row.LeftText ? row.Row.LeftText->size() : 0,
            row.Row.RightText ? row.Row.RightText->size() : 0 });
    // Stored before Layout is called, which reads it to get the row width.
    m_longest = longest;
    m_delegate->SetRowWidth(Layout(0).Width);
    // New text widths move the columns, and the heading gets no signal for that.
    m_heading->update();
}

DiffWindow::Columns DiffWindow::Layout(int left) const
{
    // Before the list is made, the window's own width stands in for the viewport's.
    const int viewport = m_rows ? m_rows->viewport()->width() : width();
    // Reckoned in 64 bits, as a very long line times the advance can exceed an int.
    const qint64 longest = static_cast<qint64>(m_longest) * m_advance + TextPadding * 2;
    // Half of what the fixed columns leave, and at least 40. A viewport of 1000 gives (1000 - 96 -
    // 84) / 2 = 410.
    const int half = std::max(40, (viewport - 2 * NumberWidth - ChoiceWidth) / 2);
    // Short lines fill the viewport and long ones widen the row. At an advance of 8, 50 characters
    // need 408, so 410 holds; 200 need 1608 and win. The cap of 4194304 keeps the sum of both
    // columns within an int; characters beyond it cannot be scrolled to.
    const int text = static_cast<int>(std::min<qint64>(std::max<qint64>(half, longest), 1 << 22));
    Columns c {};
    // With left 0 and a text width of 410 the edges are 0, 48, 458, 542 and 590, and the width is
    // 1000. A negative left, from scrolling sideways, shifts them all alike.
    c.LeftNumber = left;
    c.LeftText = left + NumberWidth;
    c.Choice = c.LeftText + text;
    c.RightNumber = c.Choice + ChoiceWidth;
    c.RightText = c.RightNumber + NumberWidth;
    c.TextWidth = text;
    c.Width = 2 * NumberWidth + ChoiceWidth + 2 * text;
    return c;
}

QRect DiffWindow::ChoiceCell(int row) const
{
    // visualRect already contains the scrolling, so the cell for a click or a popup lies where
    // PaintRow painted it.
    return ChoiceCell(m_rows->visualRect(m_model->Rows()->index(row)));
}

QRect DiffWindow::ChoiceCell(const QRect& row) const
{
    const Columns c = Layout(row.left());
    // Inset within its column by 4 pixels at each side and 1 above and below. A choice column at
    // 458 gives a cell from 462, 76 wide.
    return QRect(c.Choice + 4, row.top() + 1, ChoiceWidth - 8, row.height() - 2);
}

void DiffWindow::PaintRow(QPainter* painter, const QRect& rect, int index)
{
    const auto* rows = m_model->Rows();
    if (index >= rows->Count())
        return;
    const DiffRowViewModel& row = rows->At(index);
    const Columns c = Layout(rect.left());
    const int viewport = m_rows->viewport()->width();
    const int advance = m_advance;
    const QColor primary = ToolRowDelegate::Token("Brush.Text.Primary");
    const QColor secondary = ToolRowDelegate::Token("Brush.Text.Secondary");
    const QVariant kind = QVariant::fromValue(row.Kind());
    const QFontMetrics metrics = painter->fontMetrics();
    // drawText places text by its baseline, so the line is centred first and the ascent added. In
    // a row 6 pixels higher than the font, 3 stay free above.
    const int baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    for (const bool left : { true, false }) {
        const int textX = left ? c.LeftText : c.RightText;
        const QRect textRect(textX, rect.top(), c.TextWidth, rect.height());
        // Most rows are equal and uncoloured: blending a clear brush over the row would cost a
        // page its frame.
        const QBrush brush
            = DiffSideBrushConverter::Convert(kind, left ? QStringLiteral("Left") : QStringLiteral("Right"));
        // A text column can be millions of pixels wide, so the fill is cut to the viewport.
        if (brush.color().alpha() > 0)
            painter->fillRect(textRect.intersected(QRect(0, rect.top(), viewport, rect.height())), brush);
        // The 6 pixels taken off separate number and text. That leaves 42: at an advance of 8,
        // five digits need 40 and are drawn directly, starting 2 pixels in, while six need 48 and
        // go to PaintText.
        const QRect number(left ? c.LeftNumber : c.RightNumber, rect.top(), NumberWidth - 6, rect.height());
        const QString line = left ? row.LeftLine() : row.RightLine();
        // A number that fits (monospaced, so its width is known) is drawn at its place without
        // being measured or laid out: a page paints a hundred of them.
        if (line.size() * advance <= number.width()) {
            painter->setPen(secondary);
            painter->drawText(QPoint(number.right() + 1 - static_cast<int>(line.size()) * advance, baseline), line);
        } else {
            ToolRowDelegate::PaintText(painter, number, line, secondary, Qt::AlignRight);
        }
        // The number was drawn in the secondary colour, so the pen is set again for each side's
        // text.
        painter->setPen(primary);
        PaintSlice(painter, textX + TextPadding, baseline, viewport, left ? row.LeftText() : row.RightText(), advance);
    }
    // Comes after both sides because the smaller font stays set on the painter, and the texts rely
    // on characters as wide as m_advance.
    if (row.IsChange()) {
        QFont small = painter->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter->setFont(small);
        ToolRowDelegate::PaintChoiceCell(painter, ChoiceCell(rect), ChoiceName(row.Choice), primary);
    }
}

bool DiffWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_rows && watched == m_rows && event->type() == QEvent::KeyPress
        && IsChoiceKey(static_cast<QKeyEvent*>(event))) {
        const QModelIndex current = m_rows->currentIndex();
        // On a row without a change the key is not consumed and the list handles it as usual.
        if (!current.isValid() || current.row() >= m_model->Rows()->Count()
            || !m_model->Rows()->At(current.row()).IsChange())
            return false;
        // The popup is placed by the cell's visible position, so the row is scrolled into sight
        // first.
        m_rows->scrollTo(current);
        OpenChoice(current.row());
        return true;
    }
    // A press on a change's choice cell opens the popup; one elsewhere goes on to the list, which
    // selects as usual.
    if (m_rows && watched == m_rows->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_rows->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid() && m_model->Rows()->At(index.row()).IsChange()
            && ChoiceCell(index.row()).contains(mouse->position().toPoint())) {
            // Returning true keeps this press from the list, so the row has to be made current by
            // hand.
            m_rows->setCurrentIndex(index);
            OpenChoice(index.row());
            return true;
        }
    }
    return ToolWindow::eventFilter(watched, event);
}

void DiffWindow::OpenChoice(int row)
{
    QStringList names;
    // The popup answers with an index into these names, so they must keep the order of Choices(),
    // through which the answer is turned back into a choice.
    for (const MergeChoice choice : DiffRowViewModel::Choices())
        names << ChoiceName(choice);
    const int current = static_cast<int>(DiffRowViewModel::Choices().indexOf(m_model->Rows()->At(row).Choice));
    // The answer may come after the window is gone or the rows were replaced, so the callback
    // checks both before it touches the model.
    QPointer<DiffWindow> self(this);
    OpenChoicePopup(m_rows->viewport(), ChoiceCell(row), names, current, [self, row](int chosen) {
        if (!self || row >= self->m_model->Rows()->Count())
            return;
        // value() yields a default choice for an index outside the list instead of failing.
        const MergeChoice choice = DiffRowViewModel::Choices().value(chosen);
        // Picking the choice already set changes nothing and must not make the window ask about
        // unsaved choices.
        if (self->m_model->Rows()->At(row).Choice == choice)
            return;
        self->m_model->SetChoice(row, choice);
        self->m_choicesChanged = true;
    });
}

void DiffWindow::closeEvent(QCloseEvent* event)
{
    // The base handler raises Closed, on which the owner may clean up, so it is reached only when
    // the guard lets the window go.
    if (m_closeGuard->AllowClose(event))
        ToolWindow::closeEvent(event);
}

} // namespace Norvane
