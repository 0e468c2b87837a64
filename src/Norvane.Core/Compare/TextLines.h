#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace Norvane {

// The lines of one text, kept in a single buffer as spans instead of one string each.
//
// Lines are compared by their key: the bytes of the line as it was read (UTF-8 that
// decoded cleanly, where equal bytes mean equal text) or else the UTF-16 of its text. Both
// sides of a comparison must use the same kind of key.
//
// A line handed out as a QString shares the decoded buffer (a reference count, no copy),
// and the break after every line is overwritten with a NUL, so each such string is
// terminated as any other. Nothing writes to that buffer once it is filled, so the lines
// stay valid for as long as any of them lives. A side read for its keys alone decodes a
// line only when it is asked for one.
class TextLines
{
public:
    enum class KeyKind { Utf16, Utf8 };

    TextLines() = default;

    // Splits the text from `from` on at line feeds, carriage return + line feed pairs and
    // lone carriage returns; an empty piece after the last break is no line.
    static TextLines Split(QString text, qsizetype from = 0);
    static TextLines FromList(const QStringList& lines);
    // UTF-8 bytes from `from` on, split as Split does and keyed by their bytes. Lines are
    // decoded when asked for, unless Decode has decoded them all.
    static TextLines FromUtf8(QByteArray bytes, qsizetype from);
    // Decodes every line into the shared buffer (for a side whose every line becomes a
    // row); false when some bytes did not decode.
    bool Decode();
    // Whether every line would decode, without keeping the text.
    bool DecodesCleanly() const;

    KeyKind Keys() const { return m_keys; }
    // Keys as UTF-16 of the text, decoding it first if need be; the bytes are let go.
    void UseTextKeys();

    qsizetype Count() const { return static_cast<qsizetype>(m_spans.size()); }
    QByteArrayView Key(qsizetype index) const
    {
        const Span& span = m_spans[static_cast<size_t>(index)];
        if (m_keys == KeyKind::Utf8)
            return QByteArrayView(m_bytes.constData() + span.ByteStart, span.ByteLength);
        return QByteArrayView(
            reinterpret_cast<const char*>(m_text.constData() + span.TextStart), span.TextLength * qsizetype(2));
    }
    QString Line(qsizetype index) const;
    QStringList ToList() const;

private:
    struct Span
    {
        qint32 ByteStart;
        qint32 ByteLength;
        qint32 TextStart;
        qint32 TextLength;
    };

    template <typename Char, typename OnLine>
    static void SplitBreaks(Char* data, qsizetype from, qsizetype n, std::vector<Span>& spans, OnLine onLine);

    KeyKind m_keys = KeyKind::Utf16;
    QByteArray m_bytes;
    QString m_text;
    bool m_decoded = false;
    std::vector<Span> m_spans;
};

} // namespace Norvane
