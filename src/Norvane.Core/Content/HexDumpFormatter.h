#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace Norvane {

// Sixteen bytes a line: offset (at least 8 upper-case hex digits), two spaces, the bytes
// as hex with an extra space after the eighth, a space, the printable ASCII characters
// ('.' for the rest), a line feed. A full line is 77 characters.
class HexDumpFormatter
{
public:
    // baseOffset is the position of the first byte in the file; it is added to every
    // line's offset.
    static QString Format(QByteArrayView bytes, qint64 baseOffset);
};

} // namespace Norvane
