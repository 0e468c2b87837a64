#include "Norvane.Core/Json/JsonReader.h"

#include <charconv>

namespace Norvane {

JsonFormatError::JsonFormatError(const QString& reason, qsizetype offset, qsizetype line, qsizetype column)
    : FormatError(QStringLiteral("Invalid JSON at line %1, column %2: %3").arg(line).arg(column).arg(reason))
    , m_offset(offset)
    , m_line(line)
    , m_column(column)
{
}

namespace detail {
namespace {

class JsonParser
{
public:
    JsonParser(const QByteArray& text, const JsonReadOptions& options)
        : m_data(text.constData())
        , m_size(text.size())
        , m_options(options)
    {
    }

    JsonValue ParseDocument()
    {
        if (m_options.SkipByteOrderMark && m_size >= 3 && static_cast<uchar>(m_data[0]) == 0xEF
            && static_cast<uchar>(m_data[1]) == 0xBB && static_cast<uchar>(m_data[2]) == 0xBF)
            m_pos = 3;
        SkipWhitespace();
        if (m_pos >= m_size)
            Fail(QStringLiteral("the text holds no value."));
        JsonValue value = ParseValue(0);
        SkipWhitespace();
        if (m_pos < m_size)
            Fail(QStringLiteral("unexpected text after the value."));
        return value;
    }

private:
    [[noreturn]] void Fail(const QString& reason) const { FailAt(m_pos, reason); }

    [[noreturn]] void FailAt(qsizetype offset, const QString& reason) const
    {
        qsizetype line = 1;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < offset && i < m_size; ++i) {
            if (m_data[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        throw JsonFormatError(reason, offset, line, offset - lineStart + 1);
    }

    char Peek() const { return m_pos < m_size ? m_data[m_pos] : '\0'; }

    void SkipWhitespace()
    {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_pos;
            } else if (c == '/' && m_options.AllowComments) {
                SkipComment();
            } else {
                return;
            }
        }
    }

    void SkipComment()
    {
        const qsizetype start = m_pos;
        if (m_pos + 1 >= m_size)
            Fail(QStringLiteral("unexpected '/'."));
        if (m_data[m_pos + 1] == '/') {
            m_pos += 2;
            while (m_pos < m_size && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
                ++m_pos;
        } else if (m_data[m_pos + 1] == '*') {
            m_pos += 2;
            while (true) {
                if (m_pos + 1 >= m_size)
                    FailAt(start, QStringLiteral("a comment is not closed."));
                if (m_data[m_pos] == '*' && m_data[m_pos + 1] == '/') {
                    m_pos += 2;
                    return;
                }
                ++m_pos;
            }
        } else {
            Fail(QStringLiteral("unexpected '/'."));
        }
    }

    JsonValue ParseValue(int depth)
    {
        switch (Peek()) {
        case '{':
            return ParseObject(depth + 1);
        case '[':
            return ParseArray(depth + 1);
        case '"':
            return JsonValue(ParseString());
        case 't':
            ExpectLiteral("true");
            return JsonValue(true);
        case 'f':
            ExpectLiteral("false");
            return JsonValue(false);
        case 'n':
            ExpectLiteral("null");
            return JsonValue();
        default:
            if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9'))
                return ParseNumber();
            if (m_pos >= m_size)
                Fail(QStringLiteral("the text ends where a value was expected."));
            Fail(QStringLiteral("unexpected character where a value was expected."));
        }
    }

    void ExpectLiteral(const char* literal)
    {
        const qsizetype start = m_pos;
        for (const char* p = literal; *p; ++p, ++m_pos) {
            if (m_pos >= m_size || m_data[m_pos] != *p)
                FailAt(start, QStringLiteral("unknown literal."));
        }
        const char next = Peek();
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9'))
            FailAt(start, QStringLiteral("unknown literal."));
    }

    void EnterContainer(int depth) const
    {
        if (depth > m_options.MaxDepth)
            Fail(QStringLiteral("the nesting is deeper than %1 levels.").arg(m_options.MaxDepth));
    }

    JsonValue ParseObject(int depth)
    {
        EnterContainer(depth);
        JsonValue object = JsonValue::MakeObject();
        ++m_pos;
        SkipWhitespace();
        if (Peek() == '}') {
            ++m_pos;
            return object;
        }
        while (true) {
            if (Peek() != '"')
                Fail(m_pos >= m_size ? QStringLiteral("the text ends inside an object.")
                                     : QStringLiteral("expected a property name in double quotes."));
            QString key = ParseString();
            SkipWhitespace();
            if (Peek() != ':')
                Fail(QStringLiteral("expected ':' after a property name."));
            ++m_pos;
            SkipWhitespace();
            object.AppendMember(std::move(key), ParseValue(depth));
            SkipWhitespace();
            if (Peek() == '}') {
                ++m_pos;
                return object;
            }
            if (Peek() != ',')
                Fail(m_pos >= m_size ? QStringLiteral("the text ends inside an object.")
                                     : QStringLiteral("expected ',' or '}' after a property value."));
            ++m_pos;
            SkipWhitespace();
            if (Peek() == '}') {
                if (!m_options.AllowTrailingCommas)
                    Fail(QStringLiteral("a trailing comma is not allowed."));
                ++m_pos;
                return object;
            }
        }
    }

    JsonValue ParseArray(int depth)
    {
        EnterContainer(depth);
        JsonValue array = JsonValue::MakeArray();
        ++m_pos;
        SkipWhitespace();
        if (Peek() == ']') {
            ++m_pos;
            return array;
        }
        while (true) {
            array.Append(ParseValue(depth));
            SkipWhitespace();
            if (Peek() == ']') {
                ++m_pos;
                return array;
            }
            if (Peek() != ',')
                Fail(m_pos >= m_size ? QStringLiteral("the text ends inside an array.")
                                     : QStringLiteral("expected ',' or ']' after an array element."));
            ++m_pos;
            SkipWhitespace();
            if (Peek() == ']') {
                if (!m_options.AllowTrailingCommas)
                    Fail(QStringLiteral("a trailing comma is not allowed."));
                ++m_pos;
                return array;
            }
        }
    }

    JsonValue ParseNumber()
    {
        const qsizetype start = m_pos;
        bool isInteger = true;
        if (Peek() == '-')
            ++m_pos;
        if (Peek() == '0') {
            ++m_pos;
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9')
                ++m_pos;
        } else {
            FailAt(start, QStringLiteral("invalid number."));
        }
        if (Peek() == '.') {
            isInteger = false;
            ++m_pos;
            if (!(Peek() >= '0' && Peek() <= '9'))
                FailAt(start, QStringLiteral("invalid number."));
            while (Peek() >= '0' && Peek() <= '9')
                ++m_pos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            isInteger = false;
            ++m_pos;
            if (Peek() == '+' || Peek() == '-')
                ++m_pos;
            if (!(Peek() >= '0' && Peek() <= '9'))
                FailAt(start, QStringLiteral("invalid number."));
            while (Peek() >= '0' && Peek() <= '9')
                ++m_pos;
        }
        const char* first = m_data + start;
        const char* last = m_data + m_pos;
        if (isInteger) {
            qint64 value = 0;
            const auto [ptr, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && ptr == last)
                return JsonValue(value);
            // Beyond 64 bits: kept as the nearest double.
        }
        double value = 0;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range)
            FailAt(start, QStringLiteral("the number is out of range."));
        if (ec != std::errc() || ptr != last)
            FailAt(start, QStringLiteral("invalid number."));
        return JsonValue(value);
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    char16_t ParseHex4()
    {
        if (m_pos + 4 > m_size)
            Fail(QStringLiteral("incomplete \\u escape."));
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(m_data[m_pos + i]);
            if (d < 0)
                Fail(QStringLiteral("invalid \\u escape."));
            value = value * 16 + d;
        }
        m_pos += 4;
        return static_cast<char16_t>(value);
    }

