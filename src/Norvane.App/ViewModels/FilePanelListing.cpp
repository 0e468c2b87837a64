// A listing from the read on the pool to the rows on the UI thread.
#include "Norvane.App/ViewModels/FilePanelListing.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/ViewModels/InlineRename.h"
#include "Norvane.Core/Comments/DescriptIon.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/NameComparer.h"

#include <QDateTime>

#include <algorithm>

namespace Norvane {

FilePanelViewModel::Listing FilePanelViewModel::ReadFolder(const ListingRequest& request, CancellationToken token)
{
    const auto& provider = request.Provider;
    if (request.ResolveFolder) {
        if (std::optional<ForeignLink> link = provider->ForeignLinkAt(request.Path, token))
            return Listing { provider, request.Path, {}, QDateTime::currentMSecsSinceEpoch(), std::nullopt, link };
    }
    const VfsPath path = request.ResolveFolder ? provider->ResolveFolder(request.Path, token) : request.Path;
    const auto& localization = request.Localization;
    Listing listing { provider, path, {}, QDateTime::currentMSecsSinceEpoch(), std::nullopt, std::nullopt };
    QList<FileItemPtr> rows;
    // Entries become rows as they are read: a big folder is never held as entries and rows
    // at once.
    FileRowSlab slab(FileItemViewModel::MakeContext(path, localization), request.Classifier.get());
    provider->EnumerateEach(path, token, [&](FileSystemEntry&& entry) {
        if (EqualsOrdinalIgnoreCase(entry.Name, DescriptIon::FileName)) {
            if (!entry.IsDirectory && (!listing.CommentFile || entry.Name == DescriptIon::FileName))
                listing.CommentFile = entry.Name;
            return;
        }
        if (!request.ShowHidden && entry.IsHidden())
            return;
        rows.append(slab.Add(std::move(entry)));
    });
    ThrowIfCancellationRequested(token);
    FileItemPtr parent;
    if (const auto parentPath = path.Parent())
        parent = FileItemViewModel::Parent(*parentPath, localization);
    listing.Rows
        = FilePanelRows::Build(std::move(rows), std::move(parent), request.SortBy, request.Ascending, request.Filter);
    return listing;
}

void FilePanelViewModel::ApplyListing(const NavigationRun& run, Listing& listing)
{
    if (run.PushHistory && run.Previous && run.Previous->Path() != run.Path.Path()) {
        m_back.append(*run.Previous);
        m_forward.clear();
        RaiseHistoryChanged();
    }
    // Marks and the cursor are taken as they stand now, not when the refresh began: a mark
    // set or a cursor moved while the folder was read counts. After a fallback the panel
    // shows another folder, whose rows merely share names with the old ones: nothing is
    // marked there, and the cursor starts at the top.
    const bool sameFolder = run.KeepMarks && m_currentPath == run.Path;
    const QSet<QString> marked = sameFolder ? m_rows->MarkedNames() : QSet<QString>();
    const QString cursorName = sameFolder && SelectedItem() ? SelectedItem()->Name() : QString();
    const int cursorIndex = sameFolder ? SelectedIndex() : -1;
    m_listedSinceMs = listing.StartedMs;
    m_rename->Forget();
    SetCurrentPath(run.Path);
    m_segments->Reset(PathSegment::Build(run.Path));
    m_rows->Replace(std::move(listing.Rows), marked);
    UpdateStatusSummary();
    SetSelectedItem(KeptCursor(cursorName, cursorIndex));
    RecomputeSelection();
}

FileItemPtr FilePanelViewModel::KeptCursor(const QString& name, int index) const
{
    const QList<FileItemPtr>& rows = Items()->Rows();
    if (rows.isEmpty())
        return nullptr;
    if (!name.isEmpty()) {
        for (const FileItemPtr& row : rows) {
            if (row->NameView() == name)
                return row;
        }
    }
    // The cursor's row is gone (deleted, moved away): the row that took its place, or the
    // last one, so the next key acts where the user looks, not at the top.
    return index >= 0 ? rows.at(std::min<qsizetype>(index, rows.size() - 1)) : rows.first();
}

void FilePanelViewModel::StartComments(
    const std::shared_ptr<NavigationRun>& run, std::shared_ptr<IFileSystemProvider> provider, const QString& fileName)
{
    const VfsPath file = run->Path.Append(fileName);
    QFuture<CommentMap> read = RunAsync(
        provider->Pool(),
        [provider, file, token = run->Token] {
            std::unique_ptr<ReadStream> stream = provider->OpenRead(file, token);
            const QByteArray bytes = stream->ReadAll();
            stream->Close();
            return DescriptIon::Parse(DescriptIon::Decode(bytes));
        },
        run->Token);
    ThenOn(this, read, [this, run](QFuture<CommentMap> f) {
        // Comments are best effort: a folder whose comment file cannot be read, for
        // whatever reason, simply has none; the listing already stands.
        CommentMap comments;
        try {
            comments = f.result();
        } catch (...) {
            return FinishRun(run);
        }
        if (!IsCurrent(*run) || run->Token.stop_requested() || !m_currentPath
            || m_currentPath->Path() != run->Path.Path() || comments.Count() == 0)
            return FinishRun(run);
        for (const FileItemPtr& row : m_rows->All()) {
            if (auto comment = comments.Find(row->Name()))
                row->SetComment(std::move(comment));
        }
        m_rows->NotifyAll();
        FinishRun(run);
    });
}

} // namespace Norvane
