#pragma once

#include "Norvane.Core/Content/TextEncoding.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Norvane {

// Decoding for display and editing, where the text must stop at a length and a broken
// file must still show something.
class TextDecoding
{
public:
    enum class LeadingMarks {
        // The decoder drops the one U+FEFF that a byte-order mark decodes to; any further
        // U+FEFF is content and stays (the editor saves it back).
        DropByteOrderMark,
        // Every U+FEFF at the start goes (the viewer shows text, not marks).
        DropAll,
    };

    // Decodes only as far as needed for the first maxChars UTF-16 units: the same text as
    // decoding everything and cutting, except that a cut never separates the two halves
    // of a surrogate pair (the pair is dropped whole). Invalid input becomes U+FFFD,
    // including a sequence cut off by the end of the bytes.
    static QString Decode(QByteArrayView bytes, const TextEncoding& encoding, qsizetype maxChars, LeadingMarks marks);

    // The encoded form of the text without byte-order mark, or none when the encoding
    // cannot represent every character (Latin-1 above U+00FF, an unpaired surrogate in
    // any UTF): the codecs would write "?" or drop the character without a word.
    static std::optional<QByteArray> EncodeExactly(QStringView text, const TextEncoding& encoding);

    // The byte-order mark that the encoding writes, empty for one that writes none.
    static QByteArray ByteOrderMark(const TextEncoding& encoding);
};

} // namespace Norvane
