// norvane_archive_probe ARCHIVE [REPLACEMENT]: lists an archive through the program's own
// reader, one entry name a line, then "growth N", the bytes its resident size grew by at most
// while it read. A refused archive prints "refused: <message>" and ends with 1. With
// REPLACEMENT, a listed archive is then overwritten in place with that file's bytes, its
// times are set back to what they were, and it is listed again in the same process. The
// tests copy it into an installed layout, where it finds the header check as the installed
// program does.

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line of /proc/self/status, in bytes.
long long StatusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

bool List(const char* archive)
{
    try {
        std::unique_ptr<Norvane::ArchiveReader> reader = Norvane::ArchiveReader::Open(QFile::decodeName(archive));
        Norvane::ArchiveEntryHeader header;
        while (reader->Next(header))
            std::printf("%s\n", header.RawName.toUtf8().constData());
        return true;
    } catch (const Norvane::NorvaneError& error) {
        std::printf("refused: %s\n", error.what());
        return false;
    }
}

// Writes the replacement's bytes over the archive where it lies and sets its access and
// modification times back, as anyone who may write the file can.
bool Overwrite(const char* archive, const char* replacement)
{
    QFile source(QFile::decodeName(replacement));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    const int fd = ::open(archive, O_WRONLY | O_CLOEXEC);
    struct stat before
    {
    };
    if (fd < 0 || ::fstat(fd, &before) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const bool written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    const timespec times[2] = { before.st_atim, before.st_mtim };
    const bool reset = ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && written && reset;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: norvane_archive_probe ARCHIVE [REPLACEMENT]\n", stderr);
        return 2;
    }
    const long long before = StatusBytes("VmRSS:");
    bool listed = List(argv[1]);
    if (listed && argc == 3) {
        if (!Overwrite(argv[1], argv[2])) {
            std::perror("could not overwrite the archive");
            return 2;
        }
        listed = List(argv[1]);
    }
    std::printf("growth %lld\n", StatusBytes("VmHWM:") - before);
    return listed ? 0 : 1;
}
