#pragma once

#include "Norvane.Core/Operations/IConflictResolver.h"

#include <QList>

#include <mutex>

namespace Norvane::Testing {

// Answers conflicts from a script, in order, and keeps every question it was asked.
// When the script runs out it answers Skip and counts that as a surprise.
class ScriptedResolver final : public IConflictResolver
{
public:
    explicit ScriptedResolver(QList<ConflictDecision> answers = {})
        : m_answers(std::move(answers))
    {
    }

    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo& conflict, CancellationToken) override
    {
        std::lock_guard lock(m_mutex);
        m_asked.append(conflict);
        if (m_answers.isEmpty()) {
            ++m_surprises;
            return QtFuture::makeReadyFuture(ConflictDecision { ConflictAction::Skip, false, std::nullopt });
        }
        return QtFuture::makeReadyFuture(m_answers.takeFirst());
    }

    QList<ConflictInfo> Asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    int Surprises() const
    {
        std::lock_guard lock(m_mutex);
        return m_surprises;
    }

private:
    mutable std::mutex m_mutex;
    QList<ConflictDecision> m_answers;
    QList<ConflictInfo> m_asked;
    int m_surprises = 0;
};

} // namespace Norvane::Testing
