#pragma once

#include "Norvane.App/Input/KeyBinding.h"
#include "Norvane.App/Input/KeyResolution.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Norvane {

// The ordered key bindings. Order matters: the first binding of a chord wins, and a
// one-step binding hides every longer chord that starts with it.
class Keymap
{
public:
    explicit Keymap(QList<KeyBinding> bindings);

    const QList<KeyBinding>& Bindings() const { return m_bindings; }

    // The pending strokes: (action id, Match) for the first binding of exactly these strokes,
    // (none, Prefix) when a longer binding starts with them, else (none, None).
    std::pair<std::optional<QString>, KeyResolution> Resolve(const QList<Hotkey>& pending) const;

    // The chord text of the action's first binding, shown in menus and the palette.
    std::optional<QString> GetPrimaryGesture(const QString& actionId) const;

private:
    QList<KeyBinding> m_bindings;
};

} // namespace Norvane
