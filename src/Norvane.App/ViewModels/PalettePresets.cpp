/*
 * Supplies the built-in colour maps by preset name and brings colour text into one stored form.
 * The maps are built once, on the first call to Get, and handed out by reference, so a caller may
 * keep the reference for the life of the program.
 */
#include "Norvane.App/ViewModels/PalettePresets.h"

#include "Norvane.Core/Hashing/ChecksumFile.h"

namespace Norvane {

namespace {

using Map = QMap<FileColorClass, QString>;

// Gives every class up to Document the same colour, then overwrites Folder and Parent, so those
// two must come after the loop. A class numbered above Document would get no entry unless the
// bound is moved.
Map Uniform(const QString& folder, const QString& rest, const QString& dim)
{
    Map map;
    for (int i = 0; i <= static_cast<int>(FileColorClass::Document); ++i)
        map.insert(static_cast<FileColorClass>(i), rest);
    map.insert(FileColorClass::Folder, folder);
    map.insert(FileColorClass::Parent, dim);
    return map;
}

} // namespace

const QStringList& PalettePresets::Names()
{
    // These names are also the keys that Get compares with; rename a preset in both places, or it
    // will yield the empty map.
    static const QStringList names { QStringLiteral("Theme default"), QStringLiteral("Vivid"),
        QStringLiteral("Classic"), QStringLiteral("Monochrome") };
    return names;
}

const QMap<FileColorClass, QString>& PalettePresets::Get(const QString& name)
{
    static const Map empty;
    static const Map vivid {
        { FileColorClass::Folder, QStringLiteral("#4DA6FF") },
        { FileColorClass::Archive, QStringLiteral("#FFB020") },
        { FileColorClass::Image, QStringLiteral("#FF6EFF") },
        { FileColorClass::Audio, QStringLiteral("#2EE6D6") },
        { FileColorClass::Video, QStringLiteral("#C77DFF") },
        { FileColorClass::Executable, QStringLiteral("#4CE94F") },
        { FileColorClass::Source, QStringLiteral("#35D3FF") },
    };
    // Starts from the uniform map and replaces single entries; insert overwrites an existing key,
    // so the later colour wins.
    static const Map classic = [] {
        Map map = Uniform(QStringLiteral("#FFFFFF"), QStringLiteral("#E0E0E0"), QStringLiteral("#B0B0B0"));
        map.insert(FileColorClass::Archive, QStringLiteral("#FF66FF"));
        for (FileColorClass media : { FileColorClass::Image, FileColorClass::Audio, FileColorClass::Video })
            map.insert(media, QStringLiteral("#66E0FF"));
        map.insert(FileColorClass::Executable, QStringLiteral("#7CFC00"));
        map.insert(FileColorClass::Source, QStringLiteral("#FFFF66"));
        return map;
    }();
    static const Map monochrome
        = Uniform(QStringLiteral("#FFFFFF"), QStringLiteral("#C9CDD4"), QStringLiteral("#8A93A0"));
    if (name == QLatin1String("Vivid"))
        return vivid;
    if (name == QLatin1String("Classic"))
        return classic;
    if (name == QLatin1String("Monochrome"))
        return monochrome;
    return empty;
}

// For example " ##4da6ff " becomes "#4DA6FF", while "#fff" fails on its length. Only outer blanks
// are trimmed, so "# 4da6ff" counts seven characters and fails.
bool PalettePresets::TryNormalizeColor(const QString& text, QString& normalized)
{
    normalized.clear();
    QString digits = text.trimmed();
    while (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if ((digits.size() != 6 && digits.size() != 8) || !ChecksumFile::IsHex(digits))
        return false;
    normalized = QLatin1Char('#') + digits.toUpper();
    return true;
}

} // namespace Norvane
