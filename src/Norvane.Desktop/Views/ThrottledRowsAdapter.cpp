/*
 * Presents a source list with only its first m_shown rows, so appended rows stay unseen until
 * Flush announces them. OnInserted flushes at once, leaves the rows to a single-shot timer, or
 * resets when they are not at the end. No row data is kept here; data reads it from the source on
 * demand.
 */
#include "Norvane.Desktop/Views/ThrottledRowsAdapter.h"

namespace Norvane {

ThrottledRowsAdapter::ThrottledRowsAdapter(QAbstractItemModel* source, QObject* parent)
    : QAbstractListModel(parent)
    , m_source(source)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ThrottledRowsAdapter::Flush);
    m_shown = SourceCount();
    if (!source)
        return;
    connect(source, &QAbstractItemModel::rowsInserted, this, &ThrottledRowsAdapter::OnInserted);
    connect(source, &QAbstractItemModel::dataChanged, this, &ThrottledRowsAdapter::OnDataChanged);
    connect(source, &QAbstractItemModel::modelReset, this, &ThrottledRowsAdapter::ResetFromSource);
    connect(source, &QAbstractItemModel::layoutChanged, this, &ThrottledRowsAdapter::ResetFromSource);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &ThrottledRowsAdapter::ResetFromSource);
    connect(source, &QAbstractItemModel::rowsMoved, this, &ThrottledRowsAdapter::ResetFromSource);
    // The QPointer is already cleared when destroyed is emitted, so the reset leaves zero rows.
    connect(source, &QObject::destroyed, this, &ThrottledRowsAdapter::ResetFromSource);
}

int ThrottledRowsAdapter::SourceCount() const
{
    return m_source ? m_source->rowCount() : 0;
}

void ThrottledRowsAdapter::OnInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Rows put before the ones shown move them all: the view must start again.
    if (first < m_shown || last != SourceCount() - 1) {
        ResetFromSource();
        return;
    }
    // The pending flush reads the count when it runs and so takes these rows along.
    if (m_timer.isActive())
        return;
    // If the last announcement was 30 ms ago, the timer waits the remaining 70.
    if (!m_sinceLast.isValid() || m_sinceLast.elapsed() >= IntervalMilliseconds)
        Flush();
    else
        m_timer.start(IntervalMilliseconds - static_cast<int>(m_sinceLast.elapsed()));
}

void ThrottledRowsAdapter::Flush()
{
    m_timer.stop();
    const int count = SourceCount();
    if (count <= m_shown)
        return;
    m_sinceLast.start();
    beginInsertRows({}, m_shown, count - 1);
    // Changed between begin and end, so that rowCount agrees with what the view is told.
    m_shown = count;
    endInsertRows();
}

void ThrottledRowsAdapter::OnDataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    const int first = topLeft.row();
    // Rows not yet announced are cut off: with 10 shown, a change of rows 8 to 14 is passed on as
    // 8 to 9.
    const int last = std::min(bottomRight.row(), m_shown - 1);
    if (first <= last)
        emit dataChanged(index(first), index(last), roles);
}

void ThrottledRowsAdapter::ResetFromSource()
{
    m_timer.stop();
    beginResetModel();
    m_shown = SourceCount();
    endResetModel();
    // A reset counts as an announcement, so rows appended right after it wait out the interval.
    m_sinceLast.start();
}

int ThrottledRowsAdapter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QVariant ThrottledRowsAdapter::data(const QModelIndex& index, int role) const
{
    if (!m_source || !index.isValid() || index.row() >= m_shown)
        return {};
    return m_source->data(m_source->index(index.row(), 0), role);
}

QHash<int, QByteArray> ThrottledRowsAdapter::roleNames() const
{
    return m_source ? m_source->roleNames() : QHash<int, QByteArray> {};
}

} // namespace Norvane
