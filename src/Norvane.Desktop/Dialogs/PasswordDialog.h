#pragma once

#include "Norvane.App/Services/PasswordPromptResult.h"
#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <optional>

class QCheckBox;
class QLineEdit;

namespace Norvane {

// Asks for a password, masked, and whether to store it. It only reports what was entered:
// an empty password is an answer too; only Cancel, Escape and the close box give none.
class PasswordDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* owner = nullptr);

    QLabel* MessageText() const { return m_messageText; }
    QLineEdit* Input() const { return m_input; }
    QCheckBox* SaveBox() const { return m_saveBox; }
    QPushButton* OkButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }

    std::optional<PasswordPromptResult> Result() const { return m_result; }

public slots:
    // The typed password leaves the box as the window closes; only the result keeps it.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_messageText;
    QLineEdit* m_input;
    QCheckBox* m_saveBox;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    std::optional<PasswordPromptResult> m_result;
};

} // namespace Norvane
