#pragma once

#include "Norvane.Core/Config/MacroConfig.h"
#include "Norvane.Core/Event.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Norvane {

// Records the ids of the actions that run, and keeps named macros in the settings.
// UI thread only.
class IMacroService
{
public:
    virtual ~IMacroService() = default;

    virtual bool IsRecording() const = 0;
    // Raised after recording starts or stops, on the calling thread.
    virtual Event<>& RecordingChanged() = 0;
    // The ids recorded since the last start.
    virtual QStringList RecordedSteps() const = 0;

    // Clears the recorded ids and starts recording.
    virtual void StartRecording() = 0;
    // Stops recording and returns a copy of the recorded ids.
    virtual QStringList StopRecording() = 0;
    // While recording: appends the id, except an empty one and the macro actions' own ids.
    virtual void RecordAction(const QString& actionId) = 0;

    // Replaces every macro of exactly this name by one with these steps and saves. A blank
    // name fails with ArgumentError naming "name"; no steps store nothing.
    virtual void Save(const QString& name, const QStringList& steps) = 0;
    // Removes every macro of exactly this name; saves only when one was removed.
    virtual void Delete(const QString& name) = 0;
    virtual std::optional<MacroConfig> Find(const QString& name) const = 0;
    virtual const QList<MacroConfig>& Macros() const = 0;
};

} // namespace Norvane
