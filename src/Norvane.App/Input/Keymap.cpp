/*
 * Looks up typed strokes and action ids by walking the bindings in list order, so an earlier
 * binding wins.
 */
#include "Norvane.App/Input/Keymap.h"

namespace Norvane {

Keymap::Keymap(QList<KeyBinding> bindings)
    : m_bindings(std::move(bindings))
{
}

std::pair<std::optional<QString>, KeyResolution> Keymap::Resolve(const QList<Hotkey>& pending) const
{
    // Without this, the empty list would begin every chord and be reported as Prefix.
    if (pending.isEmpty())
        return { std::nullopt, KeyResolution::None };
    // Whole matches get their own pass first, so Ctrl+K alone wins even when Ctrl+K Ctrl+C is
    // listed before it.
    for (const KeyBinding& binding : m_bindings)
        if (binding.Chord.Matches(pending))
            return { binding.ActionId, KeyResolution::Match };
    for (const KeyBinding& binding : m_bindings)
        if (binding.Chord.Steps().size() > pending.size() && binding.Chord.StartsWith(pending))
            return { std::nullopt, KeyResolution::Prefix };
    return { std::nullopt, KeyResolution::None };
}

std::optional<QString> Keymap::GetPrimaryGesture(const QString& actionId) const
{
    for (const KeyBinding& binding : m_bindings)
        if (binding.ActionId == actionId)
            return binding.Chord.ToString();
    return std::nullopt;
}

} // namespace Norvane
