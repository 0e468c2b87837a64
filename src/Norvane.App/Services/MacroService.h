#pragma once

#include "Norvane.App/Services/IMacroService.h"

#include <memory>

namespace Norvane {

class IConfigService;

// Works on the live settings' Macros list; the recorded ids live only in memory.
class MacroService final : public IMacroService
{
public:
    // A missing settings service fails with ArgumentError naming "config".
    explicit MacroService(std::shared_ptr<IConfigService> config);

    bool IsRecording() const override { return m_isRecording; }
    Event<>& RecordingChanged() override { return m_recordingChanged; }
    QStringList RecordedSteps() const override { return m_recorded; }

    void StartRecording() override;
    QStringList StopRecording() override;
    void RecordAction(const QString& actionId) override;

    void Save(const QString& name, const QStringList& steps) override;
    void Delete(const QString& name) override;
    std::optional<MacroConfig> Find(const QString& name) const override;
    const QList<MacroConfig>& Macros() const override;

private:
    std::shared_ptr<IConfigService> m_config;
    bool m_isRecording = false;
    QStringList m_recorded;
    Event<> m_recordingChanged;
};

} // namespace Norvane
