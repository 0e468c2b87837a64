#include "Norvane.App/Services/FileOperationCoordinator.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/ModelContinuation.h"
#include "Norvane.Core/Comments/DescriptIon.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Operations/CombineOperation.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/DeleteOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Core/Operations/PackOperation.h"
#include "Norvane.Core/Operations/SplitOperation.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Norvane.Core/Platform/IElevationService.h"
#include "Norvane.Core/Platform/ITrashService.h"
#include "Norvane.Core/Platform/UnavailableTrashService.h"

#include <QFileInfo>
#include <QPromise>

#include <atomic>

namespace Norvane {

namespace {

QFuture<void> Done()
{
    return QtFuture::makeReadyFuture();
}

template <typename... Panels> std::optional<QString> MissingArgument(std::pair<const char*, Panels>... args)
{
    std::optional<QString> missing;
    ((missing = (!missing && !args.second) ? std::optional<QString>(QString::fromLatin1(args.first)) : missing), ...);
    return missing;
}

bool IsLocal(const VfsPath& path)
{
    return path.Scheme() == QLatin1String("file");
}

std::optional<VfsPath> CursorPath(FilePanelViewModel* panel)
{
    const FileItemPtr& row = panel->SelectedItem();
    if (!row || row->IsParent)
        return std::nullopt;
    return row->Path();
}

} // namespace

FileOperationCoordinator::FileOperationCoordinator(std::shared_ptr<IVfsRegistry> registry,
    std::shared_ptr<IOperationQueue> queue, std::shared_ptr<ITrashService> trash,
    std::shared_ptr<IDialogService> dialogs, std::shared_ptr<IConfigService> config,
    std::shared_ptr<ILocalizationService> localization, std::shared_ptr<IElevationService> elevation)
    : m_registry(std::move(registry))
    , m_queue(std::move(queue))
    , m_trash(std::move(trash))
    , m_dialogs(std::move(dialogs))
    , m_config(std::move(config))
    , m_localization(std::move(localization))
    , m_elevation(std::move(elevation))
{
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
    if (!m_queue)
        throw ArgumentError(QStringLiteral("queue"));
    if (!m_trash)
        throw ArgumentError(QStringLiteral("trash"));
    if (!m_dialogs)
        throw ArgumentError(QStringLiteral("dialogs"));
}

FileOperationCoordinator::~FileOperationCoordinator() = default;

QString FileOperationCoordinator::L(const char* key, const char* english) const
{
    return Tr(m_localization, QString::fromLatin1(key), QString::fromUtf8(english));
}

qint64 FileOperationCoordinator::SpeedLimitBytesPerSecond() const
{
    if (!m_config)
        return 0;
    return static_cast<qint64>(m_config->Current().TransferSpeedLimitKBps()) * 1024;
}

bool FileOperationCoordinator::IsWritable(const VfsPath& folder) const
{
    return HasFlag(m_registry->GetProvider(folder)->Capabilities(), ProviderCapabilities::RandomWrite);
}

// ---- waiting for jobs ----

QFuture<void> FileOperationCoordinator::WaitForCompletionAsync(const std::shared_ptr<IFileOperation>& job)
{
    if (IsFinished(job->State()))
        return Done();
    struct Wait
    {
        QPromise<void> Promise;
        std::atomic<bool> Completed { false };
        Subscription Updated;
        void Complete()
        {
            if (!Completed.exchange(true))
                Promise.finish();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->Promise.start();
    QFuture<void> finished = wait->Promise.future();
    wait->Updated = job->Updated().Subscribe([wait](IFileOperation& changed) {
        if (IsFinished(changed.State()))
            wait->Complete();
    });
    // The job may have ended between the first look and the subscription.
    if (IsFinished(job->State()))
        wait->Complete();
    // The continuation runs on this object's (the UI) thread, never on the worker that
    // raised Updated; dropping the subscription there also ends the handler's hold on `wait`.
    return ThenOn(this, finished, [wait] { wait->Updated.Reset(); });
}

QFuture<void> FileOperationCoordinator::EnqueueAndWait(const std::shared_ptr<IFileOperation>& job)
{
    m_queue->Enqueue(job);
    return WaitForCompletionAsync(job);
}

QFuture<void> FileOperationCoordinator::EnqueueClearAndRefresh(
    const std::shared_ptr<IFileOperation>& job, FilePanelViewModel* marked, FilePanelViewModel* refreshed)
{
    return ThenOn(this, EnqueueAndWait(job), [marked, refreshed] {
        marked->ClearMarks();
        return refreshed->RefreshAsync();
    }).unwrap();
}

QFuture<void> FileOperationCoordinator::RunCopy(const std::shared_ptr<IFileSystemProvider>& source,
    const std::shared_ptr<IFileSystemProvider>& target, const QList<VfsPath>& sources, const VfsPath& targetFolder,
    bool move)
{
    auto job = std::make_shared<CopyOperation>(
        source, target, sources, targetFolder, SpeedLimitBytesPerSecond(), move, true);
    return ThenOn(this, EnqueueAndWait(job), [this, job, sources, targetFolder, move] {
        if (job->State() != OperationState::Faulted)
            return Done();
        return TryElevatedCopyRetryAsync(job, sources, targetFolder, move);
    }).unwrap();
}

QFuture<void> FileOperationCoordinator::TryElevatedCopyRetryAsync(
    const std::shared_ptr<IFileOperation>& job, const QList<VfsPath>& sources, const VfsPath& targetFolder, bool move)
{
    bool denied = false;
    try {
        if (job->Error())
            std::rethrow_exception(job->Error());
    } catch (const AccessDeniedError&) {
        denied = true;
    } catch (...) {
    }
    if (move || !denied || !m_elevation || !m_elevation->IsSupported() || !IsLocal(targetFolder))
        return Done();
    for (const VfsPath& source : sources) {
        if (!IsLocal(source))
            return Done();
    }
    // Which sources are plain files and which targets exist is a question for the disk.
    auto pairs = std::make_shared<QList<std::pair<QString, QString>>>();
    auto existing = std::make_shared<int>(0);
    QFuture<bool> checked = RunAsync(ThreadPools::Disk(), [sources, targetFolder, pairs, existing] {
        for (const VfsPath& source : sources) {
            const QFileInfo info(source.Path());
            if (!info.exists() || !info.isFile())
                return false;
            const QString target = targetFolder.AppendName(source.Name()).Path();
            if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
                ++*existing;
            pairs->append({ source.Path(), target });
        }
        return true;
    });
    const QString title = L("elevate.title", "Access denied");
    const qsizetype count = sources.size();
    return ThenOn(this,
        ThenOn(this,
            ThenOn(this, checked,
                [this, pairs, existing, title, count](bool eligible) {
                    if (!eligible)
                        return QtFuture::makeReadyFuture(false);
                    // The elevated copy replaces what is there; the user hears how much first.
                    const QString question = *existing == 0
                        ? TrFormat(m_localization, QStringLiteral("elevate.copyAsk"),
                            QStringLiteral("Could not copy {0} item(s) — access is denied.\n\nRetry with administrator "
                                           "rights?"),
                            count)
                        : TrFormat(m_localization, QStringLiteral("elevate.copyAskReplace"),
                            QStringLiteral(
                                "Could not copy {0} item(s) — access is denied.\n\n{1} existing item(s) will "
                                "be replaced.\n\nRetry with administrator rights?"),
                            count, *existing);
                    return m_dialogs->ConfirmAsync(title, question);
                })
                .unwrap(),
            [this, pairs](bool yes) {
                if (!yes)
                    return QtFuture::makeReadyFuture(std::optional<ElevationResult>());
                return m_elevation->CopyAsync(*pairs).then(
                    [](ElevationResult result) { return std::optional<ElevationResult>(result); });
            })
            .unwrap(),
        [this, job, title, count](std::optional<ElevationResult> result) {
            if (result == ElevationResult::Success)
                m_queue->Remove(job);
            else if (result == ElevationResult::Failed)
                return m_dialogs->ShowErrorAsync(title,
                    TrFormat(m_localization, QStringLiteral("elevate.copyOpFailed"),
                        QStringLiteral("Could not copy {0} item(s) even with administrator rights."), count));
            return Done();
        })
        .unwrap();
}

// ---- copy, move, drop ----

QFuture<void> FileOperationCoordinator::CopyAsync(FilePanelViewModel* from, FilePanelViewModel* to, bool move)
{
    if (const auto missing = MissingArgument(std::pair { "from", from }, std::pair { "to", to }))
        return FailedFuture<void>(ArgumentError(*missing));
    if (!from->CurrentPath() || !to->CurrentPath())
        return Done();
    const QList<VfsPath> targets = from->GetOperationTargets();
    if (targets.isEmpty())
        return Done();
    const VfsPath sourceFolder = *from->CurrentPath();
    const VfsPath targetFolder = *to->CurrentPath();
    const QString title = move ? L("action.file.move", "Move") : L("action.file.copy", "Copy");
    const QString message = move ? TrFormat(m_localization, QStringLiteral("op.moveMsg"),
                                QStringLiteral("Move {0} item(s) to:\n{1}"), targets.size(), targetFolder.Path())
                                 : TrFormat(m_localization, QStringLiteral("op.copyMsg"),
                                     QStringLiteral("Copy {0} item(s) to:\n{1}"), targets.size(), targetFolder.Path());
    return ThenOn(this, m_dialogs->ConfirmAsync(title, message),
        [this, from, to, move, targets, sourceFolder, targetFolder](bool yes) {
            if (!yes)
                return Done();
            const auto source = m_registry->GetProvider(sourceFolder);
            const auto target = m_registry->GetProvider(targetFolder);
            return ThenOn(this,
                ThenOn(this, RunCopy(source, target, targets, targetFolder, move),
                    [from, to, move] {
                        from->ClearMarks();
                        return to->RefreshAsync();
                    })
                    .unwrap(),
                [from, move] { return move ? from->RefreshAsync() : Done(); })
                .unwrap();
        })
        .unwrap();
}

QFuture<void> FileOperationCoordinator::DropAsync(FilePanelViewModel* target, const QList<VfsPath>& sources, bool move)
{
    if (!target)
        return FailedFuture<void>(ArgumentError(QStringLiteral("target")));
    if (!target->CurrentPath() || sources.isEmpty())
        return Done();
    const VfsPath targetFolder = *target->CurrentPath();
    try {
        return ThenOn(this,
            RunCopy(m_registry->GetProvider(sources.first()), m_registry->GetProvider(targetFolder), sources,
                targetFolder, move),
            [target] { return target->RefreshAsync(); })
            .unwrap();
    } catch (...) {
        return FailedFuture<void>(std::current_exception());
    }
}

// ---- delete, wipe ----

QFuture<void> FileOperationCoordinator::DeleteAsync(FilePanelViewModel* panel, bool permanent)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    if (!panel->CurrentPath())
        return Done();
    const QList<VfsPath> targets = panel->GetOperationTargets();
    if (targets.isEmpty())
        return Done();
    const bool toTrash = !permanent && !dynamic_cast<UnavailableTrashService*>(m_trash.get())
        && std::all_of(targets.begin(), targets.end(), IsLocal);
    const QString title = toTrash ? L("op.delete.trash", "Delete to recycle bin")
                                  : L("action.file.deletePermanently", "Delete permanently");
    const bool ask = !(toTrash && m_config && !m_config->Current().ConfirmDelete());
    QFuture<bool> answer = ask ? m_dialogs->ConfirmAsync(title,
                               TrFormat(m_localization, QStringLiteral("op.deleteMsg"),
                                   QStringLiteral("{0}: {1} item(s)?"), title, targets.size()))
                               : QtFuture::makeReadyFuture(true);
    const VfsPath folder = *panel->CurrentPath();
    return ThenOn(this, answer, [this, panel, targets, toTrash, folder](bool yes) {
        if (!yes)
            return Done();
        auto job = std::make_shared<DeleteOperation>(m_registry->GetProvider(folder), m_trash, targets, toTrash);
        return EnqueueClearAndRefresh(job, panel, panel);
    }).unwrap();
}

QFuture<void> FileOperationCoordinator::WipeAsync(FilePanelViewModel* panel)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    if (!panel->CurrentPath())
        return Done();
    const QList<VfsPath> targets = panel->GetOperationTargets();
    const VfsPath folder = *panel->CurrentPath();
    if (targets.isEmpty() || !IsWritable(folder))
        return Done();
    return ThenOn(this,
        m_dialogs->ConfirmAsync(L("op.wipe.title", "Securely wipe"),
            TrFormat(m_localization, QStringLiteral("op.wipeMsg"),
                QStringLiteral("Permanently DESTROY {0} item(s)?\n\nTheir contents are overwritten and then deleted. "
                               "This CANNOT be undone and does NOT go to the recycle bin."),
                targets.size())),
        [this, panel, targets, folder](bool yes) {
            if (!yes)
                return Done();
            auto job = std::make_shared<WipeOperation>(m_registry->GetProvider(folder), targets);
            return EnqueueClearAndRefresh(job, panel, panel);
        })
        .unwrap();
}

// ---- names typed by the user ----

QFuture<void> FileOperationCoordinator::RefusedName(FilePanelViewModel* panel, const QString& name)
{
    panel->SetErrorText(
        TrFormat(m_localization, QStringLiteral("op.badName"), QStringLiteral("\"{0}\" is not a valid name."), name));
    return Done();
}

QFuture<void> FileOperationCoordinator::MakeDirectoryAsync(FilePanelViewModel* panel)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    if (!panel->CurrentPath())
        return Done();
    const VfsPath folder = *panel->CurrentPath();
    const QString title = L("action.file.makeDirectory", "Create folder");
    return ThenOn(this,
        m_dialogs->PromptAsync(title, L("op.mkdir.prompt", "Folder name:"), L("op.mkdir.default", "New folder")),
        [this, panel, folder](std::optional<QString> answer) {
            if (!answer || answer->trimmed().isEmpty())
                return Done();
            const QString name = answer->trimmed();
            // Levels are allowed; each one must be a plain name, so ".." or an absolute
            // path never leaves the panel's folder.
            QList<VfsPath> levels;
            try {
                VfsPath path = folder;
                for (const QString& level : name.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                    levels.append(path = path.AppendName(level));
            } catch (const InvalidDataError&) {
                return RefusedName(panel, name);
            }
            if (levels.isEmpty())
                return RefusedName(panel, name);
            // Not every file system makes missing parents (SFTP, FTP do not): each level
            // that is not there yet is made in turn, the last one always.
            auto provider = m_registry->GetProvider(folder);
            return ThenOn(this,
                RunAsync(provider->Pool(),
                    [provider, levels] {
                        for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
                            if (!provider->Exists(levels[i], {}))
                                provider->CreateDirectory(levels[i], {});
                        }
                        provider->CreateDirectory(levels.last(), {});
                    }),
                [panel] { return panel->RefreshAsync(); })
                .unwrap();
        })
        .unwrap();
}

