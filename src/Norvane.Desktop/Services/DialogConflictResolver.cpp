#include "Norvane.Desktop/Services/DialogConflictResolver.h"

#include "Norvane.App/Services/IDialogService.h"

#include <QPromise>

#include <functional>
#include <optional>

namespace Norvane {

DialogConflictResolver::DialogConflictResolver(std::shared_ptr<IDialogService> dialogs)
    : m_dialogs(std::move(dialogs))
{
    if (!m_dialogs)
        throw ArgumentError(QStringLiteral("dialogs"));
}

QFuture<ConflictDecision> DialogConflictResolver::ResolveAsync(const ConflictInfo& conflict, CancellationToken token)
{
    using Answer = std::optional<ConflictDecision>;
    struct Pending
    {
        QPromise<ConflictDecision> promise;
        // Cancels the question when the job is cancelled; dropped once the answer is in,
        // which also ends the reference it holds on the question's future.
        std::optional<std::stop_callback<std::function<void()>>> takeBack;
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<ConflictDecision> result = pending->promise.future();

    QFuture<Answer> asked = m_dialogs->ResolveConflictAsync(conflict);
    pending->takeBack.emplace(token, std::function<void()>([asked]() mutable {
        QFuture<Answer> question = asked;
        question.cancel();
    }));

    const auto finish = [pending](const std::optional<Answer>& answer, std::exception_ptr error) {
        if (error)
            pending->promise.setException(error);
        else if (answer && *answer)
            pending->promise.addResult(**answer);
        else
            // Closed or cancelled without an answer: the user declined, the job ends cancelled.
            pending->promise.setException(std::make_exception_ptr(OperationCanceledError()));
        pending->promise.finish();
        pending->takeBack.reset();
    };
    asked
        .then(QtFuture::Launch::Sync,
            [finish](QFuture<Answer> done) {
                try {
                    done.waitForFinished(); // finished already; rethrows the dialog's error
                    finish(done.resultCount() > 0 ? std::optional(done.result()) : std::nullopt, nullptr);
                } catch (...) {
                    finish(std::nullopt, std::current_exception());
                }
            })
        .onCanceled([finish] { finish(std::nullopt, nullptr); });
    return result;
}

} // namespace Norvane
