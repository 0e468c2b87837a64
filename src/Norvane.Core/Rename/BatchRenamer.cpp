#include "Norvane.Core/Rename/BatchRenamer.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/SafeNames.h"

#include <QLoggingCategory>
#include <QUuid>

#include <exception>

namespace Norvane {

namespace {

Q_LOGGING_CATEGORY(lcRename, "norvane.rename")

struct Parked
{
    VfsPath Temporary;
    VfsPath Parent;
    QString NewName;
    QString PreviousName;
    bool Settled = false; // at its final name or put back (or given up on)
};

// Puts a parked item back under its previous name. Failures are logged, never thrown: this
// runs while another error may already be on its way out.
void PutBack(IFileSystemProvider& provider, Parked& item)
{
    item.Settled = true;
    try {
        if (!BatchRenamer::TryRename(provider, item.Temporary, item.Parent.AppendName(item.PreviousName)))
            qCWarning(lcRename) << "could not put back" << item.Temporary.ToString();
    } catch (const NorvaneError& error) {
        qCWarning(lcRename) << "could not put back" << item.Temporary.ToString() << error.Message();
    }
}

bool Exists(IFileSystemProvider& provider, const VfsPath& path, bool& failed)
{
    try {
        return provider.Exists(path, {});
    } catch (const IoError&) {
    } catch (const AccessDeniedError&) {
    } catch (const NotSupportedError&) {
    }
    failed = true;
    return false;
}

} // namespace

bool BatchRenamer::TryRename(IFileSystemProvider& provider, const VfsPath& from, const VfsPath& to)
{
    try {
        provider.Rename(from, to, {});
        return true;
    } catch (const IoError&) {
    } catch (const AccessDeniedError&) {
    } catch (const NotSupportedError&) {
    }
    return false;
}

void BatchRenamer::Run(
    IFileSystemProvider& provider, const QList<RenamePair>& pairs, QList<RenamePair>& renamed, CancellationToken token)
{
    QList<Parked> parked;
    parked.reserve(pairs.size());
    try {
        for (const RenamePair& pair : pairs) {
            ThrowIfCancellationRequested(token);
            const std::optional<VfsPath> parent = pair.Path.Parent();
            if (!parent || !IsSafeEntryName(pair.Name))
                continue;
            const QString previous = pair.Path.Name();
            const QString temporary = previous + TemporaryMarker + QUuid::createUuid().toString(QUuid::Id128);
            const VfsPath temporaryPath = parent->AppendName(temporary);
            if (TryRename(provider, pair.Path, temporaryPath))
                parked.append(Parked { temporaryPath, *parent, pair.Name, previous });
        }
        // From here on every item is at its temporary name or settled; cancellation is not
        // honoured any more, because stopping now would leave the batch half-named.
        for (Parked& item : parked) {
            const VfsPath target = item.Parent.AppendName(item.NewName);
            bool failed = false;
            // The whole batch is at temporary names now, so anything at the target is a file
            // outside the batch.
            if (!Exists(provider, target, failed) && !failed && TryRename(provider, item.Temporary, target)) {
                item.Settled = true;
                renamed.append(RenamePair { target, item.PreviousName });
            } else {
                PutBack(provider, item);
            }
        }
    } catch (...) {
        for (Parked& item : parked) {
            if (!item.Settled)
                PutBack(provider, item);
        }
        throw;
    }
}

} // namespace Norvane
