/*
 * Colours a row by packing its file extension into a number and looking that up in a hash built
 * once from fixed lists. Both public classify methods end in ClassifyView, so an entry and a bare
 * extension follow the same rules. Directories are decided before their name is looked at.
 * Whatever cannot be packed or is not listed falls back to Default.
 */
#include "Norvane.App/Services/DefaultFileColorClassifier.h"

#include "Norvane.Core/FileSystem/FileSystemEntry.h"

#include <QHash>

#include <optional>

namespace Norvane {

namespace {

// Every listed extension is ASCII and at most eight letters: packed lower-cased into one
// number, a lookup needs no text of its own (a listing classifies every file it shows).
constexpr int MaxPackedLength = 8;

// Gives none for text that cannot be a key, which callers take as "not listed".
std::optional<quint64> Pack(QStringView extension)
{
    if (extension.isEmpty() || extension.size() > MaxPackedLength)
        return std::nullopt;
    quint64 key = 0;
    for (const QChar c : extension) {
        char16_t u = c.unicode();
        // A zero unit would add nothing to the key, so "\0a" and "a" would collide.
        if (u == 0 || u >= 0x80)
            return std::nullopt;
        if (u >= u'A' && u <= u'Z')
            u += 32;
        // One byte per character, first one highest: "7Z" becomes 0x37, then 0x377A. Eight
        // characters just fill the 64 bits.
        key = (key << 8) | u;
    }
    return key;
}

const QHash<quint64, FileColorClass>& Table()
{
    static const QHash<quint64, FileColorClass> table = [] {
        QHash<quint64, FileColorClass> result;
        // The first set listing an extension wins ("sh" is Executable).
        const std::pair<FileColorClass, const char*> order[] = {
            { FileColorClass::Archive, "zip rar 7z tar gz bz2 xz tgz zst lz cab iso" },
            { FileColorClass::Image, "png jpg jpeg gif bmp webp svg ico tiff heic avif" },
            { FileColorClass::Audio, "mp3 flac wav ogg m4a aac wma opus" },
            { FileColorClass::Video, "mp4 mkv avi mov wmv webm flv m4v" },
            { FileColorClass::Executable, "exe msi bat cmd com ps1 sh app dll so dylib" },
            { FileColorClass::Source,
                "cs c cpp h hpp js ts py rs go java rb php xml json yml yaml html css sql sh csproj ui qml" },
            { FileColorClass::Document, "txt md pdf doc docx xls xlsx ppt pptx odt ods rtf ini log csv" },
        };
        for (const auto& [cls, list] : order) {
            // Pack is dereferenced unchecked, so a new extension must be ASCII, at most eight
            // characters long and separated by exactly one space.
            for (const QString& ext : QString::fromLatin1(list).split(QLatin1Char(' ')))
                if (!result.contains(*Pack(ext)))
                    result.insert(*Pack(ext), cls);
        }
        return result;
    }();
    return table;
}

FileColorClass ClassifyView(QStringView extension)
{
    const std::optional<quint64> key = Pack(extension);
    return key ? Table().value(*key, FileColorClass::Default) : FileColorClass::Default;
}

} // namespace

std::shared_ptr<DefaultFileColorClassifier> DefaultFileColorClassifier::Shared()
{
    static const auto instance = std::make_shared<DefaultFileColorClassifier>();
    return instance;
}

FileColorClass DefaultFileColorClassifier::ClassifyExtension(const QString& extension)
{
    return ClassifyView(extension);
}

FileColorClass DefaultFileColorClassifier::Classify(const FileSystemEntry& entry) const
{
    if (entry.IsDirectory)
        return FileColorClass::Folder;
    // The extension as FileSystemEntry::Extension gives it, without copying it out.
    const qsizetype dot = entry.Name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 does not start an extension, so ".png" is Default; "a.tar.gz" is looked up
    // as "gz", and "a." gives an empty extension and Default.
    return dot > 0 ? ClassifyView(QStringView(entry.Name).mid(dot + 1)) : FileColorClass::Default;
}

} // namespace Norvane
