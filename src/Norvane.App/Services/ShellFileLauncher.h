#pragma once

#include "Norvane.App/Services/IFileLauncher.h"

#include <memory>

namespace Norvane {

class IOpenWithChooser;
class IVfsRegistry;

// Opens a file with the program the desktop associates with it (xdg-open). A file that is
// not on the local disk (remote, in an archive, elevated) is first copied into a private
// folder: a fresh 0700 folder per launch, the copy 0600 without execute bit, so a program
// that came from a server is only ever opened by the handler of its type, never run.
class ShellFileLauncher final : public IFileLauncher
{
public:
    explicit ShellFileLauncher(
        std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<IOpenWithChooser> chooser = nullptr);

    QFuture<void> LaunchAsync(const VfsPath& file, CancellationToken token) override;

    // The private copy's local path; blocking.
    QString CopyToTemp(const VfsPath& file, CancellationToken token) const;
    // The folder that holds the per-launch copy folders.
    static QString CopiesFolder();
    // Whether the desktop names a default program for the file's (or folder's) type. An
    // unknown answer (no xdg-mime) counts as yes, so xdg-open itself decides. Blocks.
    static bool HasAssociation(const QString& path);
    // Removes copy folders older than a day; run once at start. Failures are ignored.
    static void RemoveStaleCopies();

private:
    void Launch(const VfsPath& file, CancellationToken token) const;
    void StartShell(const QString& path, const QString& workingFolder) const;
    void StartOpenWith(const QString& path) const;

    std::shared_ptr<IVfsRegistry> m_registry;
    std::shared_ptr<IOpenWithChooser> m_chooser;
};

} // namespace Norvane
