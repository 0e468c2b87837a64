#pragma once

#include "Norvane.App/Input/Keymap.h"
#include "Norvane.Core/Config/KeyBindingConfig.h"

#include <QList>

namespace Norvane {

// The program's 49 default bindings and their merge with the user's bindings.
class DefaultKeymap
{
public:
    // A new list of the defaults, in their fixed order.
    static QList<KeyBinding> CreateDefaults();

    // The user's bindings first, in stored order, then every default whose chord no user
    // binding names. A user binding with a blank action or "none" only removes its chord;
    // one with a blank gesture is ignored, and one whose gesture does not parse is skipped
    // and logged, so a single bad hand-edited binding cannot cost the user the key map.
    static Keymap Build(const QList<KeyBindingConfig>& userBindings = {});
};

} // namespace Norvane
