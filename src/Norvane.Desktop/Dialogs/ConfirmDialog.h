#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

namespace Norvane {

// A yes/no question; its one-button form (CreateNotice) reports an error or gives a notice.
// The creator sets the window title and the message before it opens the window.
class ConfirmDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit ConfirmDialog(QWidget* owner = nullptr);

    // No hidden; Yes shows "OK" (taken once, now) and answers both Enter and Escape.
    static ConfirmDialog* CreateNotice(const QString& title, const QString& message, QWidget* owner = nullptr);
    // A question whose Yes trusts, discards or destroys, with No the default (MakeNoTheDefault).
    static ConfirmDialog* CreateRisky(const QString& title, const QString& message, QWidget* owner = nullptr);

    // For a question whose Yes trusts, discards or destroys: Enter (a held key, a password
    // typed with its Enter) answers No, and Yes takes a click or Tab and Space.
    void MakeNoTheDefault();

    QLabel* MessageText() const { return m_messageText; }
    QPushButton* YesButton() const { return m_yesButton; }
    QPushButton* NoButton() const { return m_noButton; }

    // True only after Yes (or a notice's OK).
    bool Result() const { return m_result; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitLongLines();

    QLabel* m_messageText;
    QPushButton* m_yesButton;
    QPushButton* m_noButton;
    bool m_result = false;
};

} // namespace Norvane
