#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace Norvane {

// A readable byte stream owned by whoever opened it. Read returns 0 only at the end.
// Close releases the source and reports a late failure by throwing; the destructor
// releases it silently.
class ReadStream
{
public:
    virtual ~ReadStream() = default;
    virtual qint64 Read(char* buffer, qint64 maxSize) = 0;
    // Total length when the source knows it.
    virtual std::optional<qint64> Length() const { return std::nullopt; }
    virtual void Close() {}

    // Reads until the buffer is full or the stream ends.
    qint64 ReadFully(char* buffer, qint64 size);
    // Reads the rest of the stream; for small content only.
    QByteArray ReadAll();
};

} // namespace Norvane
