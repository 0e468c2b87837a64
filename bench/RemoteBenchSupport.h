#pragma once

// What the benches against the loopback servers of tests/servers/ share: their settings, a
// test file, the provider's side of a transfer and the figure it gives.

#include "PairedRuns.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <functional>
#include <optional>

#include <unistd.h>

namespace Norvane::Bench {

// The [MIB] argument that follows [PARENT_FOLDER] [REPETITIONS], in bytes (default 512 MiB).
inline qint64 FileSizeArgument()
{
    const QStringList args = QCoreApplication::arguments();
    return (args.size() > 3 ? std::max(1, args[3].toInt()) : 512) * qint64(1024 * 1024);
}

// The KEY=value lines of a servers.env file; `hint` follows the failure to read it.
inline QHash<QString, QString> ReadServersEnv(const QString& path, const QString& hint = QString())
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + path + hint);
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

// The same pseudo-random bytes on every run, so that no transfer compresses better than another.
inline void MakeRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + path);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 done = 0; done < size; done += block.size()) {
        generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
}

inline double MiBPerSecond(qint64 bytes, double ms)
{
    return (static_cast<double>(bytes) / (1024.0 * 1024.0)) / (ms / 1000.0);
}

// Connects, trusting the server's host key or certificate on first sight as a user would
// after the prompt.
template <typename UnverifiedException, typename Store>
VfsPath ConnectTrusting(RemoteFileSystemProvider& provider, const NetworkConnectionConfig& connection,
    const std::optional<QString>& password, Store& store)
{
    try {
        return provider.Connect(connection, password, {});
    } catch (const UnverifiedException& e) {
        store.Trust(e.Identity());
    }
    return provider.Connect(connection, password, {});
}

// Milliseconds to upload the local file through the provider, `buffer` at a time.
inline double TimedUpload(
    RemoteFileSystemProvider& provider, const QString& source, const VfsPath& remote, QByteArray& buffer)
{
    QElapsedTimer timer;
    timer.start();
    {
        QFile in(source);
        in.open(QIODevice::ReadOnly);
        auto out = provider.OpenWrite(remote, true, {});
        while (true) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n <= 0)
                break;
            out->Write(buffer.constData(), n);
        }
        out->Close();
    }
    return ElapsedMs(timer);
}

// Milliseconds to download the remote file through the provider into a local one; fails
// unless it has `size` bytes.
inline double TimedDownload(
    RemoteFileSystemProvider& provider, const VfsPath& remote, const QString& target, qint64 size, QByteArray& buffer)
{
    QElapsedTimer timer;
    timer.start();
    {
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        auto in = provider.OpenRead(remote, {});
        while (true) {
            const qint64 n = in->Read(buffer.data(), buffer.size());
            if (n <= 0)
                break;
            out.write(buffer.constData(), n);
        }
        in->Close();
    }
    const double ms = ElapsedMs(timer);
    if (QFileInfo(target).size() != size)
        Fail(QStringLiteral("the provider's download has the wrong size"));
    return ms;
}

// A whole session in a fresh process, as a user meets it: the bench runs itself with
// `--session ARGS...`, from process start to exit, log-in included. The child prints the
// milliseconds of its one transfer on a line "transfer-ms N".
struct SessionRun
{
    double WholeMs = 0;
    double TransferMs = 0;
};

inline bool IsSessionChild()
{
    return QCoreApplication::arguments().value(1) == QLatin1String("--session");
}

// The child's arguments after "--session".
inline QStringList SessionArguments()
{
    return QCoreApplication::arguments().mid(2);
}

inline void PrintTransferMs(double ms)
{
    std::printf("transfer-ms %.3f\n", ms);
}

inline SessionRun RunSessionChild(const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("--session") } + arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(QStringLiteral("the session process failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    SessionRun run;
    run.WholeMs = ElapsedMs(timer);
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("transfer-ms "))
            run.TransferMs = line.mid(12).toDouble();
    }
    if (run.TransferMs <= 0)
        Fail(QStringLiteral("the session process printed no transfer time"));
    return run;
}

// Times a fresh-process session of ours against the peer's whole run, alternating, and
// prints both the whole runs and our first transfer (the only one of its session) alone.
// `prepare` runs untimed before each run of either side (say, to remove the last upload).
template <typename Peer>
void CompareWholeRuns(const char* what, const char* peerName, int repetitions, qint64 bytes,
    const QStringList& childArguments, Peer peer, const std::function<void()>& prepare = {})
{
    std::vector<double> transfers;
    // Each run starts with nothing of the last one left to write to disk: hundreds of MiB
    // written back meanwhile would fall on whichever side runs next.
    const PairedTiming whole = RunPaired(
        repetitions, [&] { transfers.push_back(RunSessionChild(childArguments).TransferMs); }, peer,
        [&] {
            if (prepare)
                prepare();
            ::sync();
        });
    PrintPaired(what, whole, peerName);
    const Timing first = TimingOf(transfers);
    std::printf("  first transfer of the fresh session  %9.1f ms (spread %3.0f%%)  %8.1f MiB/s; whole run %8.1f MiB/s, "
                "%s %8.1f MiB/s\n",
        first.MedianMs, first.SpreadPercent, MiBPerSecond(bytes, first.MedianMs),
        MiBPerSecond(bytes, whole.Ours.MedianMs), peerName, MiBPerSecond(bytes, whole.Peer.MedianMs));
    std::fflush(stdout);
}

} // namespace Norvane::Bench
