/*
 * Builds the window around a loaded viewer model: a top bar with buttons and a status text, and
 * the shared body below it. Bindings carry the model's title, status and image state to the
 * widgets, button clicks run the model's commands, and the log-filter click passes the file's path
 * to a handler supplied from outside. The body gets the model once the widgets around it are
 * bound.
 */
#include "Norvane.Desktop/Views/Tools/ViewerWindow.h"

#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/Tools/ViewerBody.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

namespace {
// Converter for the enabled bindings: IsImage true gives false, so an image disables the button.
QVariant Not(const QVariant& value)
{
    return !value.toBool();
}
} // namespace

ViewerWindow::ViewerWindow(ViewerViewModel* model, QWidget* owner)
    : ToolWindow(owner)
    , m_model(model)
    , m_body(new ViewerBody(true, this))
    , m_status(new ElidedLabel(this))
{
    setObjectName(QStringLiteral("ViewerWindow"));
    // As a child of the window the model is deleted by Qt along with it, so the caller no longer
    // owns it.
    model->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QHBoxLayout* row = nullptr;
    layout->addWidget(CreateTopBar(this, &row));
    layout->addWidget(m_body, 1);

    QPushButton* hex = CreateButton(QStringLiteral("HexButton"), QStringLiteral("viewer.hexText"), 92, this);
    QPushButton* wrap = CreateButton(QStringLiteral("WrapButton"), QStringLiteral("viewer.wrap"), 64, this);
    QPushButton* logFilter
        = CreateButton(QStringLiteral("LogFilterButton"), QStringLiteral("logfilter.openFromViewer"), 72, this);
    TrBinding::Bind(logFilter, "toolTip", QStringLiteral("logfilter.title"));
    QPushButton* close = CreateButton(QStringLiteral("CloseButton"), QStringLiteral("common.close"), 72, this);
    m_status->setObjectName(QStringLiteral("StatusText"));
    m_status->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
    row->addWidget(hex);
    row->addWidget(wrap);
    row->addWidget(logFilter);
    // The stretch gives the status text the spare width and keeps the close button at the far end.
    row->addWidget(m_status, 1);
    row->addWidget(close);

    Binding::OneWay(model, "Title", this, "windowTitle");
    Binding::OneWay(model, "StatusText", m_status, "text");
    Binding::ToCommand(hex, model->ToggleHexCommand());
    Binding::ToCommand(wrap, model->ToggleWrapCommand());
    for (QPushButton* button : { hex, wrap, logFilter })
        Binding::OneWay(model, "IsImage", button, "enabled", Not);
    connect(logFilter, &QPushButton::clicked, this, &ViewerWindow::OpenLogFilter);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    m_body->SetModel(model);
    m_body->Text()->setFocus();

    KeyPreviewFilter::Install(this, [this](QKeyEvent* key) {
        if (key->key() != Qt::Key_Escape && key->key() != Qt::Key_F3)
            return false;
        this->close();
        return true;
    });
}

void ViewerWindow::OpenLogFilter()
{
    // Calling an empty std::function throws, so an unset handler is caught here, as is a model
    // without a path. The handler is read at click time and can therefore be set after
    // construction.
    if (m_openLogFilter && m_model->Path())
        m_openLogFilter(*m_model->Path());
}

} // namespace Norvane
