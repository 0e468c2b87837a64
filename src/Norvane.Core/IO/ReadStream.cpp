/*
 * Loops over the virtual Read, which may return less than asked for, to fill a buffer or collect
 * the remainder.
 */
#include "Norvane.Core/IO/ReadStream.h"

namespace Norvane {

qint64 ReadStream::ReadFully(char* buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 n = Read(buffer + total, size - total);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

QByteArray ReadStream::ReadAll()
{
    QByteArray result;
    // Merely a hint for presizing, used below 1 GiB; the loop decides what is read.
    if (auto len = Length(); len && *len > 0 && *len < (qint64(1) << 30))
        result.reserve(*len);
    char chunk[65536];
    for (;;) {
        const qint64 n = Read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        result.append(chunk, n);
    }
    return result;
}

} // namespace Norvane
