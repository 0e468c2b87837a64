/*
 * Lays out the synchronisation window and turns clicks and keys on its painted rows into direction
 * changes. The constructor binds options, buttons and status text to the SyncViewModel and hands
 * the model's rows to a list whose delegate paints them. Painting, hit testing, tooltips and the
 * choice box take their cells from Layout(), so what is drawn and what reacts stay in the same
 * place. Input reaches eventFilter(), which opens the choice box through OpenDirection(); the pick
 * goes back to the model through SetDirection(). Locked rows, and every row while the model is
 * busy, refuse the box.
 */
#include "Norvane.Desktop/Views/Tools/SyncDialog.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// Fixed width of the direction column; the other three columns share the rest. The heading and
// Layout() both use it, so a change here moves both.
constexpr int ActionWidth = 96;

QString DirectionName(SyncDirection direction)
{
    switch (direction) {
    case SyncDirection::None:
        return QStringLiteral("None");
    case SyncDirection::ToRight:
        return QStringLiteral("ToRight");
    case SyncDirection::ToLeft:
        return QStringLiteral("ToLeft");
    }
    // Reached only by a value outside the three enumerators, which then shows as its number
    // instead of an empty cell.
    return QString::number(static_cast<int>(direction));
}

} // namespace

// The model must not be null: labels, commands and rows are read from it at once.
SyncDialog::SyncDialog(std::shared_ptr<SyncViewModel> model, QWidget* owner)
    : ToolDialog(owner, 860, 600, "sync.title")
    , m_model(std::move(model))
    , m_rows(MakeRowList(this, "RowsList"))
{
    setObjectName(QStringLiteral("SyncDialog"));
    SyncViewModel* vm = m_model.get();
    Body()->setSpacing(10);

    auto* names = new QHBoxLayout;
    for (const bool left : { true, false }) {
        auto* label = new ElidedLabel(this);
        label->setObjectName(left ? QStringLiteral("LeftLabel") : QStringLiteral("RightLabel"));
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
        label->SetText(left ? vm->LeftLabel() : vm->RightLabel());
        names->addWidget(label, 1);
        if (left) {
            auto* sign = new QLabel(QStringLiteral("⇄"), this);
            sign->setTextFormat(Qt::PlainText);
            sign->setProperty("themeRole", QStringLiteral("secondary"));
            sign->setContentsMargins(12, 0, 12, 0);
            names->addWidget(sign);
        }
    }
    Body()->addLayout(names);

    auto* options = new QHBoxLayout;
    options->setSpacing(14);
    // The second string does double duty: it is the check box's objectName and the name of the
    // model property bound to it, so renaming the property in the model means renaming it here.
    for (const auto& [key, property] :
        { std::pair { "sync.recursive", "Recursive" }, { "sync.showEqual", "ShowEqual" } }) {
        auto* check = new QCheckBox(this);
        check->setObjectName(QString::fromLatin1(property));
        TrBinding::Bind(check, "text", QString::fromLatin1(key));
        Binding::TwoWay(vm, property, check, "checked");
        options->addWidget(check);
    }
    QPushButton* compare = MakeButton("CompareButton", "sync.compare", 90);
    Binding::ToCommand(compare, vm->CompareCommand());
    QPushButton* run = MakeButton("SyncButton", "sync.run", 110);
    Binding::ToCommand(run, vm->SynchronizeCommand());
    QPushButton* cancel = MakeButton("CancelButton", "common.cancel", 70);
    Binding::ToCommand(cancel, vm->CancelCommand());
    // Sets the present state at once, so a window opened on a model that is already busy starts
    // with the button visible.
    BindVisible(vm, "IsBusy", cancel);
    options->addWidget(compare);
    options->addWidget(run);
    options->addWidget(cancel);
    options->addStretch();
    Body()->addLayout(options);

    // The heading paints with the rows' own column layout, so the two always line up.
    auto* header = new QWidget(this);
    header->setProperty("themeRole", QStringLiteral("panel"));
    header->setFixedHeight(26);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(2, 0, 2, 0);
    headerRow->setSpacing(0);
    // The stretches 20, 12 and 12 add up to the 44 that Layout() divides by, and 0 marks the
    // column of fixed width. They must change together with Layout(), as must the side margins of
    // 2 above.
    const struct
    {
        const char* Key;
        int Stretch;
    } headings[] = { { "sync.file", 20 }, { "sync.left", 12 }, { "sync.action", 0 }, { "sync.right", 12 } };
    for (const auto& heading : headings) {
        QLabel* caption = MakeCaption(heading.Key);
        QFont bold = caption->font();
        bold.setWeight(QFont::DemiBold);
        caption->setFont(bold);
        caption->setContentsMargins(6, 4, 6, 4);
        if (heading.Stretch == 0)
            caption->setFixedWidth(ActionWidth);
        headerRow->addWidget(caption, heading.Stretch);
    }
    auto* table = new QVBoxLayout;
    table->setSpacing(0);
    table->addWidget(header);

    // The list is the delegate's parent because setItemDelegate() takes no ownership. The callback
    // reads the row from the model at each paint, so no row data is cached here.
    auto* delegate = new ToolRowDelegate(
        24,
        [this](QPainter* painter, const QRect& rect, int index, bool) {
            const auto* rows = m_model->Rows();
            if (index >= rows->Count())
                return;
            const SyncRowViewModel& row = rows->At(index);
            const Columns columns = Layout(rect);
            const QColor primary = ToolRowDelegate::Token("Brush.Text.Primary");
            const QColor secondary = ToolRowDelegate::Token("Brush.Text.Secondary");
            ToolRowDelegate::PaintText(painter, columns.Path.adjusted(4, 0, -4, 0), row.Path(), primary);
            ToolRowDelegate::PaintText(painter, columns.Left.adjusted(4, 0, -4, 0), row.LeftText(), secondary);
            ToolRowDelegate::PaintText(painter, columns.Right.adjusted(4, 0, -4, 0), row.RightText(), secondary);
            // The direction cell looks like the box it opens.
            ToolRowDelegate::PaintChoiceCell(painter, columns.Action.adjusted(6, 2, -6, -2),
                DirectionName(row.Direction), row.Locked ? secondary : primary);
        },
        m_rows);
    m_rows->setItemDelegate(delegate);
    m_rows->setModel(vm->Rows());
    // Two filters for two sources: mouse presses and tooltips arrive at the viewport, key presses
    // at the list, which holds the focus.
    m_rows->viewport()->installEventFilter(this);
    m_rows->installEventFilter(this);
    table->addWidget(m_rows, 1);
    Body()->addLayout(table, 1);

    ElidedLabel* status = nullptr;
    QHBoxLayout* bottom = AddStatusRow(&status);
    Binding::OneWay(vm, "StatusText", status, "text");
    QPushButton* close = MakeButton("CloseButton", "common.close", 72);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close);
}

