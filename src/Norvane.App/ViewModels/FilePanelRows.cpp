#include "Norvane.App/ViewModels/FilePanelRows.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Threading.h"

#include <QPromise>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace Norvane {

namespace {

int CompareDirect(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseSensitive);
}

int CompareByColumn(const FileItemViewModel& a, const FileItemViewModel& b, SortColumn column)
{
    switch (column) {
    case SortColumn::Size:
        return a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
    case SortColumn::Modified:
        return a.Modified() < b.Modified() ? -1 : (b.Modified() < a.Modified() ? 1 : 0);
    case SortColumn::Created:
        return a.Created() < b.Created() ? -1 : (b.Created() < a.Created() ? 1 : 0);
    case SortColumn::Type:
        return CompareOrdinalIgnoreCase(a.Extension(), b.Extension());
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

// The first eight code units of a name as OrdinalUpper folds them, one byte each, in an order
// that agrees with CompareOrdinalIgnoreCase: a shorter name pads with 0 (no name holds NUL),
// and a folded unit that needs more than a byte becomes 0xFF (which no unit folds to) and ends
// the prefix, so that equal prefixes leave the decision to the whole names.
quint64 FoldedPrefix(QStringView name)
{
    quint64 prefix = 0;
    int used = 0;
    while (used < 8 && used < name.size()) {
        const char16_t folded = OrdinalUpper(name[used].unicode());
        ++used;
        if (folded >= 0xFF) {
            prefix = (prefix << 8) | 0xFF;
            break;
        }
        prefix = (prefix << 8) | folded;
    }
    return used == 0 || used == 8 ? prefix : prefix << (8 * (8 - used));
}

// Puts rows[orderAt(i)] at position i without a second list of rows: on a folder of a million
// rows a sorted copy beside the rows would be the largest block of the whole sort. `orderAt`
// gives a writable index; the walk marks the places it has filled with their own index.
template <typename OrderAt> void ApplyOrder(QList<FileItemPtr>& rows, OrderAt orderAt)
{
    using Index = std::remove_reference_t<std::invoke_result_t<OrderAt, qsizetype>>;
    for (qsizetype start = 0; start < rows.size(); ++start) {
        if (qsizetype(orderAt(start)) == start)
            continue;
        FileItemPtr held = std::move(rows[start]);
        qsizetype at = start;
        while (qsizetype(orderAt(at)) != start) {
            const qsizetype from = qsizetype(orderAt(at));
            rows[at] = std::move(rows[from]);
            orderAt(at) = static_cast<Index>(at);
            at = from;
        }
        rows[at] = std::move(held);
        orderAt(at) = static_cast<Index>(at);
    }
}

} // namespace

FilePanelRows::FilePanelRows(QObject* parent)
    : QObject(parent)
{
    m_visible = new FileItemList(
        {
            { "name", [](const FileItemPtr& r) { return QVariant(r->Name()); } },
            { "sizeText", [](const FileItemPtr& r) { return QVariant(r->SizeText()); } },
            { "modifiedText", [](const FileItemPtr& r) { return QVariant(r->ModifiedText()); } },
            { "createdText", [](const FileItemPtr& r) { return QVariant(r->CreatedText()); } },
            { "typeText", [](const FileItemPtr& r) { return QVariant(r->TypeText()); } },
            { "attributesText", [](const FileItemPtr& r) { return QVariant(r->AttributesText()); } },
            { "comment", [](const FileItemPtr& r) { return QVariant(r->Comment().value_or(QString())); } },
            { "glyph", [](const FileItemPtr& r) { return QVariant(r->Glyph()); } },
            { "colorClass", [](const FileItemPtr& r) { return QVariant(FileColorClassName(r->ColorClass)); } },
            { "isMarked", [](const FileItemPtr& r) { return QVariant(r->IsMarked); } },
            { "isEditing", [](const FileItemPtr& r) { return QVariant(r->IsEditing); } },
            { "editName", [](const FileItemPtr& r) { return QVariant(r->EditName()); } },
            { "isDirectory", [](const FileItemPtr& r) { return QVariant(r->IsDirectory); } },
            { "isParent", [](const FileItemPtr& r) { return QVariant(r->IsParent); } },
        },
        parent);
}

// ---------------------------------------------------------------- order

bool FilePanelRows::RowLess(const FileItemViewModel& a, const FileItemViewModel& b, SortColumn column, bool ascending)
{
    if (a.IsDirectory != b.IsDirectory)
        return a.IsDirectory;
    int c = CompareByColumn(a, b, column);
    if (c == 0)
        c = CompareOrdinalIgnoreCase(a.NameView(), b.NameView());
    if (c == 0)
        c = CompareDirect(a.NameView(), b.NameView()); // names that differ only in case are two rows here
    return ascending ? c < 0 : c > 0;
}

void FilePanelRows::SortRows(QList<FileItemPtr>& rows, SortColumn column, bool ascending)
{
    if (column != SortColumn::Name && column != SortColumn::Size && column != SortColumn::Modified
        && column != SortColumn::Created) {
        std::sort(rows.begin(), rows.end(), [column, ascending](const FileItemPtr& a, const FileItemPtr& b) {
            return RowLess(*a, *b, column, ascending);
        });
        return;
    }
    // The common columns sort an array of flat keys: on 100,000 rows, following two
    // pointers per comparison costs more than the comparison itself. By name, the name's first
    // letters folded into one number decide most comparisons without reading the name. A key
    // is 12 bytes, since on a folder of a million rows the keys are the sort's largest block.
#pragma pack(push, 4)
    struct Key
    {
        // The column's number made unsigned in the same order, or the folded name prefix.
        quint64 Primary;
        // The row's index; the top bit set for a folder.
        quint32 IndexAndDir;
    };
#pragma pack(pop)
    static_assert(sizeof(Key) == 12);
    constexpr quint32 DirBit = 0x80000000u;
    if (rows.size() >= qsizetype(DirBit))
        throw ArgumentError(QStringLiteral("rows"));
    const bool byName = column == SortColumn::Name;
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FileItemViewModel& r = *rows[i];
        const qint64 number = column == SortColumn::Size ? r.Size
            : column == SortColumn::Modified             ? r.Modified().UtcTicks()
            : column == SortColumn::Created              ? r.Created().UtcTicks()
                                                         : 0;
        const quint64 primary = byName ? FoldedPrefix(r.NameView()) : quint64(number) ^ (quint64(1) << 63);
        keys.push_back({ primary, static_cast<quint32>(i) | (r.IsDirectory ? DirBit : 0) });
    }
    const auto less = [&rows, ascending](const Key& a, const Key& b) {
        const bool dirA = a.IndexAndDir & DirBit;
        if (dirA != bool(b.IndexAndDir & DirBit))
            return dirA;
        int c = a.Primary < b.Primary ? -1 : (a.Primary > b.Primary ? 1 : 0);
        if (c == 0) {
            const QStringView nameA = rows[a.IndexAndDir & ~DirBit]->NameView();
            const QStringView nameB = rows[b.IndexAndDir & ~DirBit]->NameView();
            c = CompareOrdinalIgnoreCase(nameA, nameB);
            if (c == 0)
                c = CompareDirect(nameA, nameB);
        }
        return ascending ? c < 0 : c > 0;
    };
    if (byName) {
        std::sort(keys.begin(), keys.end(), less);
    } else {
        // By the number alone first; then each run of equal numbers (files made together
        // share their time to the tick) by name, with the name's prefix in the number's place.
        const auto same = [](const Key& a, const Key& b) {
            return a.Primary == b.Primary && (a.IndexAndDir & DirBit) == (b.IndexAndDir & DirBit);
        };
        std::sort(keys.begin(), keys.end(), [ascending](const Key& a, const Key& b) {
            const bool dirA = a.IndexAndDir & DirBit;
            if (dirA != bool(b.IndexAndDir & DirBit))
                return dirA;
            return ascending ? a.Primary < b.Primary : a.Primary > b.Primary;
        });
        for (auto run = keys.begin(); run != keys.end();) {
            auto end = run + 1;
            while (end != keys.end() && same(*run, *end))
                ++end;
            if (end - run > 1) {
                for (auto it = run; it != end; ++it)
                    it->Primary = FoldedPrefix(rows[it->IndexAndDir & ~DirBit]->NameView());
                std::sort(run, end, less);
            }
            run = end;
        }
    }
    // The keys hold the order now, so that no second array is needed beside them.
    for (Key& key : keys)
        key.IndexAndDir &= ~DirBit;
    ApplyOrder(rows, [&keys](qsizetype i) -> quint32& { return keys[size_t(i)].IndexAndDir; });
}

