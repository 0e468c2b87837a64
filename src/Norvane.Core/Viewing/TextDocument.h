#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// A text file read for editing, worked out off the UI thread.
struct TextDocumentLoad
{
    QString Text;
    DetectedEncoding Encoding;
    bool IsTruncated = false;
    // Saving the text unchanged gives back exactly the bytes read. False for a file with
    // bytes its encoding cannot decode (they became U+FFFD), which a save would change.
    bool DecodesExactly = true;
};

// Why a text cannot be saved without changing bytes that the user did not touch.
enum class TextSaveRefusal {
    None,
    NotDecodedExactly,
    Unrepresentable,
};

struct EncodedDocument
{
    QByteArray Bytes;
    TextSaveRefusal Refusal = TextSaveRefusal::None;
};

// The editor's reading and writing rules.
class TextDocument
{
public:
    static constexpr qint64 MaxBytes = 16'777'216;

    static TextDocumentLoad Load(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token);
    static TextDocumentLoad Decode(const QByteArray& bytes, bool isTruncated);

    // The file's new bytes (its byte-order mark when it had one, then the text), or the
    // reason why the save must not happen.
    static EncodedDocument Encode(const QString& text, const DetectedEncoding& encoding, bool decodedExactly);

    // Writes through the provider's stream, which commits only when closed: a failed or
    // cancelled save aborts it and leaves the old file whole.
    static void Write(
        IFileSystemProvider& provider, const VfsPath& path, const QByteArray& bytes, CancellationToken token);
};

} // namespace Norvane
