#pragma once

#include "Norvane.App/Input/KeyChord.h"

#include <QString>

namespace Norvane {

// A chord bound to an action id. The id is not checked against the action registry: a
// binding to an unknown id still resolves, and the dispatcher then finds nothing to run.
struct KeyBinding
{
    KeyChord Chord;
    QString ActionId;

    bool operator==(const KeyBinding&) const = default;
};

} // namespace Norvane