bool FilePanelRows::MaskMatches(const QString& name, const QString& mask)
{
    return MaskMatchesAt(name, mask);
}

void FilePanelRows::SetOrder(SortColumn column, bool ascending)
{
    m_sortBy = column;
    m_sortAscending = ascending;
}

void FilePanelRows::Resort()
{
    SortRows(m_all, m_sortBy, m_sortAscending);
    RebuildVisible();
}

QFuture<void> FilePanelRows::SortAsync()
{
    // The cursor as it stands when the sorted rows land: a move made while they were sorted
    // counts.
    const auto keepCursor = [this] { Select(m_selected && IndexOf(m_selected) >= 0 ? m_selected : nullptr); };
    const quint64 sortNumber = ++m_sortNumber;
    if (m_sortBy == SortColumn::Comment) {
        // Comments change on the UI thread, so their order is taken there.
        Resort();
        keepCursor();
        return QtFuture::makeReadyFuture();
    }
    QFuture<Content> sorted = RunAsync(ThreadPools::Disk(),
        [rows = m_all, parent = m_parent, filter = m_filter, column = m_sortBy, ascending = m_sortAscending]() mutable {
            return Build(std::move(rows), parent, column, ascending, filter);
        });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOn(this, sorted, [this, promise, keepCursor, sortNumber, generation = m_generation](QFuture<Content> f) {
        if (sortNumber == m_sortNumber && generation == m_generation) {
            Content result = f.takeResult();
            Retire(std::exchange(m_all, std::move(result.Rows)));
            if (result.Filter == m_filter)
                SetVisible(std::move(result.Visible));
            else
                RebuildVisible();
            keepCursor();
        }
        promise->finish();
    });
    return promise->future();
}

