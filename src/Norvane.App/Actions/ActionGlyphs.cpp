/*
 * Maps action ids to toolbar pictures through a constant table that is searched from the top on
 * each call. The table is keyed by id, not by picture, so several actions may share a code point,
 * as tools.synchronize and panel.refresh do. An id that is not in the table falls back to NoGlyph,
 * so a caller gets a drawable string for any input.
 */
#include "Norvane.App/Actions/ActionGlyphs.h"

#include <array>

namespace Norvane {

namespace {

struct Glyph
{
    // Must match the id given to the action in DefaultActions exactly, including case. A misspelt
    // id causes no error; the button just shows the fallback.
    const char* ActionId;
    char32_t CodePoint;
};

// Code points as escapes, so that no editor slips a variation selector (U+FE0F) in.
constexpr std::array Glyphs {
    Glyph { "file.copy", U'\U0001F4CB' },
    Glyph { "file.move", U'\U000027A1' },
    Glyph { "file.makeDirectory", U'\U0001F4C1' },
    Glyph { "file.createFile", U'\U0001F4C4' },
    Glyph { "file.rename", U'\U0001F524' },
    Glyph { "file.delete", U'\U0001F5D1' },
    Glyph { "file.deletePermanently", U'\U0000274C' },
    Glyph { "file.wipe", U'\U0001F9F9' },
    Glyph { "file.view", U'\U0001F4D6' },
    Glyph { "file.edit", U'\U0000270F' },
    Glyph { "file.filterLines", U'\U0001F9FE' },
    Glyph { "file.properties", U'\U00002139' },
    Glyph { "file.editComment", U'\U0001F4AC' },
    Glyph { "search.files", U'\U0001F50D' },
    Glyph { "file.multiRename", U'\U0001F4DD' },
    Glyph { "archive.pack", U'\U0001F5DC' },
    Glyph { "archive.unpack", U'\U0001F4E6' },
    Glyph { "tools.checksum", U'\U0001F511' },
    Glyph { "tools.split", U'\U00002702' },
    Glyph { "tools.combine", U'\U0001F517' },
    Glyph { "tools.compareDirectories", U'\U00002696' },
    Glyph { "tools.compareFiles", U'\U0001F19A' },
    Glyph { "tools.synchronize", U'\U0001F504' },
    Glyph { "panel.refresh", U'\U0001F504' },
    Glyph { "macro.record", U'\U000023FA' },
    Glyph { "macro.play", U'\U000025B6' },
    Glyph { "panel.forward", U'\U000025B6' },
    Glyph { "mark.selectByMask", U'\U00002795' },
    Glyph { "panel.newTab", U'\U00002795' },
    Glyph { "mark.unselectByMask", U'\U00002796' },
    Glyph { "mark.all", U'\U00002705' },
    Glyph { "mark.invert", U'\U0001F500' },
    Glyph { "panel.switch", U'\U0001F501' },
    Glyph { "panel.closeTab", U'\U00002716' },
    Glyph { "panel.driveLeft", U'\U0001F4BD' },
    Glyph { "panel.driveRight", U'\U0001F4BD' },
    Glyph { "panel.pinTab", U'\U0001F4CC' },
    Glyph { "panel.tabSets", U'\U0001F5C2' },
    Glyph { "net.connect", U'\U0001F310' },
    Glyph { "net.connections", U'\U0001F310' },
    Glyph { "panel.navigateUp", U'\U00002B06' },
    Glyph { "panel.back", U'\U000025C0' },
    Glyph { "panel.editPath", U'\U0001F589' },
    Glyph { "panel.toggleFilter", U'\U0001F50E' },
    Glyph { "bookmark.open", U'\U00002B50' },
    Glyph { "bookmark.addCurrent", U'\U0001F31F' },
    Glyph { "view.commandPalette", U'\U00002328' },
    Glyph { "view.toggleTheme", U'\U0001F313' },
    Glyph { "view.quickView", U'\U0001F441' },
    Glyph { "view.thumbnails", U'\U0001F5BC' },
    Glyph { "view.folderTree", U'\U0001F333' },
    Glyph { "view.customizeToolbar", U'\U0001F6E0' },
    Glyph { "view.settings", U'\U00002699' },
    Glyph { "view.sessionLog", U'\U0001F4DC' },
    Glyph { "help.about", U'\U00002753' },
};

constexpr char32_t NoGlyph = U'\U00002022';

} // namespace

QString ActionGlyphs::For(const QString& actionId)
{
    // Starting from the fallback means that an empty or unknown id needs no branch of its own
    // after the loop.
    char32_t codePoint = NoGlyph;
    for (const Glyph& glyph : Glyphs) {
        if (actionId == QLatin1String(glyph.ActionId)) {
            codePoint = glyph.CodePoint;
            break;
        }
    }
    // The length of 1 is required, since codePoint is a single value and not a zero-terminated
    // array. It counts code points, not QChars: U+1F4CB becomes the surrogate pair D83D DCCB, so
    // the string's size() is 2, while U+27A1 gives size() 1.
    return QString::fromUcs4(&codePoint, 1);
}

} // namespace Norvane
