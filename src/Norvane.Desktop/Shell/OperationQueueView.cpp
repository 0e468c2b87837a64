#include "Norvane.Desktop/Shell/OperationQueueView.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// The fixed colour of a failed job's status, readable on both themes' panels.
constexpr QRgb FaultedStatus = 0xFFE08A8A;

// How far the focus ring stands out of its row, into the list's side margins.
constexpr int RingOutset = 6;

// Out of the focus chain: a click on a row's button leaves the focus where it was, and the
// keyboard acts on the list's current row instead.
QPushButton* RowButton(QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

// One job row; follows its model until either goes away.
QWidget* BuildRow(OperationItemViewModel* item, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("OperationRow"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 3, 0, 3);
    grid->setColumnMinimumWidth(0, 130);
    grid->setColumnStretch(1, 1);

    auto* title = new QLabel(item->Title(), row);
    title->setFixedWidth(130);
    grid->addWidget(title, 0, 0, Qt::AlignVCenter);

    auto* progressColumn = new QVBoxLayout;
    progressColumn->setSpacing(2);
    progressColumn->setContentsMargins(0, 0, 10, 0);
    auto* bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("OperationProgress"));
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    auto* status = new OperationStatusLabel(row);
    status->setObjectName(QStringLiteral("OperationStatus"));
    status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont small = status->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    status->setFont(small);
    progressColumn->addWidget(bar);
    progressColumn->addWidget(status);
    grid->addLayout(progressColumn, 0, 1, Qt::AlignVCenter);

    auto* pause = RowButton(row, QStringLiteral("PauseResumeButton"));
    TrBinding::Bind(pause, "text", QStringLiteral("op.pauseResume"));
    QObject::connect(pause, &QPushButton::clicked, item, [item] { item->PauseResumeCommand()->Execute(); });
    grid->addWidget(pause, 0, 2);
    auto* cancel = RowButton(row, QStringLiteral("CancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, item, [item] { item->CancelCommand()->Execute(); });
    grid->addWidget(cancel, 0, 3);

    const auto update = [item, bar, status, pause, cancel] {
        bar->setValue(static_cast<int>(std::clamp(item->Fraction(), 0.0, 1.0) * 1000));
        status->SetStatus(item->Status());
        const QColor colour = item->IsFaulted()
            ? QColor::fromRgba(FaultedStatus)
            : ThemeResources::Instance().Color(QStringLiteral("Brush.Text.Secondary"));
        // Progress ticks often; a sheet set again re-polishes the label for nothing.
        const QString sheet = QStringLiteral("color: %1;").arg(colour.name());
        if (status->styleSheet() != sheet)
            status->setStyleSheet(sheet);
        pause->setVisible(!item->IsFaulted());
        cancel->setText(item->CancelCaption());
        // The list's own keys for these buttons, which take no focus themselves.
        const ILocalizationService* texts = LocalizationProxy::CurrentService();
        pause->setToolTip(item->IsPaused() ? Tr(texts, QStringLiteral("op.resumeTip"), QStringLiteral("Resume (Space)"))
                                           : Tr(texts, QStringLiteral("op.pauseTip"), QStringLiteral("Pause (Space)")));
        cancel->setToolTip(IsFinished(item->Operation()->State())
                ? Tr(texts, QStringLiteral("op.closeTip"), QStringLiteral("Close (Delete)"))
                : Tr(texts, QStringLiteral("op.cancelTip"), QStringLiteral("Cancel (Delete)")));
    };
    update();
    for (auto signal : { &OperationItemViewModel::FractionChanged, &OperationItemViewModel::StatusChanged,
             &OperationItemViewModel::IsFaultedChanged, &OperationItemViewModel::IsPausedChanged,
             &OperationItemViewModel::CancelCaptionChanged })
        QObject::connect(item, signal, row, update);
    QObject::connect(&ThemeResources::Instance(), &ThemeResources::Changed, row, update);
    if (LocalizationProxy* proxy = LocalizationProxy::Instance())
        QObject::connect(proxy, &LocalizationProxy::TextsChanged, row, update);
    return row;
}

} // namespace

void OperationStatusLabel::SetStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    // Plain text from the job, shown as such whatever it holds.
    setToolTip(status.isEmpty() ? QString() : QStringLiteral("<qt>%1</qt>").arg(status.toHtmlEscaped()));
    update();
}

