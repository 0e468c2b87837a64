#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Services/FileColorClass.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/Compare/CompareItem.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace Norvane {

using FileItemList = BulkObservableCollection<FileItemPtr>;

// The rows of one file panel: every row of the listed folder in their order, the rows a view
// shows (the parent row, then the rows whose name holds the quick filter), the cursor, the
// marks and the folder's totals. It knows nothing of navigation: a listing hands it a
// finished Content, made on a pool by Build, and it swaps that in with one model reset.
// Lives as the panel's child; the panel turns its signals into the panel's properties.
class FilePanelRows final : public QObject
{
    Q_OBJECT

public:
    struct Totals
    {
        int Folders = 0;
        int Files = 0;
        qint64 Bytes = 0;
    };
    // A listed folder's rows, sorted and filtered on the listing's pool so that swapping them
    // in costs the UI thread no pass over the rows.
    struct Content
    {
        QList<FileItemPtr> Rows;
        FileItemPtr Parent;
        // The rows as shown under Filter, the quick filter when the listing started.
        QList<FileItemPtr> Visible;
        QString Filter;
        // The order the rows were sorted in.
        SortColumn Column = SortColumn::Name;
        bool Ascending = true;
        Totals Counts;
    };

    explicit FilePanelRows(QObject* parent);

    // Blocking, for the pool: sorts `rows` (in place) and makes the visible rows and totals.
    static Content Build(
        QList<FileItemPtr> rows, FileItemPtr parent, SortColumn column, bool ascending, const QString& filter);
    // Takes the listed rows in place of the old ones; the rows named in `marked` start marked.
    void Replace(Content content, const QSet<QString>& marked);

    const QList<FileItemPtr>& All() const { return m_all; }
    const FileItemPtr& Parent() const { return m_parent; }
    FileItemList* Visible() const { return m_visible; }
    const Totals& Counts() const { return m_counts; }

    // ---- order ----
    SortColumn SortBy() const { return m_sortBy; }
    bool SortAscending() const { return m_sortAscending; }
    // Only records the order; Resort or SortAsync applies it.
    void SetOrder(SortColumn column, bool ascending);
    void Resort();
    // Sorts on a pool and swaps the rows in when done, keeping the cursor row; a newer sort or
    // listing wins over this one.
    QFuture<void> SortAsync();

    // ---- quick filter ----
    const QString& Filter() const { return m_filter; }
    // Only records the filter; Refilter applies it.
    void SetFilter(const QString& filter) { m_filter = filter; }
    void Refilter();

    // ---- cursor ----
    const FileItemPtr& Selected() const { return m_selected; }
    void Select(FileItemPtr item);
    void SelectFirst();
    int SelectedIndex() const;
    int IndexOf(const FileItemPtr& item) const;
    void MoveCursor(int delta);
    // The shown row of that name (never the parent row), if any.
    FileItemPtr FindShown(const QString& name) const;

    // ---- marks ----
    int MarkedCount() const { return m_markedCount; }
    qint64 MarkedBytes() const { return m_markedBytes; }
    void ToggleMark(const FileItemPtr& item);
    void MarkAll();
    void ClearMarks();
    void InvertMarks();
    void MarkByMask(const QString& mask, bool mark);
    void MarkComparison(const std::function<bool(const QString&)>& names);
    QSet<QString> MarkedNames() const;

    // ---- what commands act on ----
    QList<VfsPath> OperationTargets() const;
    QList<VfsPath> MarkedFilePaths() const;
    std::optional<VfsPath> CursorFilePath() const;
    QList<CompareItem> SnapshotFiles() const;

    // ---- telling the views ----
    void NotifyRow(const FileItemPtr& item);
    void NotifyAll();

    // The row order of the panel: folders first, then the column, ties by name.
    static bool RowLess(const FileItemViewModel& a, const FileItemViewModel& b, SortColumn column, bool ascending);
    static void SortRows(QList<FileItemPtr>& rows, SortColumn column, bool ascending);
    // Whole-name wildcard match: '*', '?', backslash escapes the next character, letters
    // ignoring case.
    static bool MaskMatches(const QString& name, const QString& mask);
    // Frees rows off the UI thread when there are many.
    static void Retire(QList<FileItemPtr> rows);

signals:
    void SelectedChanged();
    // The marks or the totals changed.
    void MarksChanged();

private:
    static QList<FileItemPtr> VisibleRows(
        const FileItemPtr& parent, const QList<FileItemPtr>& rows, const QString& filter);
    static Totals CountTotals(const QList<FileItemPtr>& rows);
    void RebuildVisible();
    void SetVisible(QList<FileItemPtr> visible);
    void SetMarked(FileItemViewModel& item, bool marked);
    template <typename Fn> void MarkEach(Fn markOf);

    QList<FileItemPtr> m_all;
    FileItemPtr m_parent;
    FileItemList* m_visible = nullptr;
    FileItemPtr m_selected;
    mutable int m_indexHint = -1;
    SortColumn m_sortBy = SortColumn::Name;
    bool m_sortAscending = true;
    QString m_filter;
    int m_markedCount = 0;
    qint64 m_markedBytes = 0;
    Totals m_counts;
    // Which rows a sort on the pool started from: a listing or a newer sort replaces them.
    quint64 m_generation = 0;
    quint64 m_sortNumber = 0;
};

} // namespace Norvane
