#pragma once

#include "Norvane.App/Input/Hotkey.h"

#include <QList>
#include <QString>

namespace Norvane {

// A sequence of one or more key strokes, such as Ctrl+K followed by Ctrl+C.
class KeyChord
{
public:
    // An empty list fails with ArgumentError "A chord needs at least one step." naming "steps".
    explicit KeyChord(QList<Hotkey> steps);

    const QList<Hotkey>& Steps() const { return m_steps; }

    // Strokes separated by blanks ("Ctrl+K Ctrl+C"); runs of blanks count as one. A blank
    // text fails with ArgumentError naming "text"; each stroke parses as Hotkey::Parse.
    static KeyChord Parse(const QString& text);

    // The strokes' texts joined by one blank; Parse reads it back.
    QString ToString() const;

    // True for an empty prefix; false when the prefix is longer than the chord.
    bool StartsWith(const QList<Hotkey>& prefix) const;
    // Exactly these strokes.
    bool Matches(const QList<Hotkey>& sequence) const;

    bool operator==(const KeyChord& other) const { return Matches(other.m_steps); }

private:
    QList<Hotkey> m_steps;
};

inline size_t qHash(const KeyChord& chord, size_t seed = 0) noexcept
{
    return qHashRange(chord.Steps().begin(), chord.Steps().end(), seed);
}

} // namespace Norvane
