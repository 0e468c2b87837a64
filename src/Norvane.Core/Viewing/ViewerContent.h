#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/Content/FileContentKind.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Core/Viewing/CappedReader.h"

#include <QByteArray>
#include <QString>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// Everything the viewer shows of one file, worked out off the UI thread.
struct ViewerLoad
{
    CappedRead Read;
    DetectedEncoding Encoding;
    FileContentKind Kind = FileContentKind::Text;
    // The decoded text (Text), the hex dump (Binary) or nothing (Image).
    QString Content;
};

// The viewer's reading and rendering rules, shared by the viewer window and quick view.
class ViewerContent
{
public:
    static constexpr int MinCap = 4'096;
    static constexpr int MaxCap = 8'388'608;
    static constexpr int QuickViewCap = 262'144;
    static constexpr qsizetype SampleBytes = 4'096;
    static constexpr qsizetype MaxHexBytes = 262'144;
    static constexpr qsizetype MaxTextChars = 2'097'152;

    static int ClampCap(int maxBytes);

    // Reads at most `cap` bytes (already clamped), detects the encoding and the kind, and
    // renders the content for that kind. The name decides images.
    static ViewerLoad Load(IFileSystemProvider& provider, const VfsPath& path, int cap, CancellationToken token);
    static ViewerLoad Inspect(CappedRead read, QStringView name);

    // At most the first MaxHexBytes bytes, offsets from 0.
    static QString FormatHex(QByteArrayView bytes);
    // At most MaxTextChars characters, without the marks at the start.
    static QString DecodeText(QByteArrayView bytes, const TextEncoding& encoding);
};

} // namespace Norvane
