// What the panel does with its rows: their order and quick filter, the texts of marks and
// totals, the selection a command acts on, renaming a row in place and summing a folder's size.
#include "Norvane.App/ViewModels/FilePanelViewModel.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.App/ViewModels/InlineRename.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"

#include <QPromise>

namespace Norvane {

// ---------------------------------------------------------------- order, filter, marks

QFuture<void> FilePanelViewModel::SortByColumn(SortColumn column)
{
    // The same column again flips the direction; another starts ascending.
    const SortColumn columnBefore = SortBy();
    const bool ascendingBefore = SortAscending();
    // Both old values are read before SetOrder replaces them, so the tests below can tell what
    // changed. From Size descending, a click on Name gives ascending and raises both
    // notifications; a second click on Name flips to descending and raises only SortAscending.
    const bool ascending = column == columnBefore ? !ascendingBefore : true;
    m_rows->SetOrder(column, ascending);
    if (column != columnBefore)
        RaisePropertyChanged(&FilePanelViewModel::SortByChanged, "SortBy");
    if (ascending != ascendingBefore)
        RaisePropertyChanged(&FilePanelViewModel::SortAscendingChanged, "SortAscending");
    return m_rows->SortAsync();
}

void FilePanelViewModel::ToggleFilter()
{
    SetField(m_isFiltering, !m_isFiltering, &FilePanelViewModel::IsFilteringChanged, "IsFiltering");
    // The field already has its new value here, so this is the switch-off case: the filter text is
    // cleared with it, or rows would stay hidden by a filter no longer in use.
    if (!m_isFiltering)
        SetFilterText(QString());
}

void FilePanelViewModel::SetFilterText(const QString& value)
{
    // Setting the same text again must not reach SelectFirst below, which would move the user's
    // cursor.
    if (FilterText() == value)
        return;
    m_rows->SetFilter(value);
    RaisePropertyChanged(&FilePanelViewModel::FilterTextChanged, "FilterText");
    // Before the first folder is opened the text is still kept and announced; only the work on
    // rows is skipped.
    if (!m_currentPath)
        return;
    m_rows->Refilter();
    m_rows->SelectFirst();
}

void FilePanelViewModel::RecomputeSelection()
{
    const int marked = MarkedCount();
    const QString summary = marked == 0
        ? QString()
        : QString::number(marked) + QStringLiteral(" marked · ") + SizeFormatter::Humanize(MarkedBytes());
    emit MarkedCountChanged();
    SetField(m_selectionSummary, summary, &FilePanelViewModel::SelectionSummaryChanged, "SelectionSummary");
    // The status line repeats the marked count and bytes, so it has to be rebuilt whenever the
    // marks change.
    UpdateStatusSummary();
}

void FilePanelViewModel::UpdateStatusSummary()
{
    const FilePanelRows::Totals& counts = m_rows->Counts();
    QString text = QString::number(counts.Folders) + QLatin1Char(' ') + Text("status.folders", "folders")
        + QStringLiteral(", ") + QString::number(counts.Files) + QLatin1Char(' ') + Text("status.files", "files")
        + QStringLiteral(" · ") + SizeFormatter::Humanize(counts.Bytes);
    // With 2 folders, 5 files and one marked row the text reads "2 folders, 5 files · size   ▸ 1
    // selected · size" when the default words are used; without marks it ends after the first
    // size.
    if (MarkedCount() > 0) {
        text += QStringLiteral("   ▸ ") + QString::number(MarkedCount()) + QLatin1Char(' ')
            + Text("status.selected", "selected") + QStringLiteral(" · ") + SizeFormatter::Humanize(MarkedBytes());
    }
    SetField(m_statusSummary, text, &FilePanelViewModel::StatusSummaryChanged, "StatusSummary");
}

PanelSelection FilePanelViewModel::Selection()
{
    PanelSelection selection;
    selection.Folder = m_currentPath;
    // A file system that went away meanwhile is the command's failure, not the caller's.
    try {
        if (m_currentPath)
            selection.Provider = m_registry->GetProvider(*m_currentPath);
    } catch (const NorvaneError&) {
    }
    selection.Targets = GetOperationTargets();
    // The parent row is left out, so a command acting on the cursor cannot take the folder above
    // for its target.
    const FileItemPtr& cursor = SelectedItem();
    if (cursor && !cursor->IsParent)
        selection.Cursor = PanelCursor { cursor->Path(), cursor->IsDirectory };
    selection.Panel = this;
    return selection;
}

// ---------------------------------------------------------------- inline rename

void FilePanelViewModel::BeginInlineRename(const FileItemPtr& item)
{
    // The row being edited is held by m_rename; ApplyListing makes it forget that row before a new
    // listing replaces the rows.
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
    // A null row throws straight from the call, while a failed provider lookup below arrives
    // through the returned future.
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
            // For a root holding a 10-byte file and a folder with a 5-byte file, the first pass
            // makes total 10 and leaves that folder pending; the second makes it 15 and empties
            // the list.
            QList<VfsPath> pending { root };
            while (!pending.isEmpty()) {
                const VfsPath folder = pending.takeLast();
                for (const FileSystemEntry& entry : provider->Enumerate(folder, token)) {
                    // Checked per entry too, so a cancelled sum can stop in the middle of a large
                    // folder.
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
    // The caller's future follows this promise, not the walk, so it finishes only after the row
    // has been given its text.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOn(this, summed, [this, promise, item](QFuture<qint64> f) {
        try {
            // result() rethrows what ended the walk. The failures named below leave the row's size
            // text as it was and still complete the future normally; anything else is passed on to
            // the caller.
            const qint64 total = f.result();
            item->SetSizeText(SizeFormatter::Humanize(total));
            // A row is a plain value without signals, so the panel has to tell the views that its
            // text changed.
            NotifyRow(item);
        } catch (const OperationCanceledError&) {
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        } catch (const NotSupportedError&) {
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached on success and failure alike; without it a caller waiting on the future would
        // never be released.
        promise->finish();
    });
    return promise->future();
}

} // namespace Norvane
