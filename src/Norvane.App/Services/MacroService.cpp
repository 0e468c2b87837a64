#include "Norvane.App/Services/MacroService.h"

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
    m_recordingChanged.Raise();
}

QStringList MacroService::StopRecording()
{
    m_isRecording = false;
    m_recordingChanged.Raise();
    return m_recorded;
}

void MacroService::RecordAction(const QString& actionId)
{
    if (m_isRecording && !actionId.isEmpty() && !IsNeverRecorded(actionId))
        m_recorded.append(actionId);
}

void MacroService::Save(const QString& name, const QStringList& steps)
{
    if (name.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("name"), QStringLiteral("A macro needs a name."));
    if (steps.isEmpty())
        return;
    RemoveNamed(name);
    MacroConfig macro;
    macro.Name = name;
    macro.Steps = steps;
    m_config->Current().Macros().append(std::move(macro));
    m_config->Store().Save(m_config->Current());
}

void MacroService::Delete(const QString& name)
{
    if (RemoveNamed(name) > 0)
        m_config->Store().Save(m_config->Current());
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

qsizetype MacroService::RemoveNamed(const QString& name)
{
    return m_config->Current().Macros().removeIf([&](const MacroConfig& macro) { return macro.Name == name; });
}

} // namespace Norvane
