#include "Norvane.Core/Elevation/ElevationService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"
#include "Norvane.Core/Threading.h"

#include <QThreadPool>

namespace Norvane {

ElevationService::ElevationService()
    : ElevationService(std::make_shared<Platform::CommandElevatedLauncher>())
{
}

ElevationService::ElevationService(std::shared_ptr<Platform::IElevatedLauncher> launcher)
    : m_launcher(std::move(launcher))
{
}

bool ElevationService::IsSupported() const
{
    return m_launcher && m_launcher->IsSupported();
}

QFuture<ElevationResult> ElevationService::CopyAsync(const QString& sourceOsPath, const QString& targetOsPath)
{
    if (sourceOsPath.isEmpty())
        return FailedFuture<ElevationResult>(std::make_exception_ptr(ArgumentError(QStringLiteral("sourceOsPath"))));
    if (targetOsPath.isEmpty())
        return FailedFuture<ElevationResult>(std::make_exception_ptr(ArgumentError(QStringLiteral("targetOsPath"))));
    return CopyAsync(QList<std::pair<QString, QString>> { { sourceOsPath, targetOsPath } });
}

QFuture<ElevationResult> ElevationService::CopyAsync(const QList<std::pair<QString, QString>>& pairs)
{
    // The launcher outlives the wait even when the service is released first.
    auto launcher = m_launcher;
    return RunAsync(
        ThreadPools::Processes(), [self = ElevationService(launcher), pairs]() mutable { return self.Copy(pairs); });
}

ElevationResult ElevationService::Copy(const QList<std::pair<QString, QString>>& pairs)
{
    if (!IsSupported() || pairs.isEmpty())
        return ElevationResult::Failed;
    QStringList arguments { QStringLiteral("--elevated-copy") };
    for (const auto& [source, target] : pairs)
        arguments << source << target;
    std::unique_ptr<Platform::ElevatedProcess> process;
    try {
        process = m_launcher->Start(arguments, {});
    } catch (const IoError&) {
        return ElevationResult::Failed;
    } catch (const NotSupportedError&) {
        return ElevationResult::Failed;
    }
    if (!process)
        return ElevationResult::Failed;
    const int code = process->WaitForExit();
    if (code == 0)
        return ElevationResult::Success;
    return m_launcher->IsDeclined(code) ? ElevationResult::Declined : ElevationResult::Failed;
}

} // namespace Norvane