SyncDialog::~SyncDialog()
{
    // The list is a child widget, destroyed by the base class after m_model has been released.
    // Detaching it first keeps it from reaching rows that may have gone with the model.
    m_rows->setModel(nullptr);
}

// Splits a row into its four cells, in the coordinates of the given rectangle. A row 800 wide
// leaves 796 inside the margins and 700 beside the direction column: path gets 318 (700 * 20 /
// 44), left 190 (700 * 12 / 44) and right the remaining 192, which includes what the integer
// divisions drop. QRect::right() is left + width - 1, hence the + 1 where the next cell starts.
SyncDialog::Columns SyncDialog::Layout(const QRect& row) const
{
    const QRect inner = row.adjusted(2, 0, -2, 0);
    // Stays at 0 when the row is narrower than the direction column, so the shares below can't
    // turn negative.
    const int rest = std::max(0, inner.width() - ActionWidth);
    const int pathWidth = rest * 20 / 44;
    const int sideWidth = rest * 12 / 44;
    Columns columns;
    columns.Path = QRect(inner.left(), inner.top(), pathWidth, inner.height());
    columns.Left = QRect(columns.Path.right() + 1, inner.top(), sideWidth, inner.height());
    columns.Action = QRect(columns.Left.right() + 1, inner.top(), ActionWidth, inner.height());
    columns.Right
        = QRect(columns.Action.right() + 1, inner.top(), inner.right() - columns.Action.right(), inner.height());
    return columns;
}

