/*
 * Asks for a password and whether to save it. OK stores both in the result and accepts; Cancel
 * resets the result and rejects, and the close box leaves it unset. Each of these ways out goes
 * through done(), which empties the input box.
 */
#include "Norvane.Desktop/Dialogs/PasswordDialog.h"

#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Norvane {

PasswordDialog::PasswordDialog(QWidget* owner)
    : ModalDialog(owner, 440, 12)
    , m_messageText(AddMessage("MessageText"))
    , m_input(new QLineEdit(this))
    , m_saveBox(new QCheckBox(this))
{
    m_input->setObjectName(QStringLiteral("Input"));
    m_input->setEchoMode(QLineEdit::Password);
    // Every character shows as U+2022, whatever the style's own choice.
    m_input->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    m_input->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    Body()->addWidget(m_input);
    m_saveBox->setObjectName(QStringLiteral("SaveBox"));
    TrBinding::Bind(m_saveBox, "text", QStringLiteral("conn.savePassword"));
    Body()->addWidget(m_saveBox);
    QHBoxLayout* row = AddButtonRow(8);
    m_okButton = AddButton(row, "OkButton", "conn.connect", 92);
    m_cancelButton = AddButton(row, "CancelButton", "common.cancel", 84);
    SetDefaultButton(m_okButton);
    SetCancelButton(m_cancelButton);
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        // The text must be read before accept(), because that runs done(), which empties the box.
        m_result = PasswordPromptResult { m_input->text(), m_saveBox->checkState() == Qt::Checked };
        accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_result.reset();
        reject();
    });
}

void PasswordDialog::done(int result)
{
    // setText, not clear(): clear() keeps the removed text in the box's undo history.
    m_input->setText(QString());
    ModalDialog::done(result);
}

void PasswordDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // Focus is set on the next turn of the event loop, once showing has finished, so the show
    // itself cannot move it elsewhere. With the dialog as context, the call is dropped if the
    // dialog is gone by then.
    QTimer::singleShot(0, this, [this] { m_input->setFocus(Qt::OtherFocusReason); });
}

} // namespace Norvane
