#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace Norvane {

// Stands between a fast-growing flat list model (log lines, search hits, sync rows) and its
// view: rows appended at the end reach the view as one insertion at most about ten times a
// second, however many batches the source announced meanwhile, so a stream of a million
// rows costs the view a few dozen layouts instead of thousands. Every other change of the
// source (reset, removal, insertion in the middle) is passed on at once as a reset.
class ThrottledRowsAdapter : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int IntervalMilliseconds = 100;

    explicit ThrottledRowsAdapter(QAbstractItemModel* source, QObject* parent = nullptr);

    QAbstractItemModel* Source() const { return m_source; }
    // Announces the rows appended since the last announcement now.
    void Flush();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void OnInserted(const QModelIndex& parent, int first, int last);
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void ResetFromSource();
    int SourceCount() const;

    QPointer<QAbstractItemModel> m_source;
    int m_shown = 0;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
};

} // namespace Norvane
