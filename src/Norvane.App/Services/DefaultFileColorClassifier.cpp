#include "Norvane.App/Services/DefaultFileColorClassifier.h"

#include "Norvane.Core/FileSystem/FileSystemEntry.h"

#include <QHash>

namespace Norvane {

namespace {

const QHash<QString, FileColorClass>& Table()
{
    static const QHash<QString, FileColorClass> table = [] {
        QHash<QString, FileColorClass> result;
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
            for (const QString& ext : QString::fromLatin1(list).split(QLatin1Char(' ')))
                if (!result.contains(ext))
                    result.insert(ext, cls);
        }
        return result;
    }();
    return table;
}

} // namespace

std::shared_ptr<DefaultFileColorClassifier> DefaultFileColorClassifier::Shared()
{
    static const auto instance = std::make_shared<DefaultFileColorClassifier>();
    return instance;
}

FileColorClass DefaultFileColorClassifier::ClassifyExtension(const QString& extension)
{
    if (extension.isEmpty())
        return FileColorClass::Default;
    // The sets are ASCII: lower-casing ASCII letters is the whole case rule they need.
    QString lower = extension;
    for (QChar& c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return Table().value(lower, FileColorClass::Default);
}

FileColorClass DefaultFileColorClassifier::Classify(const FileSystemEntry& entry) const
{
    if (entry.IsDirectory)
        return FileColorClass::Folder;
    return ClassifyExtension(entry.Extension());
}

} // namespace Norvane
