/*
 * Builds copy and move jobs for the copy command and for drag and drop, and sends both through
 * RunCopy. That method queues the job, waits for it and hands a faulted one to the elevated retry.
 * Panels are refreshed only after that whole chain, so they also show what a retry copied. The
 * continuations use this object, which must outlive a running command.
 */
#include "Norvane.App/Services/FileCommands/CopyCommands.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/Operations/CopyOperation.h"

namespace Norvane {

CopyCommands::CopyCommands(FileCommandSteps& steps)
    : m_steps(steps)
    , m_elevatedRetry(steps)
{
}

QFuture<void> CopyCommands::RunCopy(const std::shared_ptr<IFileSystemProvider>& source,
    const std::shared_ptr<IFileSystemProvider>& target, const QList<VfsPath>& sources, const VfsPath& targetFolder,
    bool move, const FileCommandSteps::QueuedHook& queued)
{
    auto job = std::make_shared<CopyOperation>(
        source, target, sources, targetFolder, m_steps.SpeedLimitBytesPerSecond(), move, true);
    // The job is captured to read its state after the wait. Sources, folder and move flag go along
    // because the retry needs the same request again.
    return ThenOn(&m_steps, m_steps.EnqueueAndWait(job, queued), [this, job, sources, targetFolder, move] {
        // Success and any other state that is not Faulted end here; whether a fault merits a retry
        // is decided in TryAsync.
        if (job->State() != OperationState::Faulted)
            return FileCommandSteps::Done();
        return m_elevatedRetry.TryAsync(job, sources, targetFolder, move);
    }).unwrap();
}

// Asks first, and the wording follows the move flag. Declining leaves marks and panels as they
// were.
QFuture<void> CopyCommands::CopyAsync(const PanelSelection& from, const PanelSelection& to, bool move)
{
    if (!from.Folder || !to.Folder || from.Targets.isEmpty())
        return FileCommandSteps::Done();
    const QList<VfsPath> targets = from.Targets;
    const VfsPath targetFolder = *to.Folder;
    const auto& localization = m_steps.Services().Localization;
    const QString title = move ? m_steps.L("action.file.move", "Move") : m_steps.L("action.file.copy", "Copy");
    const QString message = move ? TrFormat(localization, QStringLiteral("op.moveMsg"),
                                QStringLiteral("Move {0} item(s) to:\n{1}"), targets.size(), targetFolder.Path())
                                 : TrFormat(localization, QStringLiteral("op.copyMsg"),
                                     QStringLiteral("Copy {0} item(s) to:\n{1}"), targets.size(), targetFolder.Path());
    return ThenOn(&m_steps, m_steps.Services().Dialogs->ConfirmAsync(title, message),
        [this, from, to, move, queued = m_steps.StartingHook()](bool yes) {
            if (!yes)
                return FileCommandSteps::Done();
            QFuture<void> copied = RunCopy(
                m_steps.ItemsProviderOf(from), m_steps.ProviderOf(to), from.Targets, *to.Folder, move, queued);
            // Marks go once RunCopy has finished, then the target panel is read again.
            QFuture<void> refreshed = ThenOn(&m_steps, copied, [from, to] {
                FileCommandSteps::ClearMarks(from.Panel);
                return FileCommandSteps::Refresh(to.Panel);
            }).unwrap();
            // Only a move takes items out of the source folder, so only then is its panel
            // refreshed, after the target's.
            return ThenOn(&m_steps, refreshed, [from, move] {
                return move ? FileCommandSteps::Refresh(from.Panel) : FileCommandSteps::Done();
            }).unwrap();
        })
        .unwrap();
}

// Starts without a question. No source panel is known here, so even a move refreshes just the
// target.
QFuture<void> CopyCommands::DropAsync(const PanelSelection& target, const QList<VfsPath>& sources, bool move)
{
    if (!target.Folder || sources.isEmpty())
        return FileCommandSteps::Done();
    const VfsPath targetFolder = *target.Folder;
    try {
        // The provider of the first source serves the whole list, so all dropped paths must belong
        // to the same one.
        QFuture<void> copied = RunCopy(m_steps.Services().Registry->GetProvider(sources.first()),
            m_steps.ProviderOf(target), sources, targetFolder, move);
        return ThenOn(&m_steps, copied, [target] { return FileCommandSteps::Refresh(target.Panel); }).unwrap();
    } catch (...) {
        // Something thrown while the job is being set up, such as by the provider lookup, reaches
        // the caller through the future, like a later failure.
        return FailedFuture<void>(std::current_exception());
    }
}

} // namespace Norvane
