#pragma once

#include "Norvane.Core/Config/NorvaneConfig.h"

#include <QString>

#include <memory>

namespace Norvane {

// Loading and saving of the settings file.
class IConfigStore
{
public:
    virtual ~IConfigStore() = default;

    virtual QString FilePath() const = 0;

    // The settings of the file, or defaults when it is missing, unreadable or invalid; never
    // fails for such a file.
    virtual std::unique_ptr<NorvaneConfig> Load() = 0;

    // Writes the settings file whole through a temporary file. I/O and access failures
    // throw (IoError, AccessDeniedError).
    virtual void Save(const NorvaneConfig& config) = 0;

    // Writes the settings straight to `path` (an export); failures throw.
    virtual void SaveTo(const NorvaneConfig& config, const QString& path) = 0;

    // The settings in the file at `path`, or nullptr when it is missing, unreadable, invalid,
    // holds only null, is not a regular file or is too large. The file is never changed, and
    // a FIFO or device in its place never blocks the read. May run on any thread.
    virtual std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString& path) = 0;
};

} // namespace Norvane