// ---------------------------------------------------------------- content

FilePanelRows::Content FilePanelRows::Build(
    QList<FileItemPtr> rows, FileItemPtr parent, SortColumn column, bool ascending, const QString& filter)
{
    SortRows(rows, column, ascending);
    Content content;
    content.Visible = VisibleRows(parent, rows, filter);
    content.Counts = CountTotals(rows);
    content.Rows = std::move(rows);
    content.Parent = std::move(parent);
    content.Filter = filter;
    content.Column = column;
    content.Ascending = ascending;
    return content;
}

void FilePanelRows::Replace(Content content, const QSet<QString>& marked)
{
    m_parent = std::move(content.Parent);
    QList<FileItemPtr> retired = std::exchange(m_all, std::move(content.Rows));
    ++m_generation;
    if (content.Column != m_sortBy || content.Ascending != m_sortAscending) {
        // The order changed while the folder was read, and the sort asked for meanwhile gave
        // way to this listing: the rows take the order the panel shows now.
        SortRows(m_all, m_sortBy, m_sortAscending);
        RebuildVisible();
    } else if (content.Filter == m_filter) {
        SetVisible(std::move(content.Visible));
    } else {
        RebuildVisible();
    }
    Retire(std::move(retired));
    m_counts = content.Counts;
    m_markedCount = 0; // the rows are new
    m_markedBytes = 0;
    if (!marked.isEmpty()) {
        for (const FileItemPtr& row : m_all) {
            // A look-up key over the row's own characters: no copy of a million names.
            const QStringView name = row->NameView();
            if (marked.contains(QString::fromRawData(name.data(), name.size())))
                SetMarked(*row, true);
        }
        NotifyAll();
    }
}

QList<FileItemPtr> FilePanelRows::VisibleRows(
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
        if (ContainsOrdinalIgnoreCase(row->NameView(), needle))
            visible.append(row);
    }
    return visible;
}

FilePanelRows::Totals FilePanelRows::CountTotals(const QList<FileItemPtr>& rows)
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

void FilePanelRows::RebuildVisible()
{
    SetVisible(VisibleRows(m_parent, m_all, m_filter));
}

void FilePanelRows::SetVisible(QList<FileItemPtr> visible)
{
    Retire(m_visible->Reset(std::move(visible)));
}

void FilePanelRows::Retire(QList<FileItemPtr> rows)
{
    // Freeing 100,000 rows is a long stretch for the UI thread; the pool does it.
    if (rows.size() > 1000)
        ThreadPools::Disk()->start([rows = std::move(rows)]() mutable { rows.clear(); });
}

void FilePanelRows::Refilter()
{
    RebuildVisible();
}

// ---------------------------------------------------------------- cursor

void FilePanelRows::Select(FileItemPtr item)
{
    if (m_selected == item)
        return;
    m_selected = std::move(item);
    emit SelectedChanged();
}

void FilePanelRows::SelectFirst()
{
    Select(m_visible->Count() > 0 ? m_visible->At(0) : nullptr);
}

int FilePanelRows::SelectedIndex() const
{
    return m_selected ? IndexOf(m_selected) : -1;
}