QFuture<void> FileOperationCoordinator::CreateFileAsync(FilePanelViewModel* panel)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    if (!panel->CurrentPath() || !IsWritable(*panel->CurrentPath()))
        return Done();
    const VfsPath folder = *panel->CurrentPath();
    const QString title = L("op.createFile.title", "Create file");
    return ThenOn(this,
        m_dialogs->PromptAsync(title, L("op.createFile.prompt", "File name:"), L("op.createFile.default", "new.txt")),
        [this, panel, folder](std::optional<QString> answer) {
            if (!answer || answer->trimmed().isEmpty())
                return Done();
            std::optional<VfsPath> path;
            try {
                path = folder.AppendName(answer->trimmed());
            } catch (const InvalidDataError&) {
                return RefusedName(panel, answer->trimmed());
            }
            auto provider = m_registry->GetProvider(folder);
            QFuture<bool> created = RunAsync(provider->Pool(), [provider, file = *path] {
                try {
                    provider->OpenWrite(file, false, {})->Close();
                    return true;
                } catch (const IoError&) {
                } catch (const AccessDeniedError&) {
                }
                return false;
            });
            return ThenOn(this, created, [panel, file = *path](bool made) {
                return made ? panel->RevealAsync(file) : Done();
            }).unwrap();
        })
        .unwrap();
}