// Depends on the scroll position through visualRect(), so the result holds only until the list
// scrolls or is resized.
QRect SyncDialog::DirectionCell(int row) const
{
    return Layout(m_rows->visualRect(m_model->Rows()->index(row))).Action;
}

// Returning true ends the event here; returning false leaves it to the list, so a click outside
// the direction cell still selects its row.
bool SyncDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rows && event->type() == QEvent::KeyPress && IsChoiceKey(static_cast<QKeyEvent*>(event))) {
        const QModelIndex current = m_rows->currentIndex();
        if (!current.isValid() || current.row() >= m_model->Rows()->Count())
            return false;
        // The key is the list's, whether or not the row can take another direction.
        if (!m_model->Rows()->At(current.row()).Locked && !m_model->IsBusy()) {
            // The choice box is placed on the row's visible rectangle, so the row must be in view
            // before OpenDirection() measures it.
            m_rows->scrollTo(current);
            OpenDirection(current.row());
        }
        return true;
    }
    if (watched != m_rows->viewport())
        return ToolDialog::eventFilter(watched, event);
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_rows->indexAt(help->pos());
        // Only the path cell has a tip; elsewhere a tip still showing is hidden. The event is
        // consumed either way, so the view's own tooltip handling doesn't run.
        if (index.isValid() && Layout(m_rows->visualRect(index)).Path.contains(help->pos())) {
            const QString text = m_model->Rows()->At(index.row()).DifferenceText(LocalizationProxy::CurrentService());
            QToolTip::showText(help->globalPos(), PlainToolTip(text), m_rows->viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_rows->indexAt(mouse->position().toPoint());
        if (!index.isValid() || mouse->button() != Qt::LeftButton)
            return false;
        const int row = index.row();
        // The 6 pixels on either side match the painted frame, so the middle 84 of the column's 96
        // pixels react, over the full row height.
        const QRect cell = DirectionCell(row).adjusted(6, 0, -6, 0);
        const SyncRowViewModel& item = m_model->Rows()->At(row);
        if (!cell.contains(mouse->position().toPoint()) || item.Locked || m_model->IsBusy())
            return false;
        // The consumed press doesn't reach the list, so the row has to be made current here.
        m_rows->setCurrentIndex(index);
        OpenDirection(row);
        return true;
    }
    return false;
}

// Offers the names in the order of Directions(), so the index the box hands back can be looked up
// in that same list. Both callers have already checked that the row is valid and unlocked and the
// model idle.
void SyncDialog::OpenDirection(int row)
{
    QStringList names;
    for (const SyncDirection direction : SyncRowViewModel::Directions())
        names << DirectionName(direction);
    const int current = static_cast<int>(SyncRowViewModel::Directions().indexOf(m_model->Rows()->At(row).Direction));
    // The callback runs later, when the user picks. The weak pointer doesn't prolong the model's
    // life, and the row number is checked again because the list may have shrunk meanwhile.
    std::weak_ptr<SyncViewModel> weak = m_model;
    OpenChoicePopup(
        m_rows->viewport(), DirectionCell(row).adjusted(6, 0, -6, 0), names, current, [weak, row](int chosen) {
            if (const auto model = weak.lock(); model && row < model->Rows()->Count())
                model->SetDirection(row, SyncRowViewModel::Directions().value(chosen));
        });
}

} // namespace Norvane
