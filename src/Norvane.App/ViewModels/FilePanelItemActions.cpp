// What the panel does to one row besides marking it: renaming it in place and summing a
// folder's size.
#include "Norvane.App/ViewModels/FilePanelViewModel.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.App/ViewModels/InlineRename.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"

#include <QPromise>

namespace Norvane {

// ---------------------------------------------------------------- inline rename

void FilePanelViewModel::BeginInlineRename(const FileItemPtr& item)
{
    m_rename->Begin(item);
}

void FilePanelViewModel::CancelInlineRename(const FileItemPtr& item)
{
    m_rename->Cancel(item);
}

void FilePanelViewModel::SetEditName(const FileItemPtr& item, const QString& name)
{
    m_rename->SetEditName(item, name);
}

QFuture<void> FilePanelViewModel::CommitInlineRenameAsync(const FileItemPtr& item)
{
    return m_rename->CommitAsync(item);
}

const FileItemPtr& FilePanelViewModel::EditingItem() const
{
    return m_rename->Editing();
}

// ---------------------------------------------------------------- folder sizes

QFuture<void> FilePanelViewModel::ComputeFolderSizeAsync(const FileItemPtr& item)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    if (!item->IsDirectory || item->IsParent)
        return QtFuture::makeReadyFuture();
    const CancellationToken token = m_folderSizes.get_token();
    std::shared_ptr<IFileSystemProvider> provider;
    try {
        provider = m_registry->GetProvider(item->Path());
    } catch (...) {
        return FailedFuture<void>(std::current_exception());
    }
    // The whole walk is one pool task of blocking calls; links to folders are not entered,
    // so a link loop ends, and the explicit stack keeps deep trees off the call stack.
    QFuture<qint64> summed = RunAsync(
        provider->Pool(),
        [provider, root = item->Path(), token] {
            qint64 total = 0;
            QList<VfsPath> pending { root };
            while (!pending.isEmpty()) {
                const VfsPath folder = pending.takeLast();
                for (const FileSystemEntry& entry : provider->Enumerate(folder, token)) {
                    ThrowIfCancellationRequested(token);
                    if (!entry.IsDirectory)
                        total += entry.Size;
                    else if (!entry.IsSymlink)
                        pending.append(entry.Path);
                }
            }
            return total;
        },
        token);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOn(this, summed, [this, promise, item](QFuture<qint64> f) {
        try {
            const qint64 total = f.result();
            item->SetSizeText(SizeFormatter::Humanize(total));
            NotifyRow(item);
        } catch (const OperationCanceledError&) {
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        } catch (const NotSupportedError&) {
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

} // namespace Norvane
