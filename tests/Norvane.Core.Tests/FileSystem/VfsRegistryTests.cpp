/*
 * Checks the registry that finds the provider for a path by its scheme and decides whether an
 * entry can be entered like a folder. Stub providers know little more than their scheme and throw
 * from every file operation, so a test fails if the registry touches a file system. The archive
 * stub also judges file names, which TryEnter relies on to turn a local archive into a "zip" path.
 * The last test builds the same registry through the service container.
 */
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IArchiveNameFilter.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace Norvane {
namespace {

// A provider that only knows its scheme; the registry never calls anything else.
class StubProvider : public IFileSystemProvider
{
public:
    explicit StubProvider(QString scheme)
        : m_scheme(std::move(scheme))
    {
    }

    QString Scheme() const override { return m_scheme; }
    ProviderCapabilities Capabilities() const override { return ProviderCapabilities::None; }
    NameComparer GetNameComparer() const override { return NameComparer::Ordinal(); }
    QList<FileSystemEntry> Enumerate(const VfsPath&, CancellationToken) override { throw Unexpected(); }
    bool Exists(const VfsPath&, CancellationToken) override { throw Unexpected(); }
    std::optional<FileSystemEntry> GetEntry(const VfsPath&, CancellationToken) override { throw Unexpected(); }
    std::unique_ptr<ReadStream> OpenRead(const VfsPath&, CancellationToken) override { throw Unexpected(); }
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath&, bool, CancellationToken) override { throw Unexpected(); }
    void CreateDirectory(const VfsPath&, CancellationToken) override { throw Unexpected(); }
    void Delete(const VfsPath&, bool, CancellationToken) override { throw Unexpected(); }
    void Rename(const VfsPath&, const VfsPath&, CancellationToken) override { throw Unexpected(); }

private:
    // Returns the error for the caller to throw, because a throw expression lets the overrides
    // with a result end without a return statement.
    static InvalidOperationError Unexpected()
    {
        return InvalidOperationError(QStringLiteral("not expected in this test"));
    }
    QString m_scheme;
};

// Stands in for the archive provider: the same extension rule, nothing else.
class StubArchiveProvider : public StubProvider, public IArchiveNameFilter
{
public:
    StubArchiveProvider()
        : StubProvider(QStringLiteral("zip"))
    {
    }

    // Looks only at the part after the last dot, so "b.tar.gz" is judged by "gz". A position of 0
    // or less covers names with no dot and names like ".zip" whose only dot leads; a dot at the
    // very end leaves no extension either.
    bool CanOpen(const QString& fileName) const override
    {
        static const QStringList extensions { "zip", "jar", "tar", "gz", "tgz", "bz2", "tbz2", "7z", "rar", "xz" };
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || dot == fileName.size() - 1)
            return false;
        return extensions.contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
    }
};

// Returned as the interface type, so a test can keep the pointer and compare it with what the
// registry hands back.
std::shared_ptr<IFileSystemProvider> Stub(const char* scheme)
{
    return std::make_shared<StubProvider>(QString::fromLatin1(scheme));
}

// Has providers for "sftp" and "find" as well, so when TryEnter refuses an archive there, a
// missing provider cannot be the reason.
VfsRegistry StandardRegistry()
{
    return VfsRegistry({ Stub("file"), std::make_shared<StubArchiveProvider>(), Stub("sftp"), Stub("find") });
}

// An exception stored in the future is rethrown here, so callers can catch it as if the call had
// been direct.
template <typename T> T Await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

} // namespace

// Case is ignored on both sides: the provider registered as "SFTP" answers for "sftp", and "FILE"
// finds the one registered as "file". The comparisons are of pointers, so the very object that was
// registered must come back.
TEST(VfsRegistryTests, FindsProvidersIgnoringSchemeCase)
{
    auto file = Stub("file");
    auto sftp = Stub("SFTP");
    const VfsRegistry registry({ file, sftp });

    EXPECT_EQ(registry.GetProvider(VfsPath("file", "/home")), file);
    EXPECT_EQ(registry.GetProvider(VfsPath("FILE", "/home")), file);
    EXPECT_EQ(registry.GetProvider(VfsPath("sftp", "/", std::nullopt, QStringLiteral("c1"))), sftp);

    auto future = registry.GetProviderAsync(VfsPath("File", "/"));
    // The future is finished on return, so waiting for it cannot block.
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(Await(future), file);
}

TEST(VfsRegistryTests, UnknownSchemeFailsWithSchemeQuotedAsWritten)
{
    const VfsRegistry registry = StandardRegistry();

    // Stands outside the try block because the call itself must not throw: the failure travels in
    // the future and appears when the result is taken.
    auto future = registry.GetProviderAsync(VfsPath("WebDav", "/x"));
    EXPECT_TRUE(future.isFinished());
    try {
        Await(future);
        FAIL() << "expected NotSupportedError";
    } catch (const NotSupportedError& e) {
        // The lookup ignores case, but the message keeps the spelling of the path.
        EXPECT_EQ(e.Message(), QStringLiteral("No file-system provider is registered for scheme 'WebDav'."));
    }
    EXPECT_THROW(registry.GetProvider(VfsPath("net", "/")), NotSupportedError);
    // An empty registry can be built; it fails only when asked for a provider.
    EXPECT_THROW(VfsRegistry({}).GetProvider(VfsPath("file", "/")), NotSupportedError);
}

