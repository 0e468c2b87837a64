#pragma once

#include <QFont>

namespace Norvane {

// The font of the picture glyphs (toolbar, theme switch, tiles): the widget's own family for
// plain text, then the colour emoji family by name. Named, the emoji face is the next one
// tried for a glyph the first lacks; left to the desktop's fallback list, the first glyph
// waits for that list to be sorted and for the fonts ahead of it to be opened.
class GlyphFont
{
public:
    static QFont Get(const QFont& base, int pixelSize);
};

} // namespace Norvane
