/*
 * Builds the one-line text prompt and turns its two buttons into a result. OK copies the text of
 * the box into m_result and then accepts; Cancel empties m_result and rejects.
 */
#include "Norvane.Desktop/Dialogs/PromptDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Norvane {

PromptDialog::PromptDialog(QWidget* owner)
    : ModalDialog(owner, 460, 12)
    , m_messageText(AddMessage("MessageText"))
    , m_input(new QLineEdit(this))
{
    m_input->setObjectName(QStringLiteral("Input"));
    Body()->addWidget(m_input);
    QHBoxLayout* row = AddButtonRow(8);
    m_okButton = AddButton(row, "OkButton", "common.ok", 84);
    m_cancelButton = AddButton(row, "CancelButton", "common.cancel", 84);
    SetDefaultButton(m_okButton);
    SetCancelButton(m_cancelButton);
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        // Stored before accept(), so the answer is already there for whatever runs when the dialog
        // finishes.
        m_result = m_input->text();
        accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_result.reset();
        reject();
    });
}

void PromptDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // Typing replaces the suggestion.
    QTimer::singleShot(0, this, [this] {
        // Runs from a zero timer, once control is back in the event loop, so the focus set here
        // comes after the show event's own handling.
        m_input->setFocus(Qt::OtherFocusReason);
        m_input->selectAll();
    });
}

} // namespace Norvane
