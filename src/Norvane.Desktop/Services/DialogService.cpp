/*
 * Turns each question to the user into a dialog and a future of its answer. Every method gives
 * ShowDialogAsync a function that builds the dialog for an owner, together with a fixed answer of
 * the future's type. Those functions capture the arguments by value, so they do not depend on the
 * caller's strings still existing when they run.
 */
#include "Norvane.Desktop/Services/DialogService.h"

#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Operations/ConflictInfo.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Dialogs/ConflictDialog.h"
#include "Norvane.Desktop/Dialogs/PasswordDialog.h"
#include "Norvane.Desktop/Dialogs/PromptDialog.h"
#include "Norvane.Desktop/Dialogs/ShowDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace Norvane {

QFuture<std::optional<QString>> DialogService::PromptAsync(
    const QString& title, const QString& message, const QString& initialText)
{
    return ShowDialogAsync<PromptDialog>(
        [title, message, initialText](QWidget* owner) {
            auto* dialog = new PromptDialog(owner);
            dialog->setWindowTitle(title);
            dialog->MessageText()->setText(message);
            dialog->Input()->setText(initialText);
            // Selecting has to follow setText, as there is nothing to select before it; the first
            // key typed then replaces the suggested text.
            dialog->Input()->selectAll();
            return dialog;
        },
        std::nullopt);
}

QFuture<std::optional<PasswordPromptResult>> DialogService::PromptPasswordAsync(
    const QString& title, const QString& message, bool offerSave)
{
    return ShowDialogAsync<PasswordDialog>(
        [title, message, offerSave](QWidget* owner) {
            auto* dialog = new PasswordDialog(owner);
            dialog->setWindowTitle(title);
            dialog->MessageText()->setText(message);
            // The box to save the password is hidden, not removed, when saving is not on offer.
            dialog->SaveBox()->setVisible(offerSave);
            return dialog;
        },
        std::nullopt);
}

// The fixed answer is false, so it can never pass for the user's consent.
QFuture<bool> DialogService::ConfirmAsync(const QString& title, const QString& message)
{
    return ShowDialogAsync<ConfirmDialog>(
        [title, message](QWidget* owner) {
            auto* dialog = new ConfirmDialog(owner);
            dialog->setWindowTitle(title);
            dialog->MessageText()->setText(message);
            return dialog;
        },
        false);
}

QFuture<bool> DialogService::ConfirmRiskyAsync(const QString& title, const QString& message)
{
    return ShowDialogAsync<ConfirmDialog>(
        [title, message](QWidget* owner) { return ConfirmDialog::CreateRisky(title, message, owner); }, false);
}

// The synchronous continuation drops the bool without a trip through another thread or event loop.
// An error or a cancellation of the dialog's future still passes through to the returned one.
QFuture<void> DialogService::ShowErrorAsync(const QString& title, const QString& message)
{
    // The notice's own yes/no is of no interest: the future only says "dismissed".
    return ShowDialogAsync<ConfirmDialog>(
        [title, message](QWidget* owner) { return ConfirmDialog::CreateNotice(title, message, owner); }, false)
        .then(QtFuture::Launch::Sync, [](bool) {});
}

// The fixed answer here is a decision to skip, not an empty value. The difference matters to
// DialogConflictResolver, which takes an empty answer as the user declining and ends the job as
// cancelled, but hands a skip on to the job as a normal decision.
QFuture<std::optional<ConflictDecision>> DialogService::ResolveConflictAsync(const ConflictInfo& conflict)
{
    return ShowDialogAsync<ConflictDialog>([conflict](QWidget* owner) { return new ConflictDialog(conflict, owner); },
        ConflictDecision { ConflictAction::Skip, true, std::nullopt });
}

} // namespace Norvane
