#include "Norvane.Core/Viewing/TextDecoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace Norvane {

namespace {

// QStringDecoder keeps the bytes of a sequence that the input cut off in its state for the
// next call; there is no call that ends the input, so the state is read here.
class PieceDecoder : public QStringDecoder
{
public:
    explicit PieceDecoder(Encoding encoding)
        : QStringDecoder(encoding)
    {
    }
    bool HasPendingBytes() const { return state.remainingChars > 0; }
};

// Every encoding here yields at most one UTF-16 unit per input byte (a 4-byte UTF-8 or
// UTF-32 character gives two), so a piece of n bytes adds at most n units.
constexpr qsizetype MinPiece = 4096;

} // namespace

QString TextDecoding::Decode(QByteArrayView bytes, const TextEncoding& encoding, qsizetype maxChars, LeadingMarks marks)
{
    maxChars = std::max<qsizetype>(0, maxChars);
    PieceDecoder decoder(encoding.Codec);
    QString text;
    text.reserve(std::min(decoder.requiredSpace(bytes.size()), maxChars + MinPiece + 16));
    bool atStart = marks == LeadingMarks::DropAll;
    qsizetype pos = 0;
    while (pos < bytes.size() && text.size() <= maxChars) {
        const qsizetype piece = std::min(bytes.size() - pos, std::max(maxChars + 1 - text.size(), MinPiece));
        const qsizetype before = text.size();
        text.resize(before + decoder.requiredSpace(piece));
        const QChar* end = decoder.appendToBuffer(text.data() + before, bytes.sliced(pos, piece));
        text.resize(end - text.constData());
        pos += piece;
        if (atStart) {
            qsizetype marksAtStart = 0;
            while (marksAtStart < text.size() && text[marksAtStart] == QChar::ByteOrderMark)
                ++marksAtStart;
            text.remove(0, marksAtStart);
            atStart = text.isEmpty();
        }
    }
    if (pos == bytes.size() && decoder.HasPendingBytes())
        text.append(QChar::ReplacementCharacter);
    if (text.size() > maxChars) {
        qsizetype cut = maxChars;
        if (cut > 0 && text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
}

std::optional<QByteArray> TextDecoding::EncodeExactly(QStringView text, const TextEncoding& encoding)
{
    if (encoding.Codec == QStringConverter::Latin1) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; }))
            return std::nullopt;
    } else if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    QStringEncoder encoder(encoding.Codec);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QByteArray TextDecoding::ByteOrderMark(const TextEncoding& encoding)
{
    if (!encoding.WritesBom)
        return {};
    switch (encoding.Codec) {
    case QStringConverter::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case QStringConverter::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case QStringConverter::Utf16BE:
        return QByteArray("\xFE\xFF", 2);
    case QStringConverter::Utf32LE:
        return QByteArray("\xFF\xFE\x00\x00", 4);
    case QStringConverter::Utf32BE:
        return QByteArray("\x00\x00\xFE\xFF", 4);
    default:
        return {};
    }
}

} // namespace Norvane
