#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Norvane {

// A writable byte stream. Nothing counts as written until Close() returns: Close commits
// and throws when the content could not be stored; Abort discards. The destructor of every
// implementation aborts, so a stream dropped by an exception never commits half a file.
class WriteStream
{
public:
    virtual ~WriteStream() = default;
    virtual void Write(const char* data, qint64 size) = 0;
    void Write(const QByteArray& data) { Write(data.constData(), data.size()); }
    virtual void Flush() { }
    virtual void Close() = 0;
    virtual void Abort() noexcept = 0;
    // The permission bits the file gets when Close() commits it (a copy carries its source's);
    // it stays private while written. Targets that keep no modes ignore it.
    virtual void SetFinalMode(quint32) { }
};

} // namespace Norvane
