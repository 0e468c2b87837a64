/*
 * Picks one of three copy jobs from the first argument and turns the outcome into an exit code.
 * The two flagged jobs belong together: copy-in stores the protected file's identity as text, and
 * write-back parses such text and passes it on with the copy.
 */
#include "Norvane.Core/Elevation/ElevatedCopyMode.h"

#include "Norvane.Core/Elevation/ElevatedWorker.h"
#include "Norvane.Core/Elevation/ProtectedFileCopy.h"
#include "Norvane.Core/Elevation/RootFileOps.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"

#include <cstdio>

#include <fcntl.h>

namespace Norvane {

namespace {

void RequireAbsolute(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!path.startsWith(QLatin1Char('/')))
            throw ArgumentError(QStringLiteral("paths"), QStringLiteral("Only absolute paths are copied."));
    }
}

// The record is the user's own empty file; it is filled, never made or reached by a link.
void WriteRecord(const QString& record, const ProtectedFileIdentity& identity)
{
    const RootFileOps::WalkedParent at = RootFileOps::WalkParent(record);
    UniqueFd fd(::openat(at.Folder.Get(), at.Name.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid())
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(record));
    Platform::WriteAll(fd.Get(), IdentityToText(identity).toUtf8() + '\n', record);
    // Release gives up ownership first, so the descriptor is not closed a second time when fd goes
    // out of scope.
    Platform::CloseOrThrow(fd.Release(), record);
}

int ReportCopyFailure(const NorvaneError& error)
{
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}

} // namespace

int RunElevatedCopy(const QStringList& paths)
{
    if (!paths.isEmpty() && (paths[0] == QLatin1String(CopyInFlag) || paths[0] == QLatin1String(WriteBackFlag))) {
        if (paths.size() != 4) {
            std::fprintf(stderr, "%s needs exactly three arguments.\n", qPrintable(paths[0]));
            return 2;
        }
        try {
            if (paths[0] == QLatin1String(CopyInFlag)) {
                RequireAbsolute(paths.mid(1));
                // The copy is an argument of WriteRecord and so runs first: when it throws, the
                // record has not been opened or truncated.
                WriteRecord(paths[3], CopyProtectedIn(paths[1], paths[2]));
                return 0;
            }
            // Only the copy and the protected file are checked here; paths[3] is identity text,
            // not a path.
            RequireAbsolute(paths.mid(1, 2));
            const std::optional<ProtectedFileIdentity> identity = IdentityFromText(paths[3]);
            if (!identity) {
                std::fputs("--write-back needs the identity the copy was read with.\n", stderr);
                return 2;
            }
            // LaunchingUid prefers PKEXEC_UID, then SUDO_UID, because getuid in an elevated
            // process may not name the user who asked.
            WriteProtectedBack(paths[1], paths[2], *identity, ElevatedWorker::LaunchingUid());
            return 0;
        } catch (const NorvaneError& error) {
            return ReportCopyFailure(error);
        }
    }
    // An odd count would make paths[i + 1] below run past the end, so three paths are refused
    // before anything is copied.
    if (paths.isEmpty() || paths.size() % 2 != 0) {
        std::fputs("--elevated-copy needs source and target pairs.\n", stderr);
        return 2;
    }
    for (qsizetype i = 0; i < paths.size(); i += 2) {
        try {
            // Each pair is checked just before its own copy: with four paths and a relative third,
            // the first pair is already copied when the second is refused.
            RequireAbsolute({ paths[i], paths[i + 1] });
            CopyFileWalked(paths[i], paths[i + 1]);
        } catch (const NorvaneError& error) {
            return ReportCopyFailure(error);
        }
    }
    return 0;
}

} // namespace Norvane
