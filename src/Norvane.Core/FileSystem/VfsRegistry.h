#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/NameComparer.h"

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

namespace Norvane {

// The provider of each scheme, fixed at construction. The map is never changed afterwards,
// so it is read from any thread without a lock.
class VfsRegistry final : public IVfsRegistry
{
public:
    // Fails with ArgumentError ("providers") for a null provider or two providers whose
    // schemes are equal ignoring case.
    explicit VfsRegistry(std::vector<std::shared_ptr<IFileSystemProvider>> providers);

    // Fails with NotSupportedError when no provider serves the path's scheme.
    std::shared_ptr<IFileSystemProvider> GetProvider(const VfsPath& path) const override;
    // Completes before it returns: a ready future, or a failed one with the error above.
    QFuture<std::shared_ptr<IFileSystemProvider>> GetProviderAsync(const VfsPath& path) const override;
    EnterResult TryEnter(const VfsPath& path, bool isDirectory) const override;

private:
    struct SchemeHash
    {
        size_t operator()(const QString& scheme) const { return HashOrdinalIgnoreCase(scheme); }
    };
    struct SchemeEqual
    {
        bool operator()(const QString& a, const QString& b) const { return EqualsOrdinalIgnoreCase(a, b); }
    };

    std::shared_ptr<IFileSystemProvider> Find(const QString& scheme) const;

    std::unordered_map<QString, std::shared_ptr<IFileSystemProvider>, SchemeHash, SchemeEqual> m_providers;
};

} // namespace Norvane