    // Decodes one UTF-8 sequence starting at m_pos, refusing overlong forms, surrogates
    // and values beyond U+10FFFF.
    char32_t DecodeUtf8()
    {
        const qsizetype start = m_pos;
        const auto b0 = static_cast<uchar>(m_data[m_pos]);
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
            minimum = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
            minimum = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
            minimum = 0x10000;
        } else {
            Fail(QStringLiteral("invalid UTF-8."));
        }
        if (m_pos + extra >= m_size)
            FailAt(start, QStringLiteral("invalid UTF-8."));
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<uchar>(m_data[m_pos + i]);
            if ((b & 0xC0) != 0x80)
                FailAt(start, QStringLiteral("invalid UTF-8."));
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            FailAt(start, QStringLiteral("invalid UTF-8."));
        m_pos += extra + 1;
        return cp;
    }

    QString ParseString()
    {
        ++m_pos;
        QString result;
        while (true) {
            if (m_pos >= m_size)
                Fail(QStringLiteral("the text ends inside a string."));
            const auto c = static_cast<uchar>(m_data[m_pos]);
            if (c == '"') {
                ++m_pos;
                return result;
            }
            if (c < 0x20)
                Fail(QStringLiteral("a control character must be escaped in a string."));
            if (c == '\\') {
                ++m_pos;
                if (m_pos >= m_size)
                    Fail(QStringLiteral("the text ends inside a string."));
                const char e = m_data[m_pos++];
                switch (e) {
                case '"':
                    result += QLatin1Char('"');
                    break;
                case '\\':
                    result += QLatin1Char('\\');
                    break;
                case '/':
                    result += QLatin1Char('/');
                    break;
                case 'b':
                    result += QLatin1Char('\b');
                    break;
                case 'f':
                    result += QLatin1Char('\f');
                    break;
                case 'n':
                    result += QLatin1Char('\n');
                    break;
                case 'r':
                    result += QLatin1Char('\r');
                    break;
                case 't':
                    result += QLatin1Char('\t');
                    break;
                case 'u':
                    result += QChar(ParseHex4());
                    break;
                default:
                    m_pos -= 2;
                    Fail(QStringLiteral("invalid escape in a string."));
                }
                continue;
            }
            if (c < 0x80) {
                result += QLatin1Char(static_cast<char>(c));
                ++m_pos;
                continue;
            }
            const char32_t cp = DecodeUtf8();
            result += QString::fromUcs4(&cp, 1);
        }
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    JsonReadOptions m_options;
};

} // namespace
} // namespace detail

JsonValue JsonReader::Parse(const QByteArray& utf8, const JsonReadOptions& options)
{
    return detail::JsonParser(utf8, options).ParseDocument();
}

} // namespace Norvane
