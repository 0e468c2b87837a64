#pragma once

#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <deque>
#include <exception>
#include <utility>

namespace Norvane {

// Work started one item at a time on a pool and taken back in the order it was started, with at
// most `capacity` items in flight: the producer runs ahead of the consumer by a bounded amount
// and results still leave in order.
//
//   OrderedFutureWindow<Entry, Result> window(8, &stop);
//   for (...) {
//       if (window.IsFull()) Use(window.TakeOldest());
//       window.Push(entry, [&](Entry& e) { return RunAsync(pool, ...); });
//   }
//   while (!window.IsEmpty()) Use(window.TakeOldest());
//
// Each item's data keeps its address while the item is in the window, so the work may write
// into it. The destructor (every way out, exceptions too) first requests `stopFirst`, when
// given, then waits for all work still in flight: that work may use what its owner holds.
template <typename Data, typename T> class OrderedFutureWindow
{
public:
    struct Item
    {
        Data Value;
        QFuture<T> Future;
    };

    explicit OrderedFutureWindow(int capacity, CancellationSource* stopFirst = nullptr)
        : m_capacity(capacity)
        , m_stopFirst(stopFirst)
    {
    }
    OrderedFutureWindow(const OrderedFutureWindow&) = delete;
    OrderedFutureWindow& operator=(const OrderedFutureWindow&) = delete;
    ~OrderedFutureWindow()
    {
        if (m_stopFirst)
            m_stopFirst->request_stop();
        for (Item& item : m_items)
            WaitQuietly(item.Future);
    }

    bool IsFull() const { return static_cast<int>(m_items.size()) >= m_capacity; }
    bool IsEmpty() const { return m_items.empty(); }
    // Whether TakeOldest would return without waiting; the window must not be empty.
    bool OldestIsFinished() const { return m_items.front().Future.isFinished(); }

    // Adds an item; start(value) is called with the item's data in place and returns its work.
    template <typename Start> void Push(Data value, Start start)
    {
        m_items.push_back({ std::move(value), {} });
        m_items.back().Future = start(m_items.back().Value);
    }

    // Waits for the oldest item's work and hands the item over; its future's result() then
    // gives the value or throws the work's own exception.
    Item TakeOldest()
    {
        WaitQuietly(m_items.front().Future);
        Item oldest = std::move(m_items.front());
        m_items.pop_front();
        return oldest;
    }

private:
    // The failure stays in the future for whoever reads its result.
    static void WaitQuietly(QFuture<T>& future)
    {
        try {
            future.waitForFinished();
        } catch (const std::exception&) {
        }
    }

    std::deque<Item> m_items;
    int m_capacity;
    CancellationSource* m_stopFirst;
};

} // namespace Norvane
