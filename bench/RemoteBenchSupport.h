#pragma once

// What the benches against the loopback servers of tests/servers/ share: their settings, a
// test file, the provider's side of a transfer and the figure it gives.

#include "BenchSupport.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <optional>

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

} // namespace Norvane::Bench
