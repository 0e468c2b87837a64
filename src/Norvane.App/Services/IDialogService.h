#pragma once

#include <QFuture>
#include <QString>

#include "Norvane.App/Services/PasswordPromptResult.h"

#include <optional>

namespace Norvane {

struct ConflictDecision;
struct ConflictInfo;

// How the engine and the models ask the user. Every member may be called from any thread;
// the dialog is shown modal on the UI thread and the future completes when it has closed.
// Without a main window each completes at once with its fixed answer (none, false, Skip for
// all).
class IDialogService
{
public:
    virtual ~IDialogService() = default;
    // The entered text, untrimmed; none when cancelled.
    virtual QFuture<std::optional<QString>> PromptAsync(
        const QString& title, const QString& message, const QString& initialText)
        = 0;
    virtual QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(
        const QString& title, const QString& message, bool offerSave)
        = 0;
    // True only for yes.
    virtual QFuture<bool> ConfirmAsync(const QString& title, const QString& message) = 0;
    // A question whose Yes trusts, discards or destroys: Enter answers no, and yes takes the
    // Yes button itself. A service that shows no window asks it as any other question.
    virtual QFuture<bool> ConfirmRiskyAsync(const QString& title, const QString& message)
    {
        return ConfirmAsync(title, message);
    }
    virtual QFuture<void> ShowErrorAsync(const QString& title, const QString& message) = 0;
    virtual QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo& conflict) = 0;
};

} // namespace Norvane
