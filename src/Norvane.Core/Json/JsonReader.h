#pragma once

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Json/JsonValue.h"

#include <QByteArray>

namespace Norvane {

// Malformed JSON text, with where the reader gave up (1-based line and column, 0-based
// byte offset into the UTF-8 input).
class JsonFormatError : public FormatError
{
public:
    JsonFormatError(const QString& reason, qsizetype offset, qsizetype line, qsizetype column);
    qsizetype Offset() const { return m_offset; }
    qsizetype Line() const { return m_line; }
    qsizetype Column() const { return m_column; }

private:
    qsizetype m_offset;
    qsizetype m_line;
    qsizetype m_column;
};

struct JsonReadOptions
{
    bool AllowComments = false;
    bool AllowTrailingCommas = false;
    bool SkipByteOrderMark = false;
    // Nesting beyond this is refused, so hostile input cannot exhaust the stack.
    int MaxDepth = 64;

    // Files people edit by hand: line and block comments, trailing commas, a leading BOM.
    static JsonReadOptions Tolerant() { return { true, true, true, 64 }; }
    // Protocol messages: plain RFC 8259 JSON only.
    static JsonReadOptions Strict() { return {}; }
};

// Parses one JSON value from UTF-8 text. Anything but whitespace (and, when allowed,
// comments) after the value is an error. Throws JsonFormatError.
class JsonReader
{
public:
    static JsonValue Parse(const QByteArray& utf8, const JsonReadOptions& options);
    static JsonValue ParseTolerant(const QByteArray& utf8) { return Parse(utf8, JsonReadOptions::Tolerant()); }
    static JsonValue ParseStrict(const QByteArray& utf8) { return Parse(utf8, JsonReadOptions::Strict()); }
};

} // namespace Norvane
