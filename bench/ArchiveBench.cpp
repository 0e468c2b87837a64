// Lists and copies out every entry of two archives through the archive provider, and
// extracts the same archives with `bsdtar -xf`, in the same run, and prints both times
// and their ratio:
//   - a tar.gz of 5,000 files (10 at the root, 50 folders of 50 files and a subfolder of 50,
//     1-8 KiB each),
//   - a ZIP (Deflate) of about 200 MB in 200 files of 1 MB, mostly incompressible.
// The archives are generated into a temporary folder first (not timed). Each side runs
// REPETITIONS times on a warm page cache with a fresh provider (so the index is built
// each time); the best time of each side counts.
//
// Then enters a tar.gz of 300,000 small entries (a few MB on disk) and prints how much the
// process's resident memory grew for its index (the figure the index must keep small).
//
// Usage: ArchiveBench [PARENT_FOLDER] [REPETITIONS]

#include "BenchSupport.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

struct Payload
{
    QByteArray Name;
    qint64 Size;
};

// Text-like content that compresses about as well as source code does; with `noisy`, three
// quarters are random bytes, so that Deflate saves only about a fifth (media, binaries).
QByteArray MakeContent(QRandomGenerator& random, qint64 size, bool noisy)
{
    static const char* const Words[] = { "archive ", "entry ", "folder ", "stream ", "index ", "value ", "return ",
        "const ", "while ", "struct ", "size_t ", "if (", ") {\n", "}\n", "0x1F ", "nullptr ", "QString ", "// note " };
    QByteArray data;
    data.reserve(size + 16);
    while (data.size() < size) {
        if (noisy && random.bounded(4) != 0) {
            QByteArray block(3072, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            data.append(block);
            continue;
        }
        data.append(Words[random.bounded(int(std::size(Words)))]);
        if (random.bounded(8) == 0)
            data.append(QByteArray::number(random.generate()));
    }
    data.truncate(size);
    return data;
}

bool WriteArchive(const QString& path, bool zip, const std::vector<Payload>& files, quint32 seed)
{
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    if (zip) {
        archive_write_set_format_zip(a.get());
        archive_write_zip_set_compression_deflate(a.get());
    } else {
        archive_write_set_format_pax_restricted(a.get());
        archive_write_add_filter_gzip(a.get());
    }
    if (archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    QRandomGenerator random(seed);
    for (const Payload& file : files) {
        const QByteArray content = MakeContent(random, file.Size, zip);
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), file.Name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), content.size());
        archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return false;
        if (archive_write_data(a.get(), content.constData(), static_cast<size_t>(content.size())) != content.size())
            return false;
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

struct CopyResult
{
    qint64 Files = 0;
    qint64 Bytes = 0;
};

// What a copy job does: list each folder, make it, copy each file's stream into a new file.
void CopyOut(ArchiveFileSystemProvider& provider, const VfsPath& folder, const QString& target, CopyResult& result,
    std::vector<char>& buffer)
{
    for (const FileSystemEntry& entry : provider.Enumerate(folder, {})) {
        const QString out = target + QLatin1Char('/') + entry.Name;
        if (entry.IsDirectory) {
            QDir().mkdir(out);
            CopyOut(provider, entry.Path, out, result, buffer);
            continue;
        }
        auto stream = provider.OpenRead(entry.Path, {});
        const int fd = ::open(QFile::encodeName(out).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail(QStringLiteral("cannot create ") + out);
        for (;;) {
            const qint64 n = stream->Read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (n <= 0)
                break;
            if (::write(fd, buffer.data(), static_cast<size_t>(n)) != n)
                Fail(QStringLiteral("cannot write ") + out);
            result.Bytes += n;
        }
        ::close(fd);
        stream->Close();
        ++result.Files;
    }
}

double TimeProvider(const QString& archive, const QString& target, CopyResult& result)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    std::vector<char> buffer(1024 * 1024);
    QElapsedTimer timer;
    timer.start();
    ArchiveFileSystemProvider provider;
    result = {};
    CopyOut(provider, VfsPath(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive)), target, result,
        buffer);
    return ElapsedMs(timer);
}

double TimeBsdtar(const QString& archive, const QString& target)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    RunTool(QStringLiteral("bsdtar"), { QStringLiteral("-xf"), archive, QStringLiteral("-C"), target });
    return ElapsedMs(timer);
}

