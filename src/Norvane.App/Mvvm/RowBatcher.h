#pragma once

#include <QElapsedTimer>
#include <QList>

#include <functional>
#include <utility>

namespace Norvane {

// Gathers rows that a worker makes one by one and hands them on in batches, so a list fed by
// thousands of quick results is updated about ten times a second instead of per row. Used on
// the producing thread only; `post` usually hands the batch to IUiDispatcher::Post.
//
//   RowBatcher<Row> batch([&](QList<Row> rows) { dispatcher->Post(..., rows ...); });
//   for (...) batch.Add(MakeRow(...));
//   batch.Flush(); // on every way out, so the last rows are never held back
//
// A batch leaves when a row is added and the interval has passed since the last one left, or
// when `maxRows` rows wait (0: no cap), so one update never carries more than a list takes in
// one go. Nothing leaves on a timer: rows made before a long pause wait for the next Add or
// for Flush.
template <typename Row> class RowBatcher
{
public:
    static constexpr qint64 DefaultIntervalMs = 100;

    explicit RowBatcher(
        std::function<void(QList<Row>)> post, qint64 intervalMs = DefaultIntervalMs, qsizetype maxRows = 0)
        : m_post(std::move(post))
        , m_intervalMs(intervalMs)
        , m_maxRows(maxRows)
    {
        m_sincePost.start();
    }

    void Add(Row row)
    {
        m_pending.append(std::move(row));
        if (m_sincePost.elapsed() >= m_intervalMs || (m_maxRows > 0 && m_pending.size() >= m_maxRows))
            Flush();
    }

    // Hands on what waits, if anything, and starts the interval again.
    void Flush()
    {
        if (!m_pending.isEmpty())
            m_post(std::exchange(m_pending, {}));
        m_sincePost.restart();
    }

    qsizetype PendingCount() const { return m_pending.size(); }

private:
    std::function<void(QList<Row>)> m_post;
    qint64 m_intervalMs;
    qsizetype m_maxRows;
    QList<Row> m_pending;
    QElapsedTimer m_sincePost;
};

} // namespace Norvane
