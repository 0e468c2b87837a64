/*
 * Expands patterns with numbered items into text for a given locale. Format walks the pattern
 * once, copying plain characters and parsing each item into an index, an alignment and a format
 * text. FormatValue then picks a routine by the argument's stored type, and Align pads what comes
 * back. Integers and doubles both go through ParseNumberFormat first, so they share one set of
 * letters and one precision limit. Malformed input leaves as a FormatError, which FormatOrPattern
 * alone turns back into the raw pattern.
 */
#include "Norvane.Core/Text/TextFormat.h"

#include "Norvane.Core/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <optional>

namespace Norvane {

namespace detail {
namespace {

[[noreturn]] void ThrowBadPattern(const QString& why)
{
    throw FormatError(QStringLiteral("Input string was not in a correct format: %1.").arg(why));
}

QLocale WithoutGroups(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// Clears the flag explicitly, since the caller's locale may itself be set to omit separators; its
// other number options are kept.
QLocale WithGroups(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::NumberOptions(QLocale::OmitGroupSeparator));
    return locale;
}

struct NumberFormat
{
    QChar Kind; // 0 for general
    // Empty when the format gives no digits, which differs from an explicit 0: "N" falls back to
    // two decimals, "N0" shows none.
    std::optional<int> Precision;
};

// Splits "N2" into the letter N and the precision 2, keeping the letter's case because X and x
// write different digits. An empty format gives a null Kind, which the callers treat as general.
// Whether the letter suits the value's type is left to the caller.
NumberFormat ParseNumberFormat(const QString& format)
{
    if (format.isEmpty())
        return {};
    const QChar kind = format.at(0);
    static const QString known = QStringLiteral("GgNnFfDdXx");
    if (!known.contains(kind))
        ThrowBadPattern(QStringLiteral("unknown number format '%1'").arg(format));
    NumberFormat result { kind, std::nullopt };
    if (format.size() > 1) {
        bool ok = false;
        const int precision = format.mid(1).toInt(&ok);
        if (!ok || precision < 0 || precision > 99)
            ThrowBadPattern(QStringLiteral("bad precision in '%1'").arg(format));
        result.Precision = precision;
    }
    return result;
}

// The width counts digits without the sign, so the sign comes off first and goes back in front: -5
// at width 4 becomes -0005. Longer numbers are kept whole.
QString ZeroPad(QString digits, int width)
{
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + digits : digits;
}

template <typename Int> QString FormatInteger(const QLocale& locale, Int value, const QString& format)
{
    const NumberFormat f = ParseNumberFormat(format);
    switch (f.Kind.toUpper().unicode()) {
    case 0:
    case 'G':
        return WithoutGroups(locale).toString(value);
    case 'N': {
        // An integer's decimals are all zeros, so they are appended as text; a detour through
        // double would round large values above 2^53. In US English, 1234 as "N" gives "1,234.00".
        QString text = WithGroups(locale).toString(value);
        const int precision = f.Precision.value_or(2);
        if (precision > 0)
            text += locale.decimalPoint() + QString(precision, locale.zeroDigit().at(0));
        return text;
    }
    case 'F': {
        QString text = WithoutGroups(locale).toString(value);
        const int precision = f.Precision.value_or(2);
        if (precision > 0)
            text += locale.decimalPoint() + QString(precision, locale.zeroDigit().at(0));
        return text;
    }
    case 'D':
        return ZeroPad(QString::number(value), f.Precision.value_or(0));
    case 'X': {
        // Negative values show their two's complement, as 64-bit hex of the value's width.
        using Unsigned = std::make_unsigned_t<Int>;
        // The cast keeps the bits, and FormatValue passes signed values as qint64, so -1 gives
        // sixteen f digits. The number comes out in lower case and only a capital X raises it: 255
        // is "00FF" as "X4" and "00ff" as "x4".
        QString text = QString::number(static_cast<Unsigned>(value), 16);
        text = f.Kind == QLatin1Char('X') ? text.toUpper() : text;
        return ZeroPad(text, f.Precision.value_or(0));
    }
    }
    ThrowBadPattern(QStringLiteral("unknown number format '%1'").arg(format));
}

QString FormatDouble(const QLocale& locale, double value, const QString& format)
{
    const NumberFormat f = ParseNumberFormat(format);
    switch (f.Kind.toUpper().unicode()) {
    case 0:
    case 'G': {
        const QLocale plain = WithoutGroups(locale);
        // With G the precision counts significant digits, not decimals, and 0 stands for 15.
        if (f.Precision)
            return plain.toString(value, 'g', *f.Precision == 0 ? 15 : *f.Precision);
        // Zero is tested by itself because it lies below 1e-5; NaN and infinity fail the range
        // test and take the last return.
        const double magnitude = std::fabs(value);
        // Plain digits in the range where people read them; exponents beyond.
        if (value == 0 || (magnitude >= 1e-5 && magnitude < 1e15))
            return plain.toString(value, 'f', QLocale::FloatingPointShortest);
        return plain.toString(value, 'g', QLocale::FloatingPointShortest);
    }
    case 'N':
        return WithGroups(locale).toString(value, 'f', f.Precision.value_or(2));
    case 'F':
        return WithoutGroups(locale).toString(value, 'f', f.Precision.value_or(2));
    default:
        ThrowBadPattern(QStringLiteral("format '%1' is for integers only").arg(format));
    }
}

// A positive alignment pads on the left, a negative one on the right: "abc" at 5 gets two leading
// spaces. Text already that wide is never cut.
QString Align(const QString& text, int alignment)
{
    const int width = std::abs(alignment);
    if (text.size() >= width)
        return text;
    const QString padding(width - text.size(), QLatin1Char(' '));
    return alignment < 0 ? text + padding : padding + text;
}

} // namespace
} // namespace detail

// Integers widen to 64 bits within their own signedness, so a large unsigned value does not turn
// negative. An invalid variant gives empty text, which Format still pads to the alignment.
QString TextFormat::FormatValue(const QLocale& locale, const QVariant& value, const QString& format)
{
    using namespace detail;
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return FormatInteger<qint64>(locale, value.toLongLong(), format);
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return FormatInteger<quint64>(locale, value.toULongLong(), format);
    case QMetaType::Float:
    case QMetaType::Double:
        return FormatDouble(locale, value.toDouble(), format);
    case QMetaType::QDateTime:
        return format.isEmpty() ? locale.toString(value.toDateTime(), QLocale::ShortFormat)
                                : locale.toString(value.toDateTime(), format);
    case QMetaType::QDate:
        return format.isEmpty() ? locale.toString(value.toDate(), QLocale::ShortFormat)
                                : locale.toString(value.toDate(), format);
    case QMetaType::QTime:
        return format.isEmpty() ? locale.toString(value.toTime(), QLocale::ShortFormat)
                                : locale.toString(value.toTime(), format);
    default:
        return value.toString();
    }
}

