#pragma once

#include <QString>

namespace Norvane {

// The one-character pictures of the actions on toolbar buttons.
class ActionGlyphs
{
public:
    // The action's glyph (one code point, never with a variation selector), or "•" (U+2022)
    // for an id without one and for an empty id.
    static QString For(const QString& actionId);
};

} // namespace Norvane
