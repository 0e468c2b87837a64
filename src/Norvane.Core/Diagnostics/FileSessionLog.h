#pragma once

#include "Norvane.Core/Diagnostics/ISessionLog.h"

#include <mutex>

namespace Norvane {

// "<directory>/logs/session.log": lines "yyyy-MM-dd HH:mm:ss.fff [category] message" + CR LF,
// local time, invariant culture. Past 1 MiB the file moves to "session.log.1" first.
// Write swallows file-system failures (the line is lost).
class FileSessionLog final : public ISessionLog
{
public:
    // Throws ArgumentError "directory" when it is empty. Creates nothing yet.
    explicit FileSessionLog(const QString& directory);

    const QString& FilePath() const { return m_filePath; }
    void Write(const QString& category, const QString& message) override;

private:
    QString m_folder;
    QString m_filePath;
    std::mutex m_mutex;
};

} // namespace Norvane