// Traced in US English: "{0,6:N0}" with 1234 yields index 0, alignment 6 and format "N0", then
// "1,234", then one leading space to fill six columns.
QString TextFormat::Format(const QLocale& locale, const QString& pattern, const QVariantList& arguments)
{
    using namespace detail;
    QString result;
    result.reserve(pattern.size() + 16);
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern.at(i);
        // The item parser below consumes its own closing brace, so one met here lies outside any
        // item and must be doubled.
        if (c == QLatin1Char('}')) {
            if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('}')) {
                result += QLatin1Char('}');
                i += 2;
                continue;
            }
            ThrowBadPattern(QStringLiteral("unmatched '}'"));
        }
        if (c != QLatin1Char('{')) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('{')) {
            result += QLatin1Char('{');
            i += 2;
            continue;
        }
        ++i;
        // Index.
        const qsizetype indexStart = i;
        while (i < n && pattern.at(i).isDigit() && pattern.at(i).unicode() < 128)
            ++i;
        // At most six digits pass, so the conversion below cannot overflow and needs no success
        // flag.
        if (i == indexStart || i - indexStart > 6)
            ThrowBadPattern(QStringLiteral("format item without an index"));
        const int index = pattern.mid(indexStart, i - indexStart).toInt();
        while (i < n && pattern.at(i) == QLatin1Char(' '))
            ++i;
        // Alignment.
        int alignment = 0;
        if (i < n && pattern.at(i) == QLatin1Char(',')) {
            ++i;
            while (i < n && pattern.at(i) == QLatin1Char(' '))
                ++i;
            const qsizetype alignStart = i;
            if (i < n && pattern.at(i) == QLatin1Char('-'))
                ++i;
            while (i < n && pattern.at(i).isDigit() && pattern.at(i).unicode() < 128)
                ++i;
            bool ok = false;
            // A lone minus, no digits or an overflowing number all clear ok. The 1000 limit bounds
            // the padding one item can add.
            alignment = pattern.mid(alignStart, i - alignStart).toInt(&ok);
            if (!ok || std::abs(alignment) > 1000)
                ThrowBadPattern(QStringLiteral("bad alignment"));
            while (i < n && pattern.at(i) == QLatin1Char(' '))
                ++i;
        }
        // Format.
        QString format;
        if (i < n && pattern.at(i) == QLatin1Char(':')) {
            ++i;
            // Later colons belong to the format, so "{0:HH:mm}" gives "HH:mm". The first closing
            // brace ends the item, even if another follows.
            while (i < n && pattern.at(i) != QLatin1Char('}')) {
                if (pattern.at(i) == QLatin1Char('{'))
                    ThrowBadPattern(QStringLiteral("'{' inside a format item"));
                format += pattern.at(i);
                ++i;
            }
        }
        if (i >= n || pattern.at(i) != QLatin1Char('}'))
            ThrowBadPattern(QStringLiteral("unterminated format item"));
        ++i;
        if (index >= arguments.size())
            ThrowBadPattern(QStringLiteral("argument {%1} is missing").arg(index));
        // The value's text is appended without being scanned, so braces inside an argument stay as
        // they are.
        result += Align(FormatValue(locale, arguments.at(index), format), alignment);
    }
    return result;
}

QString TextFormat::FormatOrPattern(const QLocale& locale, const QString& pattern, const QVariantList& arguments)
{
    // Other exception types still reach the caller.
    try {
        return Format(locale, pattern, arguments);
    } catch (const FormatError&) {
        return pattern;
    }
}

} // namespace Norvane
