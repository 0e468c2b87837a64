/*
 * Holds back a window's close while it has unsaved work and asks the user first. AllowClose()
 * refuses the event and schedules Ask(); a discard sets m_closeConfirmed and closes the window
 * again, while any other answer emits Kept().
 */
#include "Norvane.Desktop/Views/Tools/UnsavedCloseGuard.h"

#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace Norvane {

UnsavedCloseGuard::UnsavedCloseGuard(
    QWidget* window, std::function<bool()> unsaved, std::function<UnsavedQuestion()> question)
    : QObject(window)
    , m_window(window)
    , m_unsaved(std::move(unsaved))
    , m_question(std::move(question))
{
}

bool UnsavedCloseGuard::AllowClose(QCloseEvent* event)
{
    if (m_closeConfirmed || !m_unsaved())
        return true;
    event->ignore();
    // Further close attempts while the question is pending are refused without a second dialog.
    if (!m_asking) {
        m_asking = true;
        QTimer::singleShot(0, this, &UnsavedCloseGuard::Ask);
    }
    return false;
}

void UnsavedCloseGuard::Ask()
{
    const UnsavedQuestion question = m_question();
    // Yes throws the edits away: Enter keeps them.
    auto* dialog = ConfirmDialog::CreateRisky(question.Title, question.Message, m_window);
    dialog->setObjectName(question.DialogName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        const bool discard = dialog->Result();
        // Acted on after the dialog's own closing has ended.
        QTimer::singleShot(0, this, [this, discard] {
            m_asking = false;
            if (!discard) {
                emit Kept();
                return;
            }
            // close() comes back through AllowClose(), so the flag must be set first or the
            // question would start over.
            m_closeConfirmed = true;
            m_window->close();
        });
    });
    dialog->open();
}

} // namespace Norvane
