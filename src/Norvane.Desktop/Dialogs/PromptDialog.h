#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <optional>

class QLineEdit;

namespace Norvane {

// Asks for one line of text. OK answers the text of Input as it stands (not trimmed, empty
// when emptied); Cancel, Escape and the close box answer none.
class PromptDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit PromptDialog(QWidget* owner = nullptr);

    QLabel* MessageText() const { return m_messageText; }
    QLineEdit* Input() const { return m_input; }
    QPushButton* OkButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }

    std::optional<QString> Result() const { return m_result; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_messageText;
    QLineEdit* m_input;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    std::optional<QString> m_result;
};

} // namespace Norvane
