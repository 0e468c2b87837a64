/*
 * Carries out the commands that need a typed answer and then change the file system or the marks
 * directly, without a queued job. Each one checks its preconditions, prompts, and continues on the
 * thread of m_steps, where a cancelled prompt ends it. Blocking provider calls go to the
 * provider's own pool, and the panel is updated only after they finish. The panel may close in the
 * meantime, so it is looked up again through its PanelRef at that point. Comment editing reads the
 * whole comment file, changes one entry in memory and writes everything back.
 */
#include "Norvane.App/Services/FileCommands/NameCommands.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Comments/DescriptIon.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"

namespace Norvane {

NameCommands::NameCommands(FileCommandSteps& steps)
    : m_steps(steps)
{
}

// The outcome crosses from the pool as a bool: IoError and AccessDeniedError become false, while
// other exception types are not caught here. CreateFileAsync and RenameAsync both end in this
// step.
QFuture<void> NameCommands::ChangeThenReveal(const std::shared_ptr<IFileSystemProvider>& provider,
    const PanelRef& panel, const VfsPath& result, std::function<void(IFileSystemProvider&)> change)
{
    // The lambda owns a reference to the provider, which therefore outlives the work even if the
    // panel has moved on.
    QFuture<bool> changed = RunAsync(provider->Pool(), [provider, change = std::move(change)] {
        try {
            change(*provider);
            return true;
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        }
        return false;
    });
    return ThenOn(&m_steps, changed, [panel, result](bool ok) {
        // Looked up only now, because the panel may have gone while the change ran; the change
        // itself stands either way.
        IPanelFeedback* live = panel.Get();
        return ok && live ? live->RevealAsync(result) : FileCommandSteps::Done();
    }).unwrap();
}

QFuture<void> NameCommands::MakeDirectoryAsync(const PanelSelection& panel)
{
    if (!panel.Folder)
        return FileCommandSteps::Done();
    const QString title = m_steps.L("action.file.makeDirectory", "Create folder");
    QFuture<std::optional<QString>> answer = m_steps.Services().Dialogs->PromptAsync(
        title, m_steps.L("op.mkdir.prompt", "Folder name:"), m_steps.L("op.mkdir.default", "New folder"));
    return ThenOn(&m_steps, answer, [this, panel](std::optional<QString> answer) {
        if (!answer || answer->trimmed().isEmpty())
            return FileCommandSteps::Done();
        const QString name = answer->trimmed();
        // Levels are allowed; each one must be a plain name, so ".." or an absolute
        // path never leaves the panel's folder.
        QList<VfsPath> levels;
        // Every level is checked before the disk is touched, so a bad one in the middle creates
        // nothing. In folder /x the answer "a/b/c" gives /x/a, /x/a/b and /x/a/b/c. Empty parts
        // are skipped, so "a//b/" means the same as "a/b".
        try {
            VfsPath path = *panel.Folder;
            for (const QString& level : name.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                levels.append(path = path.AppendName(level));
        } catch (const InvalidDataError&) {
            return m_steps.RefusedName(panel.Panel, name);
        }
        // An answer made only of slashes, such as "/", leaves no level. This check also guarantees
        // that levels.last() below has an element.
        if (levels.isEmpty())
            return m_steps.RefusedName(panel.Panel, name);
        // Not every file system makes missing parents (SFTP, FTP do not): each level
        // that is not there yet is made in turn, the last one always.
        auto provider = m_steps.ProviderOf(panel);
        QFuture<void> made = RunAsync(provider->Pool(), [provider, levels] {
            // Stops before the last level: with three levels it visits 0 and 1, with one level it
            // does not run. Going from the outermost inwards ensures that each parent exists
            // before its child is made.
            for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
                if (!provider->Exists(levels[i], {}))
                    provider->CreateDirectory(levels[i], {});
            }
            provider->CreateDirectory(levels.last(), {});
        });
        return ThenOn(&m_steps, made, [target = panel.Panel] { return FileCommandSteps::Refresh(target); }).unwrap();
    }).unwrap();
}

QFuture<void> NameCommands::CreateFileAsync(const PanelSelection& panel)
{
    if (!panel.Folder || !m_steps.IsWritable(panel))
        return FileCommandSteps::Done();
    const QString title = m_steps.L("op.createFile.title", "Create file");
    QFuture<std::optional<QString>> answer = m_steps.Services().Dialogs->PromptAsync(
        title, m_steps.L("op.createFile.prompt", "File name:"), m_steps.L("op.createFile.default", "new.txt"));
    return ThenOn(&m_steps, answer, [this, panel](std::optional<QString> answer) {
        if (!answer || answer->trimmed().isEmpty())
            return FileCommandSteps::Done();
        std::optional<VfsPath> path;
        try {
            path = panel.Folder->AppendName(answer->trimmed());
        } catch (const InvalidDataError&) {
            return m_steps.RefusedName(panel.Panel, answer->trimmed());
        }
        // Opening the file for writing and closing it at once, with no bytes written, is what
        // creates it.
        return ChangeThenReveal(m_steps.ProviderOf(panel), panel.Panel, *path,
            [file = *path](IFileSystemProvider& provider) { provider.OpenWrite(file, false, {})->Close(); });
    }).unwrap();
}

QFuture<void> NameCommands::RenameAsync(const PanelSelection& panel)
{
    // The parent is checked here because the continuation dereferences current.Parent() without
    // another test.
    if (!panel.Folder || !panel.Cursor || !panel.Cursor->Path.Parent() || !m_steps.IsWritable(panel))
        return FileCommandSteps::Done();
    const VfsPath current = panel.Cursor->Path;
    const QString oldName = current.Name();
    QFuture<std::optional<QString>> answer = m_steps.Services().Dialogs->PromptAsync(
        m_steps.L("action.file.rename", "Rename"), m_steps.L("op.rename.prompt", "New name:"), oldName);
    return ThenOn(&m_steps, answer, [this, panel, current, oldName](std::optional<QString> answer) {
        // Confirming the name already there ends the command without a call to the provider.
        if (!answer || answer->trimmed().isEmpty() || answer->trimmed() == oldName)
            return FileCommandSteps::Done();
        std::optional<VfsPath> renamed;
        try {
            // The new path is built beside the item itself: /a/b.txt answered with "c.txt" becomes
            // /a/c.txt.
            renamed = current.Parent()->AppendName(answer->trimmed());
        } catch (const InvalidDataError&) {
            // "a/b" or "../x" would move the file elsewhere instead of renaming it.
            return m_steps.RefusedName(panel.Panel, answer->trimmed());
        }
        // The provider is looked up from the item's own path, since a row in a search-results
        // listing may belong to a different one than the panel's folder.
        return ChangeThenReveal(m_steps.Services().Registry->GetProvider(current), panel.Panel, *renamed,
            [current, target = *renamed](IFileSystemProvider& provider) { provider.Rename(current, target, {}); });
    }).unwrap();
}

// Blocks on provider calls, so EditCommentAsync runs it on the pool. Failures leave as exceptions;
// an empty map is returned early only when the folder has no comment file.
CommentMap NameCommands::ReadComments(IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token)
{
    const VfsPath file = folder.AppendName(DescriptIon::FileName);
    if (!provider.GetEntry(file, token))
        return {};
    std::unique_ptr<ReadStream> stream = provider.OpenRead(file, token);
    QByteArray bytes;
    char buffer[16 * 1024];
    // Read may return fewer bytes than asked, so the loop goes on until it returns zero or less.
    // If each read fills the buffer, a file of 40,000 bytes arrives as 16,384, 16,384 and 7,232.
    for (qint64 got; (got = stream->Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    stream->Close();
    const QString text = DescriptIon::Decode(bytes);
    // The replacement character is taken as the sign of bytes that did not decode. A file that
    // really contains that character is refused too.
    if (text.contains(QChar::ReplacementCharacter))
        throw InvalidDataError(
            QStringLiteral("The comment file '%1' is not UTF-8 text; it was left unchanged.").arg(file.Path()));
    return DescriptIon::Parse(text);
}

// Rewrites the whole file from the map, so the map must hold every comment to be kept, not just
// the edited one.
void NameCommands::WriteComments(
    IFileSystemProvider& provider, const VfsPath& folder, const CommentMap& comments, CancellationToken token)
{
    QList<std::pair<QString, std::optional<QString>>> entries;
    for (const auto& [name, comment] : comments.Entries())
        entries.append({ name, comment });
    const QString text = DescriptIon::Format(entries);
    const VfsPath file = folder.AppendName(DescriptIon::FileName);
    // When no comment is left the file is deleted rather than written empty. An ItemError from
    // that delete is ignored, and the edit still counts as done.
    if (text.isEmpty()) {
        try {
            provider.Delete(file, true, token);
        } catch (const ItemError&) {
        }
        return;
    }
    std::unique_ptr<WriteStream> stream = provider.OpenWrite(file, true, token);
    const QByteArray bytes = text.toUtf8();
    stream->Write(bytes.constData(), bytes.size());
    stream->Close();
}

QFuture<void> NameCommands::EditCommentAsync(const PanelSelection& panel)
{
    if (!panel.Folder || !panel.Cursor || !panel.Cursor->Path.Parent() || !m_steps.IsWritable(panel))
        return FileCommandSteps::Done();
    // The comment file lies beside the row: in a search-results listing that is the found
    // file's own folder, not the listing.
    const VfsPath folder = *panel.Cursor->Path.Parent();
    const QString name = panel.Cursor->Path.Name();
    auto provider = m_steps.Services().Registry->GetProvider(folder);
    // Shared by the three stages: the pool fills it, the UI thread reads and edits it, the pool
    // writes it out. Each stage starts only after the one before has finished, so no lock is
    // needed.
    auto comments = std::make_shared<CommentMap>();
    QFuture<void> read
        = RunAsync(provider->Pool(), [provider, folder, comments] { *comments = ReadComments(*provider, folder, {}); });
    QFuture<std::optional<QString>> answer = ThenOn(&m_steps, read, [this, name, comments] {
        return m_steps.Services().Dialogs->PromptAsync(m_steps.L("op.comment.title", "Edit comment"),
            TrFormat(m_steps.Services().Localization, QStringLiteral("op.comment.prompt"),
                QStringLiteral("Comment for {0}:"), name),
            comments->Find(name).value_or(QString()));
    }).unwrap();
    // Cancelling yields false, which skips both the write and the refresh. An empty answer is
    // different: it is a real edit that removes the comment.
    QFuture<bool> written = ThenOn(&m_steps, answer, [provider, folder, name, comments](std::optional<QString> answer) {
        if (!answer)
            return QtFuture::makeReadyFuture(false);
        // An empty comment drops the entry: Format leaves out blank comments.
        comments->Set(name, answer->trimmed());
        return RunAsync(provider->Pool(), [provider, folder, comments] {
            WriteComments(*provider, folder, *comments, {});
            return true;
        });
    }).unwrap();
    return ThenOn(&m_steps, written, [target = panel.Panel](bool done) {
        return done ? FileCommandSteps::Refresh(target) : FileCommandSteps::Done();
    }).unwrap();
}

// Works on the panel's rows alone, so unlike the other commands here it needs neither a folder nor
// a provider.
QFuture<void> NameCommands::MarkByMaskAsync(const PanelSelection& panel, bool select)
{
    const QString title = select ? m_steps.L("action.mark.selectByMask", "Select by mask")
                                 : m_steps.L("action.mark.unselectByMask", "Unselect by mask");
    QFuture<std::optional<QString>> answer = m_steps.Services().Dialogs->PromptAsync(
        title, m_steps.L("op.mask.prompt", "Wildcard mask (e.g. *.txt):"), m_steps.L("op.mask.default", "*.*"));
    return ThenOn(&m_steps, answer, [target = panel.Panel, select](std::optional<QString> answer) {
        IPanelFeedback* live = target.Get();
        if (live && answer && !answer->trimmed().isEmpty())
            live->MarkByMask(answer->trimmed(), select);
    });
}

} // namespace Norvane
