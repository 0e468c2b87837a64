/*
 * Shows one viewer model at a time under a one-line header and can be switched to another.
 * SetDataContext hands the model to the body, which gets the content, while the header's title and
 * status are refreshed on the model's change signals. The panel does not own the model: it keeps a
 * guarded pointer to it and a list of the connections it made.
 */
#include "Norvane.Desktop/Views/Tools/QuickViewPanel.h"

#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/Tools/ViewerBody.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Norvane {

QuickViewPanel::QuickViewPanel(QWidget* parent)
    : QWidget(parent)
    , m_title(new ElidedLabel(this))
    , m_status(new ElidedLabel(this))
    , m_body(new ViewerBody(false, this))
{
    setObjectName(QStringLiteral("QuickViewPanel"));
    setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps these borders off the other child widgets; the names must
    // match the setObjectName calls.
    setStyleSheet(QStringLiteral("QWidget#QuickViewPanel { border-width: 2px; border-radius: 6px; }"
                                 "QWidget#QuickViewHeader { border-width: 0 0 1px 0; border-radius: 0; }"));
    setProperty("themeRole", QStringLiteral("panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("QuickViewHeader"));
    header->setProperty("themeRole", QStringLiteral("panel"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    auto* label = new QLabel(header);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("themeRole", QStringLiteral("accent"));
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    TrBinding::Bind(label, "text", QStringLiteral("quickview.label"));
    m_title->setObjectName(QStringLiteral("QuickViewTitle"));
    m_status->setObjectName(QStringLiteral("QuickViewStatus"));
    m_status->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_title->SetColorToken(QStringLiteral("Brush.Text.Primary"));
    QFont small = m_status->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_status->setFont(small);
    row->addWidget(label);
    row->addWidget(m_title, 1);
    row->addWidget(m_status, 0);
    layout->addWidget(header);
    layout->addWidget(m_body, 1);
    // A click in the text leaves the keyboard focus where it was.
    m_body->Text()->setFocusPolicy(Qt::NoFocus);
}

void QuickViewPanel::SetDataContext(ViewerViewModel* model)
{
    // Drops only the connections made here. Without this, setting the same model again would run
    // update twice for each change.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    m_body->SetModel(model);
    // Reads m_model, not the parameter: the guarded pointer turns null when the model is
    // destroyed, and the labels then become empty.
    auto update = [this] {
        m_title->SetText(m_model ? m_model->Title() : QString());
        m_status->SetText(m_model ? m_model->StatusText() : QString());
        // A status 200 pixels wide is guaranteed all 200, one of 500 only 320, so a long status
        // cannot claim the whole header from the title.
        m_status->setMinimumWidth(std::min(m_status->sizeHint().width(), 320));
    };
    if (model) {
        m_connections << connect(model, &ViewerViewModel::TitleChanged, this, update)
                      << connect(model, &ViewerViewModel::StatusTextChanged, this, update);
    }
    // Run once by hand, since no signal announces the switch itself; with a null model this blanks
    // the header.
    update();
}

} // namespace Norvane
