/*
 * Turns a tree of JSON values into UTF-8 text by walking it depth first and appending to one
 * buffer. Write creates an emitter for a single document, starts it at level 0 and moves the
 * buffer out at the end. WriteValue picks the form by type, and the array and object writers call
 * it again one level deeper. Line breaks go through one helper that does nothing in compact mode,
 * so both layouts share the same code.
 */
#include "Norvane.Core/Json/JsonWriter.h"

#include "Norvane.Core/Errors.h"

#include <charconv>
#include <cmath>

namespace Norvane {

namespace detail {
namespace {

class JsonEmitter
{
public:
    explicit JsonEmitter(const JsonWriteOptions& options)
        : m_options(options)
    {
    }

    // Moves the buffer out, so it belongs after the last WriteValue.
    QByteArray Take() { return std::move(m_out); }

    // The level is the depth of the container holding the value's brackets; it only affects
    // indentation. The caller has already placed the line break before the value, so the text
    // starts right at the current position.
    void WriteValue(const JsonValue& value, int level)
    {
        switch (value.GetType()) {
        case JsonValue::Type::Null:
            m_out += "null";
            break;
        case JsonValue::Type::Bool:
            m_out += value.ToBool() ? "true" : "false";
            break;
        case JsonValue::Type::Integer:
            // Formatted from the 64-bit integer, not through double, so large values keep all
            // their digits.
            m_out += QByteArray::number(value.ToInt64());
            break;
        case JsonValue::Type::Double:
            WriteDouble(value.ToDouble());
            break;
        case JsonValue::Type::String:
            WriteString(value.ToString());
            break;
        case JsonValue::Type::Array:
            WriteArray(value, level);
            break;
        case JsonValue::Type::Object:
            WriteObject(value, level);
            break;
        }
    }

private:
    void NewLineAndIndent(int level)
    {
        if (!m_options.Indented)
            return;
        // At level 2 with an IndentSize of 2 this adds the line break and four spaces.
        m_out += m_options.NewLine;
        m_out += QByteArray(level * m_options.IndentSize, ' ');
    }

    void WriteArray(const JsonValue& value, int level)
    {
        const auto& elements = value.Elements();
        m_out += '[';
        // An empty array stays "[]" even in indented output, as no line break has been written
        // yet.
        if (elements.empty()) {
            m_out += ']';
            return;
        }
        bool first = true;
        for (const JsonValue& element : elements) {
            if (!first)
                m_out += ',';
            first = false;
            NewLineAndIndent(level + 1);
            WriteValue(element, level + 1);
        }
        // The closing bracket lines up with the line that opened the array, one level out from the
        // elements.
        NewLineAndIndent(level);
        m_out += ']';
    }

    void WriteObject(const JsonValue& value, int level)
    {
        const qsizetype count = value.MemberCount();
        m_out += '{';
        if (count == 0) {
            m_out += '}';
            return;
        }
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                m_out += ',';
            NewLineAndIndent(level + 1);
            WriteString(value.KeyAt(i));
            m_out += m_options.Indented ? ": " : ":";
            WriteValue(value.ValueAt(i), level + 1);
        }
        NewLineAndIndent(level);
        m_out += '}';
    }

    void WriteDouble(double v)
    {
        // Must come before to_chars, which would write "nan" or "inf" without reporting an error.
        if (!std::isfinite(v))
            throw InvalidDataError(QStringLiteral("JSON cannot hold a number that is not finite."));
        // Shortest text that reads back as the same double, independent of the locale.
        char buffer[64];
        // 1.0 comes out as "1", so the text does not show that the value was a Double; operator==
        // still treats the two as equal. No terminator is written, hence the explicit length
        // below.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        Q_ASSERT(ec == std::errc());
        m_out.append(buffer, end - buffer);
    }

    void WriteUnicodeEscape(char16_t unit)
    {
        static const char hex[] = "0123456789ABCDEF";
        const char text[6]
            = { '\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF] };
        m_out.append(text, 6);
    }

    void WriteString(const QString& text)
    {
        const bool safe = m_options.Escape == JsonWriteOptions::Escaping::Safe;
        m_out += '"';
        const auto* units = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = units[i];
            // These short forms apply in both escaping modes. Here continue moves on to the next
            // unit, while break only leaves the switch for the tests below.
            switch (c) {
            case u'\\':
                m_out += "\\\\";
                continue;
            case u'\b':
                m_out += "\\b";
                continue;
            case u'\t':
                m_out += "\\t";
                continue;
            case u'\n':
                m_out += "\\n";
                continue;
            case u'\f':
                m_out += "\\f";
                continue;
            case u'\r':
                m_out += "\\r";
                continue;
            default:
                break;
            }
            // Catches the control characters without a short form, such as 0x01, before either
            // mode can copy them as plain ASCII.
            if (c < 0x20) {
                WriteUnicodeEscape(c);
                continue;
            }
            if (safe) {
                const bool listed
                    = c == u'<' || c == u'>' || c == u'&' || c == u'\'' || c == u'"' || c == u'+' || c == u'`';
                if (listed || c >= 0x7F)
                    WriteUnicodeEscape(c);
                else
                    m_out += static_cast<char>(c);
                continue;
            }
            if (c == u'"') {
                m_out += "\\\"";
            } else if (c < 0x80) {
                m_out += static_cast<char>(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
                // Both halves are converted together because neither has a UTF-8 form alone; the
                // extra increment skips the low half.
                m_out += QString(reinterpret_cast<const QChar*>(units + i), 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(c)) {
                // A lone surrogate has no UTF-8 form; the escape keeps the text intact.
                WriteUnicodeEscape(c);
            } else {
                m_out += QString(QChar(c)).toUtf8();
            }
        }
        m_out += '"';
    }

    // Held by reference, so the options must outlive the emitter.
    const JsonWriteOptions& m_options;
    QByteArray m_out;
};

} // namespace
} // namespace detail

QByteArray JsonWriter::Write(const JsonValue& value, const JsonWriteOptions& options)
{
    detail::JsonEmitter emitter(options);
    // An exception from a non-finite number leaves through here, so the caller never receives
    // partial text.
    emitter.WriteValue(value, 0);
    return emitter.Take();
}

} // namespace Norvane
