/*
 * Indexes the providers by scheme when built and answers lookups from that map. GetProvider, its
 * future-returning form and TryEnter share Find, which reports a missing scheme as null;
 * GetProvider turns that null into an error, while TryEnter treats it as "cannot be entered".
 */
#include "Norvane.Core/FileSystem/VfsRegistry.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IArchiveNameFilter.h"
#include "Norvane.Core/Threading.h"

namespace Norvane {

VfsRegistry::VfsRegistry(std::vector<std::shared_ptr<IFileSystemProvider>> providers)
{
    for (auto& provider : providers) {
        if (!provider)
            throw ArgumentError(QStringLiteral("providers"));
        // Copied first because the error text below still needs the scheme after the pointer has
        // been handed to emplace.
        const QString scheme = provider->Scheme();
        if (!m_providers.emplace(scheme, std::move(provider)).second)
            throw ArgumentError(QStringLiteral("providers"),
                QStringLiteral("A file-system provider for scheme '%1' is already registered.").arg(scheme));
    }
}

std::shared_ptr<IFileSystemProvider> VfsRegistry::Find(const QString& scheme) const
{
    const auto it = m_providers.find(scheme);
    return it == m_providers.end() ? nullptr : it->second;
}

std::shared_ptr<IFileSystemProvider> VfsRegistry::GetProvider(const VfsPath& path) const
{
    if (auto provider = Find(path.Scheme()))
        return provider;
    throw NotSupportedError(
        QStringLiteral("No file-system provider is registered for scheme '") + path.Scheme() + QStringLiteral("'."));
}

QFuture<std::shared_ptr<IFileSystemProvider>> VfsRegistry::GetProviderAsync(const VfsPath& path) const
{
    // Capturing the path by reference relies on the lambda finishing before this call returns.
    return RunInline([this, &path] { return GetProvider(path); });
}

EnterResult VfsRegistry::TryEnter(const VfsPath& path, bool isDirectory) const
{
    if (isDirectory)
        return { true, path };
    // Only archives on the local disk are entered; the scheme test is exact on purpose, a
    // "FILE" path still reaches the local provider through Find but is not an archive host.
    if (path.Scheme() != QLatin1String("file"))
        return {};
    const auto zip = Find(QStringLiteral("zip"));
    // The cast of a null pointer is null too, so a missing zip provider and one without a name
    // filter end in the same refusal.
    const auto* filter = dynamic_cast<const IArchiveNameFilter*>(zip.get());
    const QString name = path.Name();
    if (!filter || name.isEmpty() || !filter->CanOpen(name))
        return {};
    return { true, VfsPath(QStringLiteral("zip"), QStringLiteral("/"), path) };
}

} // namespace Norvane
