#pragma once

#include "Norvane.Core/Json/JsonValue.h"

#include <QByteArray>

namespace Norvane {

struct JsonWriteOptions
{
    enum class Escaping {
        // Every character outside printable ASCII and each of < > & ' " + ` becomes a \u
        // escape with upper-case hex; backslash and \b \t \n \f \r use their short forms.
        // The output is plain ASCII and safe to embed in markup.
        Safe,
        // Only what JSON requires: the quote, the backslash and control characters.
        // Other text stays UTF-8.
        Minimal,
    };

    bool Indented = true;
    int IndentSize = 2;
    QByteArray NewLine = "\r\n";
    Escaping Escape = Escaping::Safe;

    // Files: two-space indent, CR LF, a space after each colon.
    static JsonWriteOptions Pretty() { return {}; }
    // One line, no spaces (protocol messages); the caller ends the line.
    static JsonWriteOptions Compact() { return { false, 0, {}, Escaping::Safe }; }
};

// Writes a JSON value as UTF-8 without a byte-order mark and without a final line break.
// A NaN or infinite number is an InvalidDataError: JSON cannot hold it.
class JsonWriter
{
public:
    static QByteArray Write(const JsonValue& value, const JsonWriteOptions& options = {});
};

} // namespace Norvane
