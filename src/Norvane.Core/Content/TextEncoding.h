#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringView>

namespace Norvane {

// A text encoding to decode with and to re-encode with. Decoding drops a leading
// byte-order mark; encoding writes one exactly when WritesBom is set, so text read with
// a detected encoding is saved back in the same form.
struct TextEncoding
{
    QStringConverter::Encoding Codec = QStringConverter::Utf8;
    bool WritesBom = false;

    static constexpr TextEncoding Utf8() { return { QStringConverter::Utf8, false }; }
    static constexpr TextEncoding Utf8WithBom() { return { QStringConverter::Utf8, true }; }
    static constexpr TextEncoding Utf16LE() { return { QStringConverter::Utf16LE, true }; }
    static constexpr TextEncoding Utf16BE() { return { QStringConverter::Utf16BE, true }; }
    static constexpr TextEncoding Utf32LE() { return { QStringConverter::Utf32LE, true }; }
    static constexpr TextEncoding Utf32BE() { return { QStringConverter::Utf32BE, true }; }
    static constexpr TextEncoding Latin1() { return { QStringConverter::Latin1, false }; }

    // For content that arrives in pieces; keeps state across calls.
    QStringDecoder MakeDecoder() const { return QStringDecoder(Codec); }
    QStringEncoder MakeEncoder() const
    {
        return QStringEncoder(Codec, WritesBom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    }

    QString Decode(QByteArrayView bytes) const;
    QByteArray Encode(QStringView text) const;

    bool operator==(const TextEncoding&) const = default;
};

} // namespace Norvane
