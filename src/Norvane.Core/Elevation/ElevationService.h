#pragma once

#include "Norvane.Core/Platform/IElevationService.h"

#include <memory>

namespace Norvane {

namespace Platform {
class IElevatedLauncher;
}

// One-shot copies with administrator rights: starts the own executable elevated in its
// copy mode and waits for it. A dismissed prompt is Declined; any other failure Failed.
class ElevationService final : public IElevationService
{
public:
    ElevationService();
    explicit ElevationService(std::shared_ptr<Platform::IElevatedLauncher> launcher);
    bool IsSupported() const override;
    QFuture<ElevationResult> CopyAsync(const QString& sourceOsPath, const QString& targetOsPath) override;
    QFuture<ElevationResult> CopyAsync(const QList<std::pair<QString, QString>>& pairs) override;
    ElevationResult Copy(const QList<std::pair<QString, QString>>& pairs);

private:
    std::shared_ptr<Platform::IElevatedLauncher> m_launcher;
};

} // namespace Norvane
