/*
 * Runs a callable given by the test as the body of a file operation, passing it the job, the
 * conflict resolver and both tokens. Through the job reference the callable reaches the base's
 * progress and resolver calls, made public here.
 */
#pragma once

#include "Norvane.Core/Operations/FileOperationBase.h"

#include <atomic>
#include <functional>

namespace Norvane::Testing {

// A job whose work is whatever the test hands it; it remembers whether the work ran.
class FakeJob final : public FileOperationBase
{
public:
    using Work = std::function<void(FakeJob& job, IConflictResolver&, PauseToken, CancellationToken)>;

    explicit FakeJob(Work work = {}, std::shared_ptr<IMonotonicClock> clock = nullptr)
        : FileOperationBase(std::move(clock))
        , m_work(std::move(work))
    {
    }

    QString Title() const override { return QStringLiteral("Fake"); }
    bool Ran() const { return m_ran; }

    using FileOperationBase::AskResolver;
    using FileOperationBase::ReportProgress;
    using FileOperationBase::SetProgress;

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override
    {
        // Set before the work starts, so Ran() is true even when the work throws.
        m_ran = true;
        // Calling an empty std::function would throw; without work the job just finishes.
        if (m_work)
            m_work(*this, resolver, pause, token);
    }

private:
    Work m_work;
    std::atomic<bool> m_ran { false };
};

} // namespace Norvane::Testing
