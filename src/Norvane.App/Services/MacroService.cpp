/*
 * Keeps two separate things: a recording held in memory and the named macros held in the live
 * settings. Recording is a flag and a list of ids, and stopping it stores nothing; the caller
 * passes the returned steps to Save. Edits go through ChangeListAndSave, while Find and Macros
 * read the settings list directly.
 */
#include "Norvane.App/Services/MacroService.h"

#include "Norvane.App/Services/SettingsListEdit.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Errors.h"

namespace Norvane {

namespace {

// The macro actions themselves and the toolbar editor would only disturb a replay.
bool IsNeverRecorded(const QString& actionId)
{
    return actionId == QLatin1String("macro.record") || actionId == QLatin1String("macro.play")
        || actionId == QLatin1String("view.customizeToolbar");
}

} // namespace

MacroService::MacroService(std::shared_ptr<IConfigService> config)
    : m_config(std::move(config))
{
    if (!m_config)
        throw ArgumentError(QStringLiteral("config"));
}

void MacroService::StartRecording()
{
    m_recorded.clear();
    m_isRecording = true;
    // Raised last, so a handler already sees the new state and an empty list.
    m_recordingChanged.Raise();
}

QStringList MacroService::StopRecording()
{
    m_isRecording = false;
    m_recordingChanged.Raise();
    // The list is not cleared here, so RecordedSteps still returns it until the next start.
    return m_recorded;
}

void MacroService::RecordAction(const QString& actionId)
{
    if (m_isRecording && !actionId.isEmpty() && !IsNeverRecorded(actionId))
        m_recorded.append(actionId);
}

void MacroService::Save(const QString& name, const QStringList& steps)
{
    // Trimming serves this check only; the name is stored as given, so "a" and "a " are two
    // macros.
    if (name.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("name"), QStringLiteral("A macro needs a name."));
    if (steps.isEmpty())
        return;
    MacroConfig macro;
    macro.Name = name;
    macro.Steps = steps;
    ChangeListAndSave(*m_config, m_config->Current().Macros(), [&](QList<MacroConfig>& list) {
        // A replaced macro moves to the end of the list.
        list.removeIf([&](const MacroConfig& m) { return m.Name == name; });
        list.append(std::move(macro));
        return true;
    });
}

void MacroService::Delete(const QString& name)
{
    ChangeListAndSave(*m_config, m_config->Current().Macros(), [&](QList<MacroConfig>& list) {
        // False when nothing matched, which leaves the settings unsaved.
        return list.removeIf([&](const MacroConfig& m) { return m.Name == name; }) > 0;
    });
}

std::optional<MacroConfig> MacroService::Find(const QString& name) const
{
    for (const MacroConfig& macro : Macros())
        if (macro.Name == name)
            return macro;
    return std::nullopt;
}

const QList<MacroConfig>& MacroService::Macros() const
{
    return m_config->Current().Macros();
}

} // namespace Norvane
