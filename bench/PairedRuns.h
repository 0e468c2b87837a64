#pragma once

// Ours against a peer tool as a user meets them on a shared machine: the load at the start
// is printed, and the two run alternately (A B A B ...) so that a change in the load falls
// on both alike. Each side reports its median and its spread.

#include "BenchSupport.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace Norvane::Bench {

// Fewer runs than this say little about a median on a busy machine.
constexpr int MinimumPairedRuns = 5;

inline void PrintLoad()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine().trimmed() : QByteArray("unknown");
    std::printf("load at start: %s (%u cores)\n", load.constData(), std::thread::hardware_concurrency());
}

struct Timing
{
    double MedianMs = 0;
    // (slowest - fastest) / median, in per cent.
    double SpreadPercent = 0;
};

inline Timing TimingOf(const std::vector<double>& times)
{
    const double median = Median(times);
    const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
    return { median, median > 0 ? 100.0 * (*slowest - *fastest) / median : 0.0 };
}

struct PairedTiming
{
    Timing Ours;
    Timing Peer;
    // Peer time over ours: above 1 means we are faster.
    double Ratio() const { return Peer.MedianMs / Ours.MedianMs; }
};

// `settle` runs untimed before each run (say, to flush what the previous run left to write).
template <typename Ours, typename Peer, typename Settle>
PairedTiming RunPaired(int repetitions, Ours ours, Peer peer, Settle settle)
{
    const int runs = std::max(repetitions, MinimumPairedRuns);
    std::vector<double> oursTimes;
    std::vector<double> peerTimes;
    for (int i = 0; i < runs; ++i) {
        settle();
        QElapsedTimer timer;
        timer.start();
        ours();
        oursTimes.push_back(ElapsedMs(timer));
        settle();
        timer.restart();
        peer();
        peerTimes.push_back(ElapsedMs(timer));
    }
    return { TimingOf(oursTimes), TimingOf(peerTimes) };
}

template <typename Ours, typename Peer> PairedTiming RunPaired(int repetitions, Ours ours, Peer peer)
{
    return RunPaired(repetitions, ours, peer, [] {});
}

inline void PrintPaired(const char* what, const PairedTiming& t, const char* peer)
{
    std::printf("%-34s ours %9.1f ms (spread %3.0f%%)  %-10s %9.1f ms (spread %3.0f%%)  ratio %.2fx\n", what,
        t.Ours.MedianMs, t.Ours.SpreadPercent, peer, t.Peer.MedianMs, t.Peer.SpreadPercent, t.Ratio());
}

} // namespace Norvane::Bench