TEST(VfsRegistryTests, RefusesDuplicateSchemesAndMissingProviders)
{
    // Duplicates are found whatever their case and also when they are not neighbours. A null
    // provider is refused under the same parameter name.
    const std::vector<std::vector<std::shared_ptr<IFileSystemProvider>>> invalid {
        { Stub("zip"), Stub("ZIP") },
        { Stub("file"), Stub("ftp"), Stub("file") },
        { Stub("file"), nullptr },
    };
    for (const auto& providers : invalid) {
        try {
            VfsRegistry registry(providers);
            FAIL() << "expected ArgumentError for " << providers.size() << " providers";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.ParamName(), QStringLiteral("providers"));
        }
    }
}

// A folder is entered as itself, whatever its name or scheme. A file is entered only if its scheme
// is exactly "file" and the archive provider accepts the name; the target is then "/" in a "zip"
// path with the file as its container. Anything else gives an empty result, not an error.
TEST(VfsRegistryTests, TryEnterOpensFoldersAndLocalArchivesOnly)
{
    const VfsRegistry registry = StandardRegistry();
    const VfsPath archiveFile = VfsPath::FromLocal("/a/b.ZIP");

    struct Case
    {
        VfsPath Path;
        bool IsDirectory;
        EnterResult Expected;
    };
    // A directory with an archive's name stays a plain folder and is not wrapped in a "zip" path.
    const VfsPath folder = VfsPath::FromLocal("/a/x.zip");
    const VfsPath remoteFolder("sftp", "/srv/y", std::nullopt, QStringLiteral("c1"));
    const std::vector<Case> cases {
        { folder, true, { true, folder } },
        { remoteFolder, true, { true, remoteFolder } },
        { archiveFile, false, { true, VfsPath("zip", "/", archiveFile) } },
        { VfsPath::FromLocal("/a/b.tar.gz"), false, { true, VfsPath("zip", "/", VfsPath::FromLocal("/a/b.tar.gz")) } },
        { VfsPath::FromLocal("/a/b.txt"), false, {} },
        { VfsPath::FromLocal("/a/.zip"), false, {} },
        { VfsPath::FromLocal("/a/zip"), false, {} },
        { VfsPath::FromLocal("/a/b.zip."), false, {} },
        { VfsPath::FromLocal("/"), false, {} },
        // The scheme test is exact: only the local disk hosts archives that can be entered.
        { VfsPath("FILE", "/a/b.zip"), false, {} },
        { VfsPath("sftp", "/a/b.zip", std::nullopt, QStringLiteral("c1")), false, {} },
        { VfsPath("find", "/a/b.zip"), false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.ToString().toStdString());
        EXPECT_EQ(registry.TryEnter(c.Path, c.IsDirectory), c.Expected);
    }

    // The target has no authority, and its parent is the folder holding the archive, so going up
    // from the archive's root returns to where the user entered it.
    const EnterResult entered = registry.TryEnter(archiveFile, false);
    ASSERT_TRUE(entered.Target);
    EXPECT_FALSE(entered.Target->Authority());
    EXPECT_EQ(entered.Target->Parent(), VfsPath::FromLocal("/a"));
}

// Both the scheme and the ability to judge names are needed: without either, the file stays closed
// although its extension fits.
TEST(VfsRegistryTests, TryEnterNeverMakesArchivePathsWithoutAnArchiveProvider)
{
    const VfsPath archiveFile = VfsPath::FromLocal("/a/b.zip");
    EXPECT_EQ(VfsRegistry({ Stub("file") }).TryEnter(archiveFile, false), EnterResult {});
    // A "zip" provider that cannot judge names is not asked to open anything.
    EXPECT_EQ(VfsRegistry({ Stub("file"), Stub("zip") }).TryEnter(archiveFile, false), EnterResult {});
    // Folders need no archive provider, so they can still be entered.
    EXPECT_EQ(VfsRegistry({ Stub("file") }).TryEnter(archiveFile, true), (EnterResult { true, archiveFile }));
}

// One provider is registered as a finished object and the other through a factory, and the
// registry must receive both in its list.
TEST(VfsRegistryTests, BuiltByTheContainerFromEveryRegisteredProvider)
{
    ServiceCollection services;
    services.AddSingleton<IFileSystemProvider>(Stub("file"));
    services.AddSingleton<IFileSystemProvider>([](ServiceProvider&) -> std::shared_ptr<IFileSystemProvider> {
        return std::make_shared<StubArchiveProvider>();
    });
    services.AddSingleton<IVfsRegistry, VfsRegistry, All<IFileSystemProvider>>();
    const auto registry = services.BuildServiceProvider()->GetRequiredService<IVfsRegistry>();

    EXPECT_EQ(registry->GetProvider(VfsPath("zip", "/", VfsPath::FromLocal("/a.zip")))->Scheme(), "zip");
    // The archive provider was registered only as a file system provider, so the registry has to
    // discover for itself that it can also judge names.
    EXPECT_TRUE(registry->TryEnter(VfsPath::FromLocal("/a.zip"), false).CanEnter);
}

} // namespace Norvane
