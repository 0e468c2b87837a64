/*
 * Builds chords from blank-separated strokes and compares them step by step. Matches rests on
 * StartsWith, and chord equality rests on Matches.
 */
#include "Norvane.App/Input/KeyChord.h"

#include "Norvane.Core/Errors.h"

#include <QStringList>

#include <algorithm>

namespace Norvane {

KeyChord::KeyChord(QList<Hotkey> steps)
    : m_steps(std::move(steps))
{
    // Tests the member because the parameter has been moved from by now.
    if (m_steps.isEmpty())
        throw ArgumentError(QStringLiteral("steps"), QStringLiteral("A chord needs at least one step."));
}

KeyChord KeyChord::Parse(const QString& text)
{
    if (text.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("A key chord must not be blank."));
    QList<Hotkey> steps;
    // Blanks separate strokes, so none may stand inside one: "Ctrl + K" fails at "Ctrl", a stroke
    // without a key.
    for (const QString& raw : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        if (!piece.isEmpty())
            steps.append(Hotkey::Parse(piece));
    }
    return KeyChord(std::move(steps));
}

QString KeyChord::ToString() const
{
    QStringList texts;
    texts.reserve(m_steps.size());
    for (const Hotkey& step : m_steps)
        texts.append(step.ToString());
    return texts.join(QLatin1Char(' '));
}

bool KeyChord::StartsWith(const QList<Hotkey>& prefix) const
{
    // Needed because std::equal takes its length from the prefix and would read past a shorter
    // chord's end.
    if (prefix.size() > m_steps.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), m_steps.begin());
}

bool KeyChord::Matches(const QList<Hotkey>& sequence) const
{
    return sequence.size() == m_steps.size() && StartsWith(sequence);
}

} // namespace Norvane
