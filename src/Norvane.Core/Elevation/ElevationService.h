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
    QFuture<ElevatedCopyIn> CopyInAsync(const QString& protectedOsPath, const QString& copyOsPath) override;
    QFuture<ElevationResult> WriteBackAsync(
        const QString& copyOsPath, const QString& protectedOsPath, const ProtectedFileIdentity& identity) override;
    ElevationResult Copy(const QList<std::pair<QString, QString>>& pairs);
    ElevatedCopyIn CopyIn(const QString& protectedOsPath, const QString& copyOsPath);
    ElevationResult WriteBack(
        const QString& copyOsPath, const QString& protectedOsPath, const ProtectedFileIdentity& identity);

    // The path with the links of its folders resolved as this user sees them, where this
    // user can; else unchanged. Root follows no link on a path, so a folder reached through a
    // link is handed over as the folder it is.
    static QString ResolveFolders(const QString& path);

private:
    ElevationResult Run(const QStringList& arguments);

    std::shared_ptr<Platform::IElevatedLauncher> m_launcher;
};

} // namespace Norvane
