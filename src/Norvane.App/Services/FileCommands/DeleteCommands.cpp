/*
 * Removes the selected items of one panel, either by an ordinary delete or by overwriting them
 * first. Both commands settle the question before they build a job, then queue it and refresh the
 * same panel. An ordinary delete chooses between recycle bin and permanent removal once, and that
 * choice drives the title, the need to ask and the job itself.
 */
#include "Norvane.App/Services/FileCommands/DeleteCommands.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Operations/DeleteOperation.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Norvane.Core/Platform/UnavailableTrashService.h"

#include <algorithm>

namespace Norvane {

DeleteCommands::DeleteCommands(FileCommandSteps& steps)
    : m_steps(steps)
{
}

QFuture<void> DeleteCommands::DeleteAsync(const PanelSelection& panel, bool permanent)
{
    if (!panel.Folder || panel.Targets.isEmpty())
        return FileCommandSteps::Done();
    const FileCommandServices& services = m_steps.Services();
    const QList<VfsPath> targets = panel.Targets;
    // The bin is used for all targets or for none: a single one that is not local makes the whole
    // selection a permanent delete, and the title then says so.
    const bool toTrash = !permanent && !dynamic_cast<UnavailableTrashService*>(services.Trash.get())
        && std::all_of(targets.begin(), targets.end(), IsLocalPath);
    const QString title = toTrash ? m_steps.L("op.delete.trash", "Delete to recycle bin")
                                  : m_steps.L("action.file.deletePermanently", "Delete permanently");
    // The setting can silence only a delete to the bin. With ConfirmDelete off, a permanent delete
    // still asks, and so does everything when there is no configuration.
    const bool ask = !(toTrash && services.Config && !services.Config->Current().ConfirmDelete());
    // An unasked delete gets a ready "yes", so both cases run through the same continuation.
    QFuture<bool> answer = ask ? services.Dialogs->ConfirmAsync(title,
                               TrFormat(services.Localization, QStringLiteral("op.deleteMsg"),
                                   QStringLiteral("{0}: {1} item(s)?"), title, targets.size()))
                               : QtFuture::makeReadyFuture(true);
    return ThenOn(&m_steps, answer, [this, panel, toTrash, queued = m_steps.StartingHook()](bool yes) {
        if (!yes)
            return FileCommandSteps::Done();
        // Takes the earlier decision instead of working it out again, so the job does what the
        // title announced.
        auto job = std::make_shared<DeleteOperation>(
            m_steps.ProviderOf(panel), m_steps.Services().Trash, panel.Targets, toTrash);
        return m_steps.EnqueueWaitRefresh(job, panel.Panel, panel.Panel, queued);
    }).unwrap();
}

// Unlike DeleteAsync this checks up front that the panel is writable, and no setting can turn its
// question off.
QFuture<void> DeleteCommands::WipeAsync(const PanelSelection& panel)
{
    if (!panel.Folder || panel.Targets.isEmpty() || !m_steps.IsWritable(panel))
        return FileCommandSteps::Done();
    const QFuture<bool> answer = m_steps.Services().Dialogs->ConfirmAsync(m_steps.L("op.wipe.title", "Securely wipe"),
        TrFormat(m_steps.Services().Localization, QStringLiteral("op.wipeMsg"),
            QStringLiteral("Permanently DESTROY {0} item(s)?\n\nTheir contents are overwritten and then deleted. "
                           "This CANNOT be undone and does NOT go to the recycle bin."),
            panel.Targets.size()));
    return ThenOn(&m_steps, answer, [this, panel, queued = m_steps.StartingHook()](bool yes) {
        if (!yes)
            return FileCommandSteps::Done();
        // Gets no trash service, as wiped items do not pass through the bin.
        auto job = std::make_shared<WipeOperation>(m_steps.ProviderOf(panel), panel.Targets);
        // The same panel is given twice, being both the source of the items and the view that
        // changes.
        return m_steps.EnqueueWaitRefresh(job, panel.Panel, panel.Panel, queued);
    }).unwrap();
}

} // namespace Norvane
