// norvane_archive_probe ARCHIVE: lists an archive through the program's own reader, one entry
// name a line, then "growth N", the bytes its resident size grew by at most while it read.
// A refused archive prints "refused: <message>" and ends with 1. The tests copy it into an
// installed layout, where it finds the header check as the installed program does.

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: norvane_archive_probe ARCHIVE\n", stderr);
        return 2;
    }
    const long long before = StatusBytes("VmRSS:");
    int code = 0;
    try {
        std::unique_ptr<Norvane::ArchiveReader> reader = Norvane::ArchiveReader::Open(QFile::decodeName(argv[1]));
        Norvane::ArchiveEntryHeader header;
        while (reader->Next(header))
            std::printf("%s\n", header.RawName.toUtf8().constData());
    } catch (const Norvane::NorvaneError& error) {
        std::printf("refused: %s\n", error.what());
        code = 1;
    }
    std::printf("growth %lld\n", StatusBytes("VmHWM:") - before);
    return code;
}