QString OperationStatusLabel::ShownText() const
{
    return fontMetrics().elidedText(m_status, Qt::ElideMiddle, contentsRect().width());
}

QSize OperationStatusLabel::sizeHint() const
{
    return { 0, fontMetrics().height() };
}

QSize OperationStatusLabel::minimumSizeHint() const
{
    return sizeHint();
}

void OperationStatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

OperationQueueView::OperationQueueView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OperationQueue"));
    setProperty("themeRole", QStringLiteral("panel"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(0);
    setVisible(false);
    connect(&ThemeResources::Instance(), &ThemeResources::Changed, this, qOverload<>(&QWidget::update));
}

void OperationQueueView::SetModel(OperationQueueViewModel* model)
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (model) {
        auto* rows = model->Operations();
        m_connections << connect(rows, &QAbstractItemModel::rowsInserted, this, &OperationQueueView::Rebuild)
                      << connect(rows, &QAbstractItemModel::rowsRemoved, this, &OperationQueueView::Rebuild)
                      << connect(rows, &QAbstractItemModel::modelReset, this, &OperationQueueView::Rebuild);
    }
    Rebuild();
}

void OperationQueueView::Rebuild()
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    const int count = m_model ? m_model->Operations()->Count() : 0;
    int current = -1;
    for (int i = 0; i < count; ++i) {
        OperationItemViewModel* item = m_model->Operations()->At(i);
        if (item == m_currentItem)
            current = i;
        m_rows << BuildRow(item, this);
        box->addWidget(m_rows.last());
    }
    // The same job stays current; when its row went, the row that took its place.
    SetCurrent(current >= 0 ? current : m_current);
    if (count == 0 && hasFocus())
        emit LeaveRequested();
    setVisible(count > 0);
}

int OperationQueueView::CurrentRow() const
{
    return m_rows.isEmpty() ? -1 : m_current;
}

void OperationQueueView::SetCurrent(int row)
{
    m_current = std::clamp(row, 0, std::max(0, static_cast<int>(m_rows.size()) - 1));
    m_currentItem = m_rows.isEmpty() ? nullptr : m_model->Operations()->At(m_current);
    update();
}

bool OperationQueueView::FocusRows()
{
    if (m_rows.isEmpty() || !isVisible())
        return false;
    setFocus(Qt::ShortcutFocusReason);
    return true;
}

bool OperationQueueView::HandleKey(QKeyEvent* event)
{
    if (!hasFocus())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int key = event->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return false;
    const bool plain = modifiers == Qt::NoModifier;
    const int row = CurrentRow();
    OperationItemViewModel* item = row >= 0 ? m_model->Operations()->At(row) : nullptr;
    switch (key) {
    case Qt::Key_Up:
        SetCurrent(m_current - 1);
        return true;
    case Qt::Key_Down:
        SetCurrent(m_current + 1);
        return true;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        SetCurrent(0);
        return true;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        SetCurrent(static_cast<int>(m_rows.size()) - 1);
        return true;
    // A held key acts once: a repeating Space would pause and resume by turns, a repeating
    // Delete close one ended row after another.
    case Qt::Key_Space:
        if (plain && item && !event->isAutoRepeat())
            item->PauseResumeCommand()->Execute();
        return true;
    case Qt::Key_Delete:
        if (plain && item && !event->isAutoRepeat())
            item->CancelCommand()->Execute();
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        emit LeaveRequested();
        return true;
    default:
        break;
    }
    // Typed text starts the command line, as it does from a panel.
    const QString text = event->text();
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); }))
        return false;
    // Any other key (Enter, Insert, Backspace, Shift+Delete) would act on the panel's cursor,
    // which the user does not look at now.
    return true;
}

void OperationQueueView::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event))
        QWidget::keyPressEvent(event);
}

void OperationQueueView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void OperationQueueView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// The ring around the current row while the list holds the focus, in the accent colour and
// width of every other control's focus ring. It stands in the row's own top and bottom
// margins and the list's side margins, where no child paints over it.
void OperationQueueView::paintEvent(QPaintEvent*)
{
    const int row = CurrentRow();
    if (!hasFocus() || row < 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ThemeResources::Instance().Color(QStringLiteral("Brush.Accent")), 2));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring
        = QRectF(m_rows.at(row)->geometry().adjusted(-RingOutset, 0, RingOutset, 0)).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(ring, 3, 3);
}

} // namespace Norvane