void Measure(const char* label, const QString& archive, const QString& work, int repetitions)
{
    double best = 1e300;
    double bestTar = 1e300;
    CopyResult result;
    for (int i = 0; i < repetitions; ++i) {
        best = std::min(best, TimeProvider(archive, work + QStringLiteral("/provider"), result));
        bestTar = std::min(bestTar, TimeBsdtar(archive, work + QStringLiteral("/bsdtar")));
    }
    std::printf("%-28s %6lld files %9.1f MB  provider %8.1f ms  bsdtar -xf %8.1f ms  ratio %.2f\n", label,
        static_cast<long long>(result.Files), static_cast<double>(result.Bytes) / 1e6, best, bestTar, best / bestTar);
    QDir(work + QStringLiteral("/provider")).removeRecursively();
    QDir(work + QStringLiteral("/bsdtar")).removeRecursively();
}

// Resident memory of this process in KiB (VmRSS), 0 when unknown.
qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void MeasureIndexMemory(const QString& work)
{
    std::vector<Payload> many;
    many.reserve(300'000);
    for (int i = 0; i < 300'000; ++i) {
        many.push_back({ "project/module-" + QByteArray::number(i / 1000) + "/part-" + QByteArray::number(i / 50)
                + "/entry-" + QByteArray::number(i) + ".txt",
            16 });
    }
    const QString archive = work + QStringLiteral("/many.tar.gz");
    if (!WriteArchive(archive, false, many, 3))
        Fail(QStringLiteral("could not write the archive of many entries"));
    many.clear();
    many.shrink_to_fit();
    const qint64 before = ResidentKiB();
    ArchiveFileSystemProvider provider;
    QElapsedTimer timer;
    timer.start();
    const auto root
        = provider.Enumerate(VfsPath(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive)), {});
    const double ms = ElapsedMs(timer);
    const qint64 after = ResidentKiB();
    std::printf("%-28s %6d entries %8.1f MB on disk  index built in %8.1f ms  resident +%.1f MB\n",
        "tar.gz, 300,000 entries", 300'000, QFileInfo(archive).size() / 1e6, ms, (after - before) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(3);
    QTemporaryDir work(parent + QStringLiteral("/archive-bench-XXXXXX"));
    RequireFolder(work, parent);

    // Stored in the order a tar of a source tree has: each folder's own files, then its
    // subfolder; root files in between. A copy job lists folders before files, so it asks
    // for entries out of archive order.
    QRandomGenerator sizes(7);
    std::vector<Payload> small;
    for (int folder = 0; small.size() < 5000; ++folder) {
        const QByteArray base = "src/module-" + QByteArray::number(folder);
        for (int i = 0; i < 50 && small.size() < 5000; ++i)
            small.push_back({ base + "/file-" + QByteArray::number(i) + ".cpp", 1024 + sizes.bounded(7 * 1024) });
        for (int i = 0; i < 50 && small.size() < 5000; ++i)
            small.push_back({ base + "/detail/part-" + QByteArray::number(i) + ".h", 1024 + sizes.bounded(7 * 1024) });
        if (folder == 24) {
            for (int i = 0; i < 10; ++i)
                small.push_back({ "README-" + QByteArray::number(i) + ".txt", 1024 + sizes.bounded(7 * 1024) });
        }
    }
    std::vector<Payload> large;
    for (int i = 0; i < 200; ++i)
        large.push_back({ "data/part-" + QByteArray::number(i) + ".bin", 1'000'000 });

    const QString tarGz = work.filePath(QStringLiteral("small.tar.gz"));
    const QString zip = work.filePath(QStringLiteral("large.zip"));
    std::printf("generating archives in %s ...\n", qPrintable(work.path()));
    std::fflush(stdout);
    if (!WriteArchive(tarGz, false, small, 1) || !WriteArchive(zip, true, large, 2))
        Fail(QStringLiteral("could not write the archives"));
    std::printf("tar.gz %.1f MB, zip %.1f MB; best of %d\n", QFileInfo(tarGz).size() / 1e6, QFileInfo(zip).size() / 1e6,
        repetitions);
    Measure("tar.gz, 5,000 entries", tarGz, work.path(), repetitions);
    Measure("zip, ~200 MB", zip, work.path(), repetitions);
    MeasureIndexMemory(work.path());
    return 0;
}