QFuture<void> FileOperationCoordinator::RenameAsync(FilePanelViewModel* panel)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    const std::optional<VfsPath> current = CursorPath(panel);
    if (!panel->CurrentPath() || !current || !current->Parent() || !IsWritable(*panel->CurrentPath()))
        return Done();
    const QString title = L("action.file.rename", "Rename");
    const QString oldName = current->Name();
    return ThenOn(this, m_dialogs->PromptAsync(title, L("op.rename.prompt", "New name:"), oldName),
        [this, panel, current = *current, oldName](std::optional<QString> answer) {
            if (!answer || answer->trimmed().isEmpty() || answer->trimmed() == oldName)
                return Done();
            std::optional<VfsPath> renamed;
            try {
                renamed = current.Parent()->AppendName(answer->trimmed());
            } catch (const InvalidDataError&) {
                // "a/b" or "../x" would move the file elsewhere instead of renaming it.
                return RefusedName(panel, answer->trimmed());
            }
            auto provider = m_registry->GetProvider(current);
            QFuture<bool> done = RunAsync(provider->Pool(), [provider, current, target = *renamed] {
                try {
                    provider->Rename(current, target, {});
                    return true;
                } catch (const IoError&) {
                } catch (const AccessDeniedError&) {
                }
                return false;
            });
            return ThenOn(this, done, [panel, target = *renamed](bool ok) {
                return ok ? panel->RevealAsync(target) : Done();
            }).unwrap();
        })
        .unwrap();
}

