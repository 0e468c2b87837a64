/*
 * Offers an administrator-rights rerun of a file copy that ended with access denied. TryAsync
 * rules out unsuitable jobs, then chains Check on the disk pool, Ask and Elevate on the thread of
 * m_steps, and Report once the elevated copy returns. One shared Plan travels through the chain;
 * the steps run strictly one after another, so it needs no lock. A `false` from Check or Ask ends
 * the chain quietly.
 */
#include "Norvane.App/Services/FileCommands/ElevatedCopyRetry.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Core/Platform/IElevationService.h"
#include "Norvane.Core/Threading.h"

#include <QFileInfo>

namespace Norvane {

namespace {

// The job stores its failure as an exception pointer, and only rethrowing it reveals the type. No
// error, or an error of another type, gives false.
bool FailedForAccess(const IFileOperation& job)
{
    try {
        if (job.Error())
            std::rethrow_exception(job.Error());
    } catch (const AccessDeniedError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// What one retry carries from step to step.
struct ElevatedCopyRetry::Plan
{
    // Kept so that Report can take the failed job off the queue after a successful retry.
    std::shared_ptr<CopyOperation> Job;
    QList<VfsPath> Sources;
    VfsPath TargetFolder;
    // Filled on the pool: (source, target) of each file to copy, and how many targets exist.
    QList<std::pair<QString, QString>> Pairs;
    // Counts links whose own target is missing too, since the copy would replace them as well.
    int Existing = 0;
};

ElevatedCopyRetry::ElevatedCopyRetry(FileCommandSteps& steps)
    : m_steps(steps)
{
}

QFuture<void> ElevatedCopyRetry::TryAsync(
    const std::shared_ptr<CopyOperation>& job, const QList<VfsPath>& sources, const VfsPath& targetFolder, bool move)
{
    const auto& elevation = m_steps.Services().Elevation;
    // Elevate only copies, so a retried move would leave its sources behind. The null test on the
    // optional elevation service must come before IsSupported.
    if (move || !FailedForAccess(*job) || !elevation || !elevation->IsSupported() || !IsLocalPath(targetFolder))
        return FileCommandSteps::Done();
    // One source that is not local rules out the whole retry; it is not narrowed to the local
    // ones.
    for (const VfsPath& source : sources) {
        if (!IsLocalPath(source))
            return FileCommandSteps::Done();
    }
    auto plan = std::make_shared<Plan>(Plan { job, {}, targetFolder, {}, 0 });
    // With sources a, b, c and b skipped by the user, the plan holds a and c.
    const QList<VfsPath> kept = job->SkippedByAnswer();
    for (const VfsPath& source : sources) {
        if (!kept.contains(source))
            plan->Sources.append(source);
    }
    if (plan->Sources.isEmpty())
        return FileCommandSteps::Done();
    // The continuations hold a bare `this`, so this object must live as long as m_steps can still
    // run them. The Plan is kept alive by the lambdas' shared pointers.
    QObject* context = &m_steps;
    QFuture<bool> asked
        = ThenOn(context, Check(plan), [this, plan](bool eligible) { return Ask(plan, eligible); }).unwrap();
    return ThenOn(context, asked, [this, plan](bool yes) { return Elevate(plan, yes); }).unwrap();
}

// Which sources are plain files and which targets exist is a question for the disk.
QFuture<bool> ElevatedCopyRetry::Check(const std::shared_ptr<Plan>& plan)
{
    return RunAsync(ThreadPools::Disk(), [plan] {
        // The first source that is missing or is a folder stops the loop. Pairs may then be half
        // filled, which does no harm because Ask passes the false on and Elevate returns before
        // reading them.
        for (const VfsPath& source : plan->Sources) {
            const QFileInfo info(source.Path());
            if (!info.exists() || !info.isFile())
                return false;
            const QString target = plan->TargetFolder.AppendName(source.Name()).Path();
            const QFileInfo existing(target);
            // exists() follows links and is false for a dangling one, so isSymLink() is needed to
            // count it.
            if (existing.exists() || existing.isSymLink())
                ++plan->Existing;
            plan->Pairs.append({ source.Path(), target });
        }
        return true;
    });
}

QFuture<bool> ElevatedCopyRetry::Ask(const std::shared_ptr<Plan>& plan, bool eligible)
{
    if (!eligible)
        return QtFuture::makeReadyFuture(false);
    const auto& localization = m_steps.Services().Localization;
    // For three sources with one target present, the user reads of 3 items not copied and 1 to be
    // replaced.
    const qsizetype count = plan->Sources.size();
    // The elevated copy replaces what is there; the user hears how much first.
    const QString question = plan->Existing == 0
        ? TrFormat(localization, QStringLiteral("elevate.copyAsk"),
            QStringLiteral("Could not copy {0} item(s) — access is denied.\n\nRetry with administrator rights?"), count)
        : TrFormat(localization, QStringLiteral("elevate.copyAskReplace"),
            QStringLiteral("Could not copy {0} item(s) — access is denied.\n\n{1} existing item(s) will be "
                           "replaced.\n\nRetry with administrator rights?"),
            count, plan->Existing);
    return m_steps.Services().Dialogs->ConfirmAsync(m_steps.L("elevate.title", "Access denied"), question);
}

QFuture<void> ElevatedCopyRetry::Elevate(const std::shared_ptr<Plan>& plan, bool yes)
{
    if (!yes)
        return FileCommandSteps::Done();
    QFuture<ElevationResult> copied = m_steps.Services().Elevation->CopyAsync(plan->Pairs);
    return ThenOn(&m_steps, copied, [this, plan](ElevationResult result) { return Report(plan, result); }).unwrap();
}

QFuture<void> ElevatedCopyRetry::Report(const std::shared_ptr<Plan>& plan, ElevationResult result)
{
    // A result that is neither Success nor Failed shows no message and leaves the failed job in
    // the queue.
    if (result == ElevationResult::Success) {
        m_steps.Services().Queue->Remove(plan->Job);
    } else if (result == ElevationResult::Failed) {
        return m_steps.Services().Dialogs->ShowErrorAsync(m_steps.L("elevate.title", "Access denied"),
            TrFormat(m_steps.Services().Localization, QStringLiteral("elevate.copyOpFailed"),
                QStringLiteral("Could not copy {0} item(s) even with administrator rights."), plan->Sources.size()));
    }
    return FileCommandSteps::Done();
}

} // namespace Norvane
