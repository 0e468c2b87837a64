#pragma once

#include "Norvane.App/Services/IDialogService.h"

namespace Norvane {

// Asks the user through modal dialogs over the main window. Any thread may call; each
// question is built and shown on the UI thread on a later turn of its loop, and its future
// completes when the dialog has closed. Without a main window, or when a question can no
// longer be shown, each answers its fixed fallback at once: none, false, or Skip for all.
// Keeps no state; overlapping questions show overlapping windows.
class DialogService final : public IDialogService
{
public:
    DialogService() = default;

    QFuture<std::optional<QString>> PromptAsync(
        const QString& title, const QString& message, const QString& initialText) override;
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(
        const QString& title, const QString& message, bool offerSave) override;
    QFuture<bool> ConfirmAsync(const QString& title, const QString& message) override;
    QFuture<bool> ConfirmRiskyAsync(const QString& title, const QString& message) override;
    QFuture<void> ShowErrorAsync(const QString& title, const QString& message) override;
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo& conflict) override;
};

} // namespace Norvane
