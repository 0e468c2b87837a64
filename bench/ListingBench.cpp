// Times the listing of a folder of 100,000 files through the local provider next to
// `find DIR -maxdepth 1 -printf '%s %T@\n'` on the same folder, warm cache, and prints both
// and their ratio.
//
// Usage: ListingBench [PARENT_FOLDER] [REPETITIONS]
// The test folder is made inside PARENT_FOLDER (default: the temp folder) and removed after.

#include "BenchSupport.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int FileCount = 100'000;

bool CreateFiles(const QString& folder)
{
    const QByteArray base = QFile::encodeName(folder);
    const QByteArray payload(100, 'x');
    for (int i = 0; i < FileCount; ++i) {
        const QByteArray path = base + "/file-" + QByteArray::number(i) + ".dat";
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const ssize_t want = i % 100;
        const bool ok = ::write(fd, payload.constData(), static_cast<size_t>(want)) == want;
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

double TimeProvider(LocalFileSystemProvider& provider, const VfsPath& folder)
{
    QElapsedTimer timer;
    timer.start();
    auto future = provider.EnumerateAsync(folder, {});
    const qsizetype count = future.result().size();
    const double ms = ElapsedMs(timer);
    if (count != FileCount)
        std::fprintf(stderr, "provider listed %lld items, expected %d\n", static_cast<long long>(count), FileCount);
    return ms;
}

double TimeFind(const QString& folder)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"),
        { folder, QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-printf"),
            QStringLiteral("%s %T@\n") });
    find.waitForFinished(-1);
    const double ms = ElapsedMs(timer);
    if (find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0)
        std::fprintf(stderr, "find failed\n");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(7);
    QTemporaryDir dir(parent + QStringLiteral("/listing-bench-XXXXXX"));
    RequireFolder(dir, parent);
    std::printf("creating %d files in %s ...\n", FileCount, qPrintable(dir.path()));
    std::fflush(stdout);
    if (!CreateFiles(dir.path()))
        Fail(QStringLiteral("cannot create the files"));

    LocalFileSystemProvider provider;
    const VfsPath folder = VfsPath::FromLocal(dir.path());
    // Warm the caches (dentries, inodes, the pool's threads) before measuring.
    TimeProvider(provider, folder);
    TimeFind(dir.path());

    std::vector<double> providerTimes;
    std::vector<double> findTimes;
    for (int i = 0; i < repetitions; ++i) {
        providerTimes.push_back(TimeProvider(provider, folder));
        findTimes.push_back(TimeFind(dir.path()));
    }
    const double providerMedian = Median(providerTimes);
    const double findMedian = Median(findTimes);
    const double providerBest = *std::min_element(providerTimes.begin(), providerTimes.end());
    const double findBest = *std::min_element(findTimes.begin(), findTimes.end());
    std::printf("%d runs each, %d files\n", repetitions, FileCount);
    std::printf("EnumerateAsync: median %8.1f ms, best %8.1f ms\n", providerMedian, providerBest);
    std::printf("find          : median %8.1f ms, best %8.1f ms\n", findMedian, findBest);
    std::printf("ratio provider/find: median %.2f, best %.2f (target <= 1.50)\n", providerMedian / findMedian,
        providerBest / findBest);
    return 0;
}
