/*
 * Takes a panel row through a name edit: Begin opens it, SetEditName stores the typed text, and
 * Cancel or CommitAsync closes it. The item's IsEditing flag says whether a row is open, while
 * m_editing remembers which one, so that Begin can close it when another row starts. CommitAsync
 * checks the name, renames on the provider's pool and then has the panel reveal the new path.
 * Refusals end as the panel's error text, unexpected failures in the returned future.
 */
#include "Norvane.App/ViewModels/InlineRename.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/NameComparer.h"

#include <QPromise>

namespace Norvane {

InlineRename::InlineRename(FilePanelViewModel& panel, std::shared_ptr<IVfsRegistry> registry,
    std::shared_ptr<ILocalizationService> localization)
    : QObject(&panel)
    , m_panel(panel)
    , m_registry(std::move(registry))
    , m_localization(std::move(localization))
{
}

void InlineRename::Forget()
{
    m_editing = nullptr;
}

void InlineRename::Begin(const FileItemPtr& item)
{
    // A row already in edit mode is left alone, so a repeated call does not overwrite the typed
    // text with the current name.
    if (!item || item->IsParent || item->IsEditing)
        return;
    if (m_editing && m_editing != item) {
        // The previous row is closed without a commit, so what was typed there is not applied.
        m_editing->IsEditing = false;
        m_panel.NotifyRow(m_editing);
    }
    m_editing = item;
    m_panel.SetSelectedItem(item);
    item->SetEditName(item->Name());
    item->IsEditing = true;
    m_panel.NotifyRow(item);
}

void InlineRename::Cancel(const FileItemPtr& item)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    item->IsEditing = false;
    if (m_editing == item)
        m_editing = nullptr;
    m_panel.NotifyRow(item);
}

void InlineRename::SetEditName(const FileItemPtr& item, const QString& name)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    item->SetEditName(name);
    m_panel.NotifyRow(item);
}

QFuture<void> InlineRename::CommitAsync(const FileItemPtr& item)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    if (!item->IsEditing)
        return QtFuture::makeReadyFuture();
    // Cleared before any other check, so a second commit of the same edit, such as Enter followed
    // by a loss of focus, returns above and renames nothing twice.
    item->IsEditing = false;
    if (m_editing == item)
        m_editing = nullptr;
    m_panel.NotifyRow(item);
    const QString newName = item->EditName().trimmed();
    const auto folder = item->Path().Parent();
    // The comparison is exact and follows the trimming: " a.txt " typed for a.txt ends here, while
    // A.txt goes on as a rename.
    if (newName.isEmpty() || newName == item->Name() || !folder || !m_panel.CurrentPath())
        return QtFuture::makeReadyFuture();
    const QString oldName = item->Name();
    // Holds the old name by value, because it also runs in the continuation, after this call has
    // returned.
    const auto fail = [this, oldName](const QString& reason) {
        m_panel.SetErrorText(TrFormat(m_localization.get(), QStringLiteral("panel.renameFailed"),
            QStringLiteral("Could not rename {0}: {1}"), oldName, reason));
    };
    std::optional<VfsPath> target;
    try {
        target = folder->AppendName(newName); // refuses separators, "." and ".."
    } catch (const InvalidDataError&) {
        fail(newName);
        return QtFuture::makeReadyFuture();
    }
    std::shared_ptr<IFileSystemProvider> provider;
    try {
        provider = m_registry->GetProvider(*m_panel.CurrentPath());
    } catch (...) {
        return FailedFuture<void>(std::current_exception());
    }
    // Without random writes the edit ends quietly, with no error text and the old name kept.
    if (!HasFlag(provider->Capabilities(), ProviderCapabilities::RandomWrite))
        return QtFuture::makeReadyFuture();
    QFuture<void> renamed = RunAsync(provider->Pool(), [provider, source = item->Path(), target = *target] {
        // A rename onto an existing entry would replace it on most file systems; refuse it,
        // except for a case-only change on a file system that sees both as one name.
        const bool sameEntry = provider->GetNameComparer().Equals(source.Name(), target.Name());
        // With a comparer that ignores case, a.txt to A.txt is the same entry and skips Exists,
        // which would find the file itself. With an exact comparer Exists is asked, and a separate
        // A.txt blocks the rename.
        if (!sameEntry && provider->Exists(target, {}))
            throw IoError(QStringLiteral("\"%1\" already exists").arg(target.Name()));
        provider->Rename(source, target, {});
    });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The three named failures set the error text and finish the promise normally, so the future
    // alone does not tell a refused rename from a completed one.
    ThenOn(this, renamed, [this, promise, fail, target = *target](QFuture<void> f) {
        try {
            f.waitForFinished();
        } catch (const IoError& e) {
            fail(e.Message());
            return promise->finish();
        } catch (const AccessDeniedError& e) {
            fail(e.Message());
            return promise->finish();
        } catch (const NotSupportedError& e) {
            fail(e.Message());
            return promise->finish();
        } catch (...) {
            promise->setException(std::current_exception());
            return promise->finish();
        }
        // The promise stays open until the reveal has ended; a failed reveal reaches the caller
        // although the rename itself succeeded.
        ThenOn(this, m_panel.RevealAsync(target), [promise](QFuture<void> revealed) {
            try {
                revealed.waitForFinished();
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    });
    return promise->future();
}

} // namespace Norvane
