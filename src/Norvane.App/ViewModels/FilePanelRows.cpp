// The row side of the file panel: order, visible rows, marks, cursor, quick filter, folder
// sizes and the status texts.
#include "Norvane.App/ViewModels/FilePanelViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.App/ViewModels/InlineRename.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/NameComparer.h"

#include <QPromise>

#include <algorithm>

namespace Norvane {

namespace {

int CompareDirect(const QString& a, const QString& b)
{
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
}

int CompareByColumn(const FileItemViewModel& a, const FileItemViewModel& b, SortColumn column)
{
    switch (column) {
    case SortColumn::Size:
        return a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
    case SortColumn::Modified:
        return a.Modified < b.Modified ? -1 : (b.Modified < a.Modified ? 1 : 0);
    case SortColumn::Created:
        return a.Created < b.Created ? -1 : (b.Created < a.Created ? 1 : 0);
    case SortColumn::Type:
        return CompareOrdinalIgnoreCase(a.Extension, b.Extension);
    case SortColumn::Attributes:
        return CompareDirect(a.AttributesText(), b.AttributesText());
    case SortColumn::Comment:
        if (!a.Comment() || !b.Comment())
            return a.Comment() ? 1 : (b.Comment() ? -1 : 0);
        return CompareOrdinalIgnoreCase(*a.Comment(), *b.Comment());
    case SortColumn::Name:
        break;
    }
    return 0;
}

bool MaskMatchesAt(QStringView name, QStringView mask)
{
    // Iterative wildcard match with one backtrack point for the last '*'.
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size()) {
            const QChar mc = mask[m];
            if (mc == QLatin1Char('*')) {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (mc == QLatin1Char('?')) {
                ++m;
                ++n;
                continue;
            }
            QChar literal = mc;
            qsizetype step = 1;
            if (mc == QLatin1Char('\\') && m + 1 < mask.size()) {
                literal = mask[m + 1];
                step = 2;
            }
            if (OrdinalUpper(literal.unicode()) == OrdinalUpper(name[n].unicode())) {
                m += step;
                ++n;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        m = starMask;
        n = ++starName;
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

} // namespace

bool FilePanelViewModel::RowLess(
    const FileItemViewModel& a, const FileItemViewModel& b, SortColumn column, bool ascending)
{
    if (a.IsDirectory != b.IsDirectory)
        return a.IsDirectory;
    int c = CompareByColumn(a, b, column);
    if (c == 0)
        c = CompareOrdinalIgnoreCase(a.Name, b.Name);
    if (c == 0)
        c = CompareDirect(a.Name, b.Name); // names that differ only in case are two rows here
    return ascending ? c < 0 : c > 0;
}

void FilePanelViewModel::SortRows(QList<FileItemPtr>& rows, SortColumn column, bool ascending)
{
    if (column != SortColumn::Name && column != SortColumn::Size && column != SortColumn::Modified
        && column != SortColumn::Created) {
        std::sort(rows.begin(), rows.end(), [column, ascending](const FileItemPtr& a, const FileItemPtr& b) {
            return RowLess(*a, *b, column, ascending);
        });
        return;
    }
    // The common columns sort an array of flat keys: on 100,000 rows, following two
    // pointers per comparison costs more than the comparison itself.
    struct Key
    {
        bool Dir;
        qint64 Number;
        QStringView Name;
        qsizetype Index;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FileItemViewModel& r = *rows[i];
        const qint64 number = column == SortColumn::Size ? r.Size
            : column == SortColumn::Modified             ? r.Modified.UtcTicks()
            : column == SortColumn::Created              ? r.Created.UtcTicks()
                                                         : 0;
        keys.push_back({ r.IsDirectory, number, r.Name, i });
    }
    std::sort(keys.begin(), keys.end(), [ascending](const Key& a, const Key& b) {
        if (a.Dir != b.Dir)
            return a.Dir;
        int c = a.Number < b.Number ? -1 : (a.Number > b.Number ? 1 : 0);
        if (c == 0)
            c = CompareOrdinalIgnoreCase(a.Name, b.Name);
        if (c == 0)
            c = a.Name.compare(b.Name, Qt::CaseSensitive);
        return ascending ? c < 0 : c > 0;
    });
    QList<FileItemPtr> sorted;
    sorted.reserve(rows.size());
    for (const Key& key : keys)
        sorted.append(std::move(rows[key.Index]));
    rows = std::move(sorted);
}

bool FilePanelViewModel::MaskMatches(const QString& name, const QString& mask)
{
    return MaskMatchesAt(name, mask);
}

// ---------------------------------------------------------------- visible rows

void FilePanelViewModel::RebuildItems()
{
    SortRows(m_allItems, m_sortBy, m_sortAscending);
    RebuildVisible();
}

QList<FileItemPtr> FilePanelViewModel::VisibleRows(
    const FileItemPtr& parent, const QList<FileItemPtr>& rows, const QString& filter)
{
    QList<FileItemPtr> visible;
    visible.reserve(rows.size() + 1);
    if (parent)
        visible.append(parent);
    if (filter.isEmpty()) {
        visible.append(rows);
        return visible;
    }
    const QString needle = FileItemViewModel::FoldOrdinal(filter);
    for (const FileItemPtr& row : rows) {
        if (ContainsOrdinalIgnoreCase(row->Name, needle))
            visible.append(row);
    }
    return visible;
}

FilePanelViewModel::Totals FilePanelViewModel::CountTotals(const QList<FileItemPtr>& rows)
{
    Totals totals;
    for (const FileItemPtr& row : rows) {
        if (row->IsDirectory) {
            ++totals.Folders;
        } else {
            ++totals.Files;
            totals.Bytes += row->Size;
        }
    }
    return totals;
}

void FilePanelViewModel::RebuildVisible()
{
    SetVisible(VisibleRows(m_parentItem, m_allItems, m_filterText));
}

void FilePanelViewModel::SetVisible(QList<FileItemPtr> visible)
{
    Retire(m_items->Reset(std::move(visible)));
}

void FilePanelViewModel::Retire(QList<FileItemPtr> rows)
{
    // Freeing 100,000 rows is a long stretch for the UI thread; the pool does it.
    if (rows.size() > 1000)
        ThreadPools::Disk()->start([rows = std::move(rows)]() mutable { rows.clear(); });
}

QFuture<void> FilePanelViewModel::SortByColumn(SortColumn column)
{
    if (column == m_sortBy) {
        SetField(m_sortAscending, !m_sortAscending, &FilePanelViewModel::SortAscendingChanged, "SortAscending");
    } else {
        SetField(m_sortBy, column, &FilePanelViewModel::SortByChanged, "SortBy");
        SetField(m_sortAscending, true, &FilePanelViewModel::SortAscendingChanged, "SortAscending");
    }
    const FileItemPtr cursor = m_selected;
    const auto keepCursor = [this, cursor] { SetSelectedItem(cursor && IndexInItems(cursor) >= 0 ? cursor : nullptr); };
    const quint64 sortNumber = ++m_sortNumber;
    if (column == SortColumn::Comment) {
        // Comments change on the UI thread, so their order is taken there.
        SortRows(m_allItems, m_sortBy, m_sortAscending);
        RebuildVisible();
        keepCursor();
        return QtFuture::makeReadyFuture();
    }
    struct Sorted
    {
        QList<FileItemPtr> Rows;
        QList<FileItemPtr> Visible;
    };
    QFuture<Sorted> sorted = RunAsync(ThreadPools::Disk(),
        [rows = m_allItems, parent = m_parentItem, filter = m_filterText, column = m_sortBy,
            ascending = m_sortAscending]() mutable {
            SortRows(rows, column, ascending);
            QList<FileItemPtr> visible = VisibleRows(parent, rows, filter);
            return Sorted { std::move(rows), std::move(visible) };
        });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOn(this, sorted,
        [this, promise, keepCursor, sortNumber, listing = m_listingNumber, filter = m_filterText](QFuture<Sorted> f) {
            // A newer sort or listing has replaced what this one sorted.
            if (sortNumber == m_sortNumber && listing == m_listingNumber) {
                Sorted result = f.takeResult();
                Retire(std::exchange(m_allItems, std::move(result.Rows)));
                if (filter == m_filterText)
                    SetVisible(std::move(result.Visible));
                else
                    RebuildVisible();
                keepCursor();
            }
            promise->finish();
        });
    return promise->future();
}

void FilePanelViewModel::SetSelectedItem(FileItemPtr item)
{
    if (m_selected == item)
        return;
    m_selected = std::move(item);
    emit SelectedItemChanged();
    emit PropertyChanged(QStringLiteral("SelectedItem"));
}

int FilePanelViewModel::SelectedIndex() const
{
    return m_selected ? IndexInItems(m_selected) : -1;
}

int FilePanelViewModel::IndexInItems(const FileItemPtr& item) const
{
    // The cursor row is asked for on every key press; a search of 100,000 rows each time
    // would be felt. The row last found is checked first.
    if (m_indexHint >= 0 && m_indexHint < m_items->Count() && m_items->At(m_indexHint) == item)
        return m_indexHint;
    const int index = static_cast<int>(m_items->Rows().indexOf(item));
    if (index >= 0)
        m_indexHint = index;
    return index;
}

void FilePanelViewModel::NotifyRow(const FileItemPtr& item)
{
    const int index = IndexInItems(item);
    m_items->NotifyChanged(index, index);
}

void FilePanelViewModel::NotifyAllRows()
{
    m_items->NotifyChanged(0, m_items->Count() - 1);
}

// ---------------------------------------------------------------- marks and totals

void FilePanelViewModel::SetMarked(FileItemViewModel& item, bool marked)
{
    if (item.IsParent || item.IsMarked == marked)
        return;
    item.IsMarked = marked;
    m_markedCount += marked ? 1 : -1;
    m_markedBytes += marked ? item.Size : -item.Size;
}

void FilePanelViewModel::ToggleMark(const FileItemPtr& item)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    if (item->IsParent)
        return;
    SetMarked(*item, !item->IsMarked);
    NotifyRow(item);
    RecomputeSelection();
}

void FilePanelViewModel::MarkAll()
{
    for (const FileItemPtr& row : m_allItems)
        SetMarked(*row, true);
    NotifyAllRows();
    RecomputeSelection();
}

void FilePanelViewModel::ClearMarks()
{
    for (const FileItemPtr& row : m_allItems)
        SetMarked(*row, false);
    NotifyAllRows();
    RecomputeSelection();
}

void FilePanelViewModel::InvertMarks()
{
    for (const FileItemPtr& row : m_allItems)
        SetMarked(*row, !row->IsMarked);
    NotifyAllRows();
    RecomputeSelection();
}

void FilePanelViewModel::MarkByMask(const QString& mask, bool mark)
{
    if (mask.trimmed().isEmpty())
        return;
    for (const FileItemPtr& row : m_allItems) {
        if (MaskMatches(row->Name, mask))
            SetMarked(*row, mark);
    }
    NotifyAllRows();
    RecomputeSelection();
}

void FilePanelViewModel::MarkComparison(const std::function<bool(const QString&)>& names)
{
    if (!names)
        throw ArgumentError(QStringLiteral("names"));
    for (const FileItemPtr& row : m_allItems)
        SetMarked(*row, names(row->Name));
    NotifyAllRows();
    RecomputeSelection();
}

void FilePanelViewModel::RecomputeSelection()
{
    // The counts are kept up to date by SetMarked; only the texts are made here.
    const QString summary = m_markedCount == 0
        ? QString()
        : QString::number(m_markedCount) + QStringLiteral(" marked · ") + SizeFormatter::Humanize(m_markedBytes);
    emit MarkedCountChanged();
    SetField(m_selectionSummary, summary, &FilePanelViewModel::SelectionSummaryChanged, "SelectionSummary");
    UpdateStatusSummary();
}

void FilePanelViewModel::UpdateStatusSummary()
{
    QString text = QString::number(m_folderCount) + QLatin1Char(' ') + Text("status.folders", "folders")
        + QStringLiteral(", ") + QString::number(m_fileCount) + QLatin1Char(' ') + Text("status.files", "files")
        + QStringLiteral(" · ") + SizeFormatter::Humanize(m_totalBytes);
    if (m_markedCount > 0) {
        text += QStringLiteral("   ▸ ") + QString::number(m_markedCount) + QLatin1Char(' ')
            + Text("status.selected", "selected") + QStringLiteral(" · ") + SizeFormatter::Humanize(m_markedBytes);
    }
    SetField(m_statusSummary, text, &FilePanelViewModel::StatusSummaryChanged, "StatusSummary");
}

QList<VfsPath> FilePanelViewModel::GetOperationTargets() const
{
    QList<VfsPath> targets;
    for (const FileItemPtr& row : m_allItems) {
        if (row->IsMarked)
            targets.append(row->Path());
    }
    if (targets.isEmpty() && m_selected && !m_selected->IsParent)
        targets.append(m_selected->Path());
    return targets;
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
    if (m_selected && !m_selected->IsParent)
        selection.Cursor = PanelCursor { m_selected->Path(), m_selected->IsDirectory };
    selection.Panel = this;
    return selection;
}

QList<VfsPath> FilePanelViewModel::MarkedFilePaths() const
{
    QList<VfsPath> paths;
    for (const FileItemPtr& row : m_allItems) {
        if (row->IsMarked && !row->IsDirectory)
            paths.append(row->Path());
    }
    return paths;
}

std::optional<VfsPath> FilePanelViewModel::CursorFilePath() const
{
    if (!m_selected || m_selected->IsParent || m_selected->IsDirectory)
        return std::nullopt;
    return m_selected->Path();
}

QList<CompareItem> FilePanelViewModel::SnapshotFiles() const
{
    QList<CompareItem> items;
    items.reserve(m_allItems.size());
    for (const FileItemPtr& row : m_allItems)
        items.append({ row->Name, row->Size, row->Modified, row->IsDirectory, row->ModifiedIsApproximate });
    return items;
}

void FilePanelViewModel::MoveCursor(int delta)
{
    const int count = m_items->Count();
    if (count == 0)
        return;
    const int start = m_selected ? IndexInItems(m_selected) : 0;
    const qint64 target = std::clamp<qint64>(qint64(start) + delta, 0, count - 1);
    m_indexHint = static_cast<int>(target);
    SetSelectedItem(m_items->At(static_cast<int>(target)));
}

void FilePanelViewModel::ToggleFilter()
{
    SetField(m_isFiltering, !m_isFiltering, &FilePanelViewModel::IsFilteringChanged, "IsFiltering");
    if (!m_isFiltering)
        SetFilterText(QString());
}

void FilePanelViewModel::SetFilterText(const QString& value)
{
    if (!SetField(m_filterText, value, &FilePanelViewModel::FilterTextChanged, "FilterText"))
        return;
    if (!m_currentPath)
        return;
    RebuildVisible();
    SetSelectedItem(m_items->Count() > 0 ? m_items->At(0) : nullptr);
}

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