int FilePanelRows::IndexOf(const FileItemPtr& item) const
{
    // The cursor row is asked for on every key press; a search of 100,000 rows each time
    // would be felt. The row last found is checked first.
    if (m_indexHint >= 0 && m_indexHint < m_visible->Count() && m_visible->At(m_indexHint) == item)
        return m_indexHint;
    const int index = static_cast<int>(m_visible->Rows().indexOf(item));
    if (index >= 0)
        m_indexHint = index;
    return index;
}

void FilePanelRows::MoveCursor(int delta)
{
    const int count = m_visible->Count();
    if (count == 0)
        return;
    const int start = m_selected ? IndexOf(m_selected) : 0;
    const qint64 target = std::clamp<qint64>(qint64(start) + delta, 0, count - 1);
    m_indexHint = static_cast<int>(target);
    Select(m_visible->At(static_cast<int>(target)));
}

FileItemPtr FilePanelRows::FindShown(const QString& name) const
{
    for (const FileItemPtr& row : m_visible->Rows()) {
        if (!row->IsParent && row->NameView() == name)
            return row;
    }
    return nullptr;
}

void FilePanelRows::NotifyRow(const FileItemPtr& item)
{
    const int index = IndexOf(item);
    m_visible->NotifyChanged(index, index);
}

void FilePanelRows::NotifyAll()
{
    m_visible->NotifyChanged(0, m_visible->Count() - 1);
}

// ---------------------------------------------------------------- marks

void FilePanelRows::SetMarked(FileItemViewModel& item, bool marked)
{
    if (item.IsParent || item.IsMarked == marked)
        return;
    item.IsMarked = marked;
    m_markedCount += marked ? 1 : -1;
    m_markedBytes += marked ? item.Size : -item.Size;
}

template <typename Fn> void FilePanelRows::MarkEach(Fn markOf)
{
    for (const FileItemPtr& row : m_all) {
        if (const std::optional<bool> mark = markOf(*row))
            SetMarked(*row, *mark);
    }
    NotifyAll();
    emit MarksChanged();
}

void FilePanelRows::ToggleMark(const FileItemPtr& item)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    if (item->IsParent)
        return;
    SetMarked(*item, !item->IsMarked);
    NotifyRow(item);
    emit MarksChanged();
}

void FilePanelRows::MarkAll()
{
    MarkEach([](const FileItemViewModel&) { return std::optional<bool>(true); });
}

void FilePanelRows::ClearMarks()
{
    MarkEach([](const FileItemViewModel&) { return std::optional<bool>(false); });
}

void FilePanelRows::InvertMarks()
{
    MarkEach([](const FileItemViewModel& row) { return std::optional<bool>(!row.IsMarked); });
}

void FilePanelRows::MarkByMask(const QString& mask, bool mark)
{
    if (mask.trimmed().isEmpty())
        return;
    MarkEach([&](const FileItemViewModel& row) {
        return MaskMatchesAt(row.NameView(), mask) ? std::optional<bool>(mark) : std::nullopt;
    });
}

void FilePanelRows::MarkComparison(const std::function<bool(const QString&)>& names)
{
    if (!names)
        throw ArgumentError(QStringLiteral("names"));
    MarkEach([&](const FileItemViewModel& row) { return std::optional<bool>(names(row.Name())); });
}

QSet<QString> FilePanelRows::MarkedNames() const
{
    QSet<QString> marked;
    for (const FileItemPtr& row : m_all) {
        if (row->IsMarked)
            marked.insert(row->Name());
    }
    return marked;
}

// ---------------------------------------------------------------- what commands act on

QList<VfsPath> FilePanelRows::OperationTargets() const
{
    QList<VfsPath> targets;
    for (const FileItemPtr& row : m_all) {
        if (row->IsMarked)
            targets.append(row->Path());
    }
    if (targets.isEmpty() && m_selected && !m_selected->IsParent)
        targets.append(m_selected->Path());
    return targets;
}

QList<VfsPath> FilePanelRows::MarkedFilePaths() const
{
    QList<VfsPath> paths;
    for (const FileItemPtr& row : m_all) {
        if (row->IsMarked && !row->IsDirectory)
            paths.append(row->Path());
    }
    return paths;
}

std::optional<VfsPath> FilePanelRows::CursorFilePath() const
{
    if (!m_selected || m_selected->IsParent || m_selected->IsDirectory)
        return std::nullopt;
    return m_selected->Path();
}

QList<CompareItem> FilePanelRows::SnapshotFiles() const
{
    QList<CompareItem> items;
    items.reserve(m_all.size());
    for (const FileItemPtr& row : m_all)
        items.append({ row->Name(), row->Size, row->Modified(), row->IsDirectory, row->ModifiedIsApproximate });
    return items;
}

} // namespace Norvane