// ---- comments ----

CommentMap FileOperationCoordinator::ReadComments(
    IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token)
{
    const VfsPath file = folder.AppendName(DescriptIon::FileName);
    if (!provider.GetEntry(file, token))
        return {};
    std::unique_ptr<ReadStream> stream = provider.OpenRead(file, token);
    QByteArray bytes;
    char buffer[16 * 1024];
    for (qint64 got; (got = stream->Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    stream->Close();
    const QString text = DescriptIon::Decode(bytes);
    if (text.contains(QChar::ReplacementCharacter))
        throw InvalidDataError(
            QStringLiteral("The comment file '%1' is not UTF-8 text; it was left unchanged.").arg(file.Path()));
    return DescriptIon::Parse(text);
}

void FileOperationCoordinator::WriteComments(
    IFileSystemProvider& provider, const VfsPath& folder, const CommentMap& comments, CancellationToken token)
{
    QList<std::pair<QString, std::optional<QString>>> entries;
    for (const auto& [name, comment] : comments.Entries())
        entries.append({ name, comment });
    const QString text = DescriptIon::Format(entries);
    const VfsPath file = folder.AppendName(DescriptIon::FileName);
    if (text.isEmpty()) {
        try {
            provider.Delete(file, true, token);
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        } catch (const NotSupportedError&) {
        }
        return;
    }
    std::unique_ptr<WriteStream> stream = provider.OpenWrite(file, true, token);
    const QByteArray bytes = text.toUtf8();
    stream->Write(bytes.constData(), bytes.size());
    stream->Close();
}

QFuture<void> FileOperationCoordinator::EditCommentAsync(FilePanelViewModel* panel)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    const std::optional<VfsPath> row = CursorPath(panel);
    if (!panel->CurrentPath() || !row || !IsWritable(*panel->CurrentPath()))
        return Done();
    const VfsPath folder = *panel->CurrentPath();
    const QString name = row->Name();
    auto provider = m_registry->GetProvider(folder);
    auto comments = std::make_shared<CommentMap>();
    QFuture<void> read
        = RunAsync(provider->Pool(), [provider, folder, comments] { *comments = ReadComments(*provider, folder, {}); });
    return ThenOn(this,
        ThenOn(this,
            ThenOn(this, read,
                [this, name, comments] {
                    return m_dialogs->PromptAsync(L("op.comment.title", "Edit comment"),
                        TrFormat(m_localization, QStringLiteral("op.comment.prompt"),
                            QStringLiteral("Comment for {0}:"), name),
                        comments->Find(name).value_or(QString()));
                })
                .unwrap(),
            [provider, folder, name, comments](std::optional<QString> answer) {
                if (!answer)
                    return QtFuture::makeReadyFuture(false);
                // An empty comment drops the entry: Format leaves out blank comments.
                comments->Set(name, answer->trimmed());
                return RunAsync(provider->Pool(), [provider, folder, comments] {
                    WriteComments(*provider, folder, *comments, {});
                    return true;
                });
            })
            .unwrap(),
        [panel](bool written) { return written ? panel->RefreshAsync() : Done(); })
        .unwrap();
}

// ---- archives ----

QFuture<void> FileOperationCoordinator::PackAsync(FilePanelViewModel* from, FilePanelViewModel* to)
{
    if (const auto missing = MissingArgument(std::pair { "from", from }, std::pair { "to", to }))
        return FailedFuture<void>(ArgumentError(*missing));
    if (!from->CurrentPath() || !to->CurrentPath() || !IsLocal(*to->CurrentPath()))
        return Done();
    const QList<VfsPath> targets = from->GetOperationTargets();
    if (targets.isEmpty())
        return Done();
    QString suggestion = targets.size() == 1 ? targets.first().Name() : from->CurrentPath()->Name();
    if (suggestion.isEmpty())
        suggestion = QStringLiteral("archive");
    suggestion += QStringLiteral(".zip");
    const VfsPath sourceFolder = *from->CurrentPath();
    const VfsPath targetFolder = *to->CurrentPath();
    const QString title = L("op.pack.title", "Pack to ZIP");
    auto archive = std::make_shared<VfsPath>(targetFolder);
    return ThenOn(this,
        ThenOn(this, m_dialogs->PromptAsync(title, L("op.pack.prompt", "Archive name:"), suggestion),
            [this, from, title, targetFolder, archive](std::optional<QString> answer) {
                if (!answer || answer->trimmed().isEmpty())
                    return QtFuture::makeReadyFuture(false);
                QString name = answer->trimmed();
                if (!name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
                    name += QStringLiteral(".zip");
                try {
                    *archive = targetFolder.AppendName(name);
                } catch (const InvalidDataError&) {
                    // An absolute or "../" name would pack outside the chosen folder.
                    return RefusedName(from, name).then([] { return false; });
                }
                return ThenOn(this, m_registry->GetProvider(targetFolder)->ExistsAsync(*archive, {}),
                    [this, title, archive](bool exists) {
                        if (!exists)
                            return QtFuture::makeReadyFuture(true);
                        return m_dialogs->ConfirmAsync(title,
                            TrFormat(m_localization, QStringLiteral("op.pack.replaceMsg"),
                                QStringLiteral("The archive {0} exists already.\n\nReplace it?"), archive->Path()));
                    })
                    .unwrap();
            })
            .unwrap(),
        [this, from, to, targets, sourceFolder, archive](bool go) {
            if (!go)
                return Done();
            auto job = std::make_shared<PackOperation>(m_registry->GetProvider(sourceFolder), targets, archive->Path());
            return EnqueueClearAndRefresh(job, from, to);
        })
        .unwrap();
}

QFuture<void> FileOperationCoordinator::UnpackAsync(FilePanelViewModel* from, FilePanelViewModel* to)
{
    if (const auto missing = MissingArgument(std::pair { "from", from }, std::pair { "to", to }))
        return FailedFuture<void>(ArgumentError(*missing));
    if (!to->CurrentPath() || !IsLocal(*to->CurrentPath()))
        return Done();
    QList<VfsPath> archives;
    for (const VfsPath& target : from->GetOperationTargets()) {
        if (IsLocal(target) && ArchiveFileSystemProvider::IsArchiveName(target.Name()))
            archives.append(target);
    }
    if (archives.isEmpty())
        return Done();
    const VfsPath targetFolder = *to->CurrentPath();
    return ThenOn(this,
        m_dialogs->ConfirmAsync(L("op.unpack.title", "Unpack"),
            TrFormat(m_localization, QStringLiteral("op.unpackMsg"),
                QStringLiteral("Extract {0} archive(s) into:\n{1}"), archives.size(), targetFolder.Path())),
        [this, from, to, archives, targetFolder](bool yes) {
            if (!yes)
                return Done();
            return ThenOn(this, UnpackOne(archives, 0, targetFolder), [from, to] {
                from->ClearMarks();
                return to->RefreshAsync();
            }).unwrap();
        })
        .unwrap();
}

QFuture<void> FileOperationCoordinator::UnpackOne(const QList<VfsPath>& archives, int index, VfsPath targetFolder)
{
    if (index >= archives.size())
        return Done();
    const VfsPath archive = archives.at(index);
    const EnterResult entered = m_registry->TryEnter(archive, false);
    if (!entered.Target)
        return UnpackOne(archives, index + 1, targetFolder);
    const VfsPath root = *entered.Target;
    const QString name = archive.Name();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    // The stem comes from a local file name and is a plain name already; AppendName keeps it so.
    const VfsPath destination = stem.isEmpty() ? targetFolder : targetFolder.AppendName(stem);
    auto rootProvider = m_registry->GetProvider(root);
    auto targetProvider = m_registry->GetProvider(targetFolder);
    QFuture<QList<VfsPath>> listed = RunAsync(ThreadPools::Disk(), [rootProvider, targetProvider, root, destination] {
        targetProvider->CreateDirectory(destination, {});
        QList<VfsPath> top;
        for (const FileSystemEntry& entry : rootProvider->Enumerate(root, {}))
            top.append(entry.Path);
        return top;
    });
    return ThenOn(this,
        ThenOn(this, listed,
            [this, rootProvider, targetProvider, destination](QList<VfsPath> top) {
                if (top.isEmpty())
                    return Done();
                return EnqueueAndWait(
                    std::make_shared<CopyOperation>(rootProvider, targetProvider, top, destination, 0, false, true));
            })
            .unwrap(),
        [this, archives, index, targetFolder] { return UnpackOne(archives, index + 1, targetFolder); })
        .unwrap();
}

// ---- split, combine, marks ----

QFuture<void> FileOperationCoordinator::SplitAsync(
    FilePanelViewModel* from, FilePanelViewModel* to, qint64 partSize, bool writeCrcFile)
{
    if (const auto missing = MissingArgument(std::pair { "from", from }, std::pair { "to", to }))
        return FailedFuture<void>(ArgumentError(*missing));
    const FileItemPtr& row = from->SelectedItem();
    if (!from->CurrentPath() || !to->CurrentPath() || !row || row->IsParent || row->IsDirectory || partSize <= 0)
        return Done();
    const VfsPath targetFolder = *to->CurrentPath();
    if (!IsWritable(targetFolder))
        return Done();
    auto job = std::make_shared<SplitOperation>(m_registry->GetProvider(*from->CurrentPath()), row->Path(),
        m_registry->GetProvider(targetFolder), targetFolder, partSize, writeCrcFile);
    return ThenOn(this, EnqueueAndWait(job), [to] { return to->RefreshAsync(); }).unwrap();
}

QFuture<void> FileOperationCoordinator::CombineAsync(FilePanelViewModel* from, FilePanelViewModel* to)
{
    if (const auto missing = MissingArgument(std::pair { "from", from }, std::pair { "to", to }))
        return FailedFuture<void>(ArgumentError(*missing));
    const std::optional<VfsPath> part = CursorPath(from);
    if (!to->CurrentPath() || !part)
        return Done();
    const std::optional<SplitPartName> parsed = SplitParts::TryParsePart(part->Name());
    const VfsPath targetFolder = *to->CurrentPath();
    if (!parsed || !IsWritable(targetFolder))
        return Done();
    const QString title = L("op.combine.title", "Combine files");
    return ThenOn(this,
        m_dialogs->ConfirmAsync(title,
            TrFormat(m_localization, QStringLiteral("op.combineMsg"),
                QStringLiteral("Reassemble the parts of {0} into:\n{1}"), parsed->BaseName, targetFolder.Path())),
        [this, to, part = *part, targetFolder, title](bool yes) {
            if (!yes)
                return Done();
            auto job = std::make_shared<CombineOperation>(
                m_registry->GetProvider(part), part, m_registry->GetProvider(targetFolder), targetFolder);
            return ThenOn(this,
                ThenOn(this, EnqueueAndWait(job),
                    [this, job, title] {
                        if (job->State() != OperationState::Faulted)
                            return Done();
                        const QString message = job->ErrorMessage().isEmpty()
                            ? L("op.combine.failed", "The parts could not be reassembled.")
                            : job->ErrorMessage();
                        return m_dialogs->ShowErrorAsync(title, message);
                    })
                    .unwrap(),
                [to] { return to->RefreshAsync(); })
                .unwrap();
        })
        .unwrap();
}

QFuture<void> FileOperationCoordinator::MarkByMaskAsync(FilePanelViewModel* panel, bool select)
{
    if (!panel)
        return FailedFuture<void>(ArgumentError(QStringLiteral("panel")));
    const QString title = select ? L("action.mark.selectByMask", "Select by mask")
                                 : L("action.mark.unselectByMask", "Unselect by mask");
    return ThenOn(this,
        m_dialogs->PromptAsync(title, L("op.mask.prompt", "Wildcard mask (e.g. *.txt):"), L("op.mask.default", "*.*")),
        [panel, select](std::optional<QString> answer) {
            if (answer && !answer->trimmed().isEmpty())
                panel->MarkByMask(answer->trimmed(), select);
        });
}

} // namespace Norvane
