// Digests one 1 GiB file through ChecksumService (local provider) and with the usual
// command-line tools, in the same run, and prints the times and the ratio tool time / our
// time per algorithm (1.0 = as fast as the tool): SHA-256 against `sha256sum`, MD5 against
// `md5sum`, CRC-32 against `rhash --crc32` (installed with apt-get when missing). `cksum`
// computes the POSIX CRC, another polynomial, so its time is printed for reference only.
// The page cache is warmed first; each side runs REPETITIONS times, alternating, and its
// best time counts. The digests of both sides must agree or the bench fails.
//
// Usage: ChecksumBench [PARENT_FOLDER] [REPETITIONS]

#include "BenchSupport.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Hashing/ChecksumService.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <limits>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

void MakeFile(const QString& path)
{
    QRandomGenerator random(7);
    QByteArray block(1 << 20, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + path);
    for (qint64 written = 0; written < FileSize; written += block.size()) {
        block[0] = static_cast<char>(written >> 20);
        block[1] = static_cast<char>(written >> 28);
        file.write(block);
    }
}

void WarmCache(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + path);
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (file.read(block.data(), block.size()) > 0) { }
}

QString FindOrInstall(const QString& program, const QString& package)
{
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        std::printf("installing %s ...\n", qUtf8Printable(package));
        RunTool(QStringLiteral("apt-get"), { QStringLiteral("install"), QStringLiteral("-y"), package });
        found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            Fail(program + QStringLiteral(" is still missing after installing ") + package);
    }
    return found;
}

// Runs the tool and returns the first word of its output, lower-cased (the digest).
QString ToolDigest(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).trimmed().toLower();
}

struct Side
{
    double Best = std::numeric_limits<double>::max();
    QString Digest;
};

template <typename Fn> void TimeInto(Side& side, Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    const QString digest = fn();
    side.Best = std::min(side.Best, ElapsedMs(timer) / 1e3);
    if (!side.Digest.isEmpty() && side.Digest != digest)
        Fail(QStringLiteral("two runs gave two digests"));
    side.Digest = digest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = ParseArguments(3);
    const QString rhash = FindOrInstall(QStringLiteral("rhash"), QStringLiteral("rhash"));
    const struct
    {
        ChecksumAlgorithm Algorithm;
        const char* Name;
        QString Program;
        QStringList Options;
    } cases[] = {
        { ChecksumAlgorithm::Sha256, "SHA-256", FindOrInstall(QStringLiteral("sha256sum"), QStringLiteral("coreutils")),
            {} },
        { ChecksumAlgorithm::Md5, "MD5", FindOrInstall(QStringLiteral("md5sum"), QStringLiteral("coreutils")), {} },
        { ChecksumAlgorithm::Crc32, "CRC-32", rhash, { QStringLiteral("--crc32"), QStringLiteral("--printf=%c\\n") } },
    };

    QTemporaryDir folder(args.Parent + QStringLiteral("/checksum-bench-XXXXXX"));
    RequireFolder(folder, args.Parent);
    const QString path = folder.filePath(QStringLiteral("big.bin"));
    MakeFile(path);
    RunTool(QStringLiteral("sync"), {});
    WarmCache(path);

    auto provider = std::make_shared<LocalFileSystemProvider>();
    ChecksumService service;
    std::printf("1 GiB file, warm cache, best of %d\n", args.Repetitions);
    std::printf("%-8s %10s %10s %8s  %s\n", "", "ours (s)", "tool (s)", "ratio", "tool");
    for (const auto& c : cases) {
        Side ours;
        Side tool;
        for (int i = 0; i < args.Repetitions; ++i) {
            TimeInto(tool, [&] { return ToolDigest(c.Program, c.Options + QStringList { path }); });
            TimeInto(ours, [&] { return service.Compute(provider, VfsPath::FromLocal(path), c.Algorithm, {}); });
        }
        if (ours.Digest != tool.Digest)
            Fail(QStringLiteral("%1: ours %2, tool %3").arg(QLatin1String(c.Name), ours.Digest, tool.Digest));
        std::printf("%-8s %10.3f %10.3f %7.2fx  %s\n", c.Name, ours.Best, tool.Best, tool.Best / ours.Best,
            qUtf8Printable(QFileInfo(c.Program).fileName() + QLatin1Char(' ') + c.Options.join(QLatin1Char(' '))));
    }
    Side cksum;
    for (int i = 0; i < args.Repetitions; ++i)
        TimeInto(cksum, [&] { return ToolDigest(QStringLiteral("cksum"), { path }); });
    std::printf(
        "%-8s %10s %10.3f %8s  cksum (POSIX CRC, another polynomial; reference only)\n", "cksum", "", cksum.Best, "");
    return 0;
}
