#pragma once

#include "Norvane.Core/Operations/IConflictResolver.h"

#include <memory>

namespace Norvane {

class IDialogService;

// The desktop's answerer of copy conflicts: it asks the user through the dialog service. A
// dialog closed without an answer cancels the job; a job cancelled while its question is
// open takes the question away (the dialog closes).
class DialogConflictResolver final : public IConflictResolver
{
public:
    explicit DialogConflictResolver(std::shared_ptr<IDialogService> dialogs);

    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo& conflict, CancellationToken token) override;

private:
    std::shared_ptr<IDialogService> m_dialogs;
};

} // namespace Norvane
