#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <cstdint>
#include <utility>

namespace Norvane {

enum class ElevationResult : std::int32_t {
    // The elevated process ended with 0: every pair was copied.
    Success = 0,
    // The user dismissed the authentication prompt; nothing was copied.
    Declined = 1,
    // Anything else: not possible, nothing to copy, no start, another exit code.
    Failed = 2,
};

// One-shot copies of local files with administrator rights. A pair is (source, target) as
// local paths.
class IElevationService
{
public:
    virtual ~IElevationService() = default;
    virtual bool IsSupported() const = 0;
    virtual QFuture<ElevationResult> CopyAsync(const QString& sourceOsPath, const QString& targetOsPath) = 0;
    virtual QFuture<ElevationResult> CopyAsync(const QList<std::pair<QString, QString>>& pairs) = 0;
};

} // namespace Norvane
