#include "Norvane.Desktop/Shell/OperationQueueView.h"

#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// The fixed colour of a failed job's status, readable on both themes' panels.
constexpr QRgb FaultedStatus = 0xFFE08A8A;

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
    };
    update();
    for (auto signal : { &OperationItemViewModel::FractionChanged, &OperationItemViewModel::StatusChanged,
             &OperationItemViewModel::IsFaultedChanged, &OperationItemViewModel::CancelCaptionChanged })
        QObject::connect(item, signal, row, update);
    QObject::connect(&ThemeResources::Instance(), &ThemeResources::Changed, row, update);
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
    const int count = m_model ? m_model->Operations()->Count() : 0;
    for (int i = 0; i < count; ++i)
        box->addWidget(BuildRow(m_model->Operations()->At(i), this));
    setVisible(count > 0);
}

} // namespace Norvane
