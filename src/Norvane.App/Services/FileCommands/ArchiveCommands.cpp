/*
 * Runs the archive and split jobs between two panels. Each command first checks the selection and
 * returns a finished future, without a message, when it does not fit. Except for splitting, it
 * then asks the user, and the continuation of the answer builds the operation and queues it
 * through the shared FileCommandSteps. The selections are copied into the continuations, so a job
 * works on what was selected when the command began. The continuations also use this object and
 * its steps, so both must outlive a running command.
 */
#include "Norvane.App/Services/FileCommands/ArchiveCommands.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/Operations/CombineOperation.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/PackOperation.h"
#include "Norvane.Core/Operations/SplitOperation.h"

namespace Norvane {

ArchiveCommands::ArchiveCommands(FileCommandSteps& steps)
    : m_steps(steps)
{
}

QFuture<void> ArchiveCommands::PackAsync(const PanelSelection& from, const PanelSelection& to)
{
    // The archive is handed to the job as a plain path, so the target folder must be local; the
    // source may lie elsewhere.
    if (!from.Folder || !to.Folder || !IsLocalPath(*to.Folder) || from.Targets.isEmpty())
        return FileCommandSteps::Done();
    // One target "notes.txt" suggests "notes.txt.zip"; several targets in "docs" suggest
    // "docs.zip". A folder without a name gives "archive.zip".
    QString suggestion = from.Targets.size() == 1 ? from.Targets.first().Name() : from.Folder->Name();
    if (suggestion.isEmpty())
        suggestion = QStringLiteral("archive");
    suggestion += QStringLiteral(".zip");
    // Shared between the question and the continuation below: AskArchiveName writes the chosen
    // path into it, and it is read only after a true answer. Until then it holds just the target
    // folder.
    auto archive = std::make_shared<VfsPath>(*to.Folder);
    return ThenOn(&m_steps, AskArchiveName(from, *to.Folder, archive, suggestion),
        [this, from, to, archive, queued = m_steps.StartingHook()](bool go) {
            if (!go)
                return FileCommandSteps::Done();
            auto job = std::make_shared<PackOperation>(m_steps.ProviderOf(from), from.Targets, archive->Path());
            return m_steps.EnqueueWaitRefresh(job, from.Panel, to.Panel, queued);
        })
        .unwrap();
}

// True means that the path in "archive" may be written. A cancelled or blank prompt, a refused
// name or a declined replacement gives false.
QFuture<bool> ArchiveCommands::AskArchiveName(const PanelSelection& from, const VfsPath& targetFolder,
    const std::shared_ptr<VfsPath>& archive, const QString& suggestion)
{
    const QString title = m_steps.L("op.pack.title", "Pack to ZIP");
    QFuture<std::optional<QString>> answer
        = m_steps.Services().Dialogs->PromptAsync(title, m_steps.L("op.pack.prompt", "Archive name:"), suggestion);
    return ThenOn(&m_steps, answer, [this, from, title, targetFolder, archive](std::optional<QString> answer) {
        if (!answer || answer->trimmed().isEmpty())
            return QtFuture::makeReadyFuture(false);
        QString name = answer->trimmed();
        // The check ignores case: "Photos.ZIP" stays as typed, while "photos" becomes
        // "photos.zip".
        if (!name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            name += QStringLiteral(".zip");
        try {
            *archive = targetFolder.AppendName(name);
        } catch (const InvalidDataError&) {
            // An absolute or "../" name would pack outside the chosen folder.
            return m_steps.RefusedName(from.Panel, name).then([] { return false; });
        }
        // The existence check is asynchronous too, so the replace question hangs on its result; a
        // free name goes ahead without a second dialog.
        QFuture<bool> exists = m_steps.Services().Registry->GetProvider(targetFolder)->ExistsAsync(*archive, {});
        return ThenOn(&m_steps, exists, [this, title, archive](bool exists) {
            if (!exists)
                return QtFuture::makeReadyFuture(true);
            return m_steps.Services().Dialogs->ConfirmAsync(title,
                TrFormat(m_steps.Services().Localization, QStringLiteral("op.pack.replaceMsg"),
                    QStringLiteral("The archive {0} exists already.\n\nReplace it?"), archive->Path()));
        }).unwrap();
    }).unwrap();
}

// Unpacks the selected archives one after another, each into its own folder below the target.
QFuture<void> ArchiveCommands::UnpackAsync(const PanelSelection& from, const PanelSelection& to)
{
    if (!to.Folder || !IsLocalPath(*to.Folder))
        return FileCommandSteps::Done();
    QList<VfsPath> archives;
    for (const VfsPath& target : from.Targets) {
        // Other targets are dropped silently, and the question counts what is left: five targets
        // with two archives among them ask about 2.
        if (IsLocalPath(target) && ArchiveFileSystemProvider::IsArchiveName(target.Name()))
            archives.append(target);
    }
    if (archives.isEmpty())
        return FileCommandSteps::Done();
    const VfsPath targetFolder = *to.Folder;
    const QFuture<bool> answer = m_steps.Services().Dialogs->ConfirmAsync(m_steps.L("op.unpack.title", "Unpack"),
        TrFormat(m_steps.Services().Localization, QStringLiteral("op.unpackMsg"),
            QStringLiteral("Extract {0} archive(s) into:\n{1}"), archives.size(), targetFolder.Path()));
    return ThenOn(&m_steps, answer,
        [this, from, to, archives, targetFolder, queued = m_steps.StartingHook()](bool yes) {
            if (!yes)
                return FileCommandSteps::Done();
            // Marks are cleared and the target panel is refreshed once, after the last archive,
            // not between archives.
            return ThenOn(&m_steps, UnpackOne(archives, 0, targetFolder, queued), [from, to] {
                FileCommandSteps::ClearMarks(from.Panel);
                return FileCommandSteps::Refresh(to.Panel);
            }).unwrap();
        })
        .unwrap();
}

// Handles the archive at "index" and then calls itself with the next one, so one copy job ends
// before the next archive is opened. An index past the end finishes the chain.
QFuture<void> ArchiveCommands::UnpackOne(
    const QList<VfsPath>& archives, int index, VfsPath targetFolder, const FileCommandSteps::QueuedHook& queued)
{
    if (index >= archives.size())
        return FileCommandSteps::Done();
    const VfsPath archive = archives.at(index);
    const auto& registry = m_steps.Services().Registry;
    const EnterResult entered = registry->TryEnter(archive, false);
    // An archive that cannot be entered is skipped, and the rest are still unpacked.
    if (!entered.Target)
        return UnpackOne(archives, index + 1, targetFolder, queued);
    const VfsPath root = *entered.Target;
    const QString name = archive.Name();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "backup.tar.gz" unpacks into "backup.tar". A name whose only
    // dot comes first leaves an empty stem, and the target folder itself is used.
    const QString stem = dot < 0 ? name : name.left(dot);
    // The stem comes from a local file name and is a plain name already; AppendName keeps it so.
    const VfsPath destination = stem.isEmpty() ? targetFolder : targetFolder.AppendName(stem);
    auto rootProvider = registry->GetProvider(root);
    auto targetProvider = registry->GetProvider(targetFolder);
    // Carries both lists out of the disk task in one result.
    struct RootListing
    {
        QList<VfsPath> Top;
        QList<UnlistedEntry> LeftOut;
    };
    QFuture<RootListing> listed = RunAsync(ThreadPools::Disk(), [rootProvider, targetProvider, root, destination] {
        // The folder is made before the listing is read, so an empty archive still leaves its
        // folder behind.
        targetProvider->CreateDirectory(destination, {});
        // The listing that names what it keeps out (a stored name that could reach outside
        // the folder): the job reports those, so the unpack never looks complete without them.
        const DirectoryListing listing = rootProvider->EnumerateListing(root, {});
        RootListing result;
        for (const FileSystemEntry& entry : listing.Entries)
            result.Top.append(entry.Path);
        for (const UnlistedEntry& item : listing.Unlisted)
            result.LeftOut.append(FileOperationBase::LeftOutOf(root, item));
        return result;
    });
    QFuture<void> copied
        = ThenOn(&m_steps, listed, [this, rootProvider, targetProvider, destination, queued](RootListing listing) {
              // Both lists must be empty to skip the job. With only left-out entries it still
              // runs, without sources, so that they are reported.
              if (listing.Top.isEmpty() && listing.LeftOut.isEmpty())
                  return FileCommandSteps::Done();
              // The false is the move flag: entries are copied out and the archive keeps them.
              auto job = std::make_shared<CopyOperation>(
                  rootProvider, targetProvider, listing.Top, destination, 0, false, true);
              // Must be set before the job is queued, since it may start at once.
              job->SetLeftOutBySource(std::move(listing.LeftOut));
              return m_steps.EnqueueAndWait(job, queued);
          }).unwrap();
    return ThenOn(&m_steps, copied, [this, archives, index, targetFolder, queued] {
        return UnpackOne(archives, index + 1, targetFolder, queued);
    }).unwrap();
}

QFuture<void> ArchiveCommands::SplitAsync(
    const PanelSelection& from, const PanelSelection& to, qint64 partSize, bool writeCrcFile)
{
    // A part size of zero or less is refused here, before a job exists. Splitting works on the
    // file under the cursor, not on the marked targets, and directories are refused.
    if (!from.Folder || !to.Folder || !from.Cursor || from.Cursor->IsDirectory || partSize <= 0)
        return FileCommandSteps::Done();
    const VfsPath targetFolder = *to.Folder;
    if (!m_steps.IsWritable(to))
        return FileCommandSteps::Done();
    auto job = std::make_shared<SplitOperation>(
        m_steps.ProviderOf(from), from.Cursor->Path, m_steps.ProviderOf(to), targetFolder, partSize, writeCrcFile);
    // No source panel is passed; only the panel that receives the parts is.
    return m_steps.EnqueueWaitRefresh(job, nullptr, to.Panel, m_steps.StartingHook());
}

QFuture<void> ArchiveCommands::CombineAsync(const PanelSelection& from, const PanelSelection& to)
{
    if (!to.Folder || !from.Cursor)
        return FileCommandSteps::Done();
    const VfsPath part = from.Cursor->Path;
    // The cursor may be on a part; its name gives the base name shown in the question. A name that
    // does not parse as a part ends the command before any dialog.
    const std::optional<SplitPartName> parsed = SplitParts::TryParsePart(part.Name());
    const VfsPath targetFolder = *to.Folder;
    if (!parsed || !m_steps.IsWritable(to))
        return FileCommandSteps::Done();
    const QString title = m_steps.L("op.combine.title", "Combine files");
    const QFuture<bool> answer = m_steps.Services().Dialogs->ConfirmAsync(title,
        TrFormat(m_steps.Services().Localization, QStringLiteral("op.combineMsg"),
            QStringLiteral("Reassemble the parts of {0} into:\n{1}"), parsed->BaseName, targetFolder.Path()));
    return ThenOn(&m_steps, answer, [this, to, part, targetFolder, title, queued = m_steps.StartingHook()](bool yes) {
        if (!yes)
            return FileCommandSteps::Done();
        const auto& registry = m_steps.Services().Registry;
        // Only the part under the cursor is passed on; finding its siblings is left to the
        // operation.
        auto job = std::make_shared<CombineOperation>(
            registry->GetProvider(part), part, m_steps.ProviderOf(to), targetFolder);
        QFuture<void> reported = ThenOn(&m_steps, m_steps.EnqueueAndWait(job, queued), [this, job, title] {
            // Waiting for a job does not by itself tell how it ended, so the state is read
            // afterwards. Only Faulted brings up the error box, with a general text when the job
            // has no message.
            if (job->State() != OperationState::Faulted)
                return FileCommandSteps::Done();
            const QString message = job->ErrorMessage().isEmpty()
                ? m_steps.L("op.combine.failed", "The parts could not be reassembled.")
                : job->ErrorMessage();
            return m_steps.Services().Dialogs->ShowErrorAsync(title, message);
        }).unwrap();
        // Chained after the error report, so the target panel is refreshed whether or not the job
        // succeeded, once the box has been dealt with.
        return ThenOn(&m_steps, reported, [target = to.Panel] { return FileCommandSteps::Refresh(target); }).unwrap();
    }).unwrap();
}

} // namespace Norvane
