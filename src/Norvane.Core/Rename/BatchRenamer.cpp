#include "Norvane.Core/Rename/BatchRenamer.h"

#include "Norvane.Core/Compare/NameSet.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/SafeNames.h"

#include <QLoggingCategory>
#include <QUuid>

#include <exception>
#include <unordered_map>

namespace Norvane {

namespace {

Q_LOGGING_CATEGORY(lcRename, "norvane.rename")

struct Parked
{
    VfsPath Temporary;
    VfsPath Parent;
    QString NewName;
    QString PreviousName;
    bool Settled = false; // at its final name or put back (or left at its temporary name)
    bool Fails = false; // planned to go back: its final name is taken
};

// Puts a parked item back under its previous name. A put-back that fails leaves the item at
// its temporary name: that name goes into the undo log (so undo can bring it back) and is
// reported. Never throws: this runs while another error may already be on its way out.
void PutBack(IFileSystemProvider& provider, Parked& item, QList<RenamePair>& renamed, QList<VfsPath>& stranded)
{
    item.Settled = true;
    try {
        if (BatchRenamer::TryRename(provider, item.Temporary, item.Parent.AppendName(item.PreviousName)))
            return;
        qCWarning(lcRename) << "could not put back" << item.Temporary.ToString();
    } catch (const NorvaneError& error) {
        qCWarning(lcRename) << "could not put back" << item.Temporary.ToString() << error.Message();
    }
    renamed.append(RenamePair { item.Temporary, item.PreviousName });
    stranded.append(item.Temporary);
}

bool Exists(IFileSystemProvider& provider, const VfsPath& path, bool& failed)
{
    try {
        return provider.Exists(path, {});
    } catch (const ItemError&) {
    }
    failed = true;
    return false;
}

// Decides before the second phase which parked items cannot reach their final names, so that
// no item is moved onto a name that another one has to go back to: a final name held by
// something outside the batch fails its item, and so, in a chain (1 to 2, 2 to 3 with 3
// taken), does every item whose final name is the previous name of one that fails. Returns
// the order for the rest: an item before any item that takes its previous name, so that a
// step failing later still finds its own name free.
QList<qsizetype> Plan(IFileSystemProvider& provider, QList<Parked>& parked)
{
    const NameComparer comparer = provider.GetNameComparer();
    // Names by folder under the provider's comparer: previous names (to their item) and the
    // final names already planned.
    std::unordered_map<VfsPath, NameMap<qsizetype>> previous;
    std::unordered_map<VfsPath, NameSet> planned;
    for (qsizetype i = 0; i < parked.size(); ++i)
        previous.try_emplace(parked[i].Parent, MakeNameMap<qsizetype>(comparer))
            .first->second.try_emplace(parked[i].PreviousName, i);
    for (Parked& item : parked) {
        bool failed = false;
        // The whole batch is at temporary names now, so anything at the target is a file
        // outside the batch; two items given one name: the first gets it.
        item.Fails = Exists(provider, item.Parent.AppendName(item.NewName), failed) || failed
            || !planned.try_emplace(item.Parent, MakeNameSet(comparer)).first->second.insert(item.NewName).second;
    }
    // The item whose previous name each item takes, if any.
    QList<qsizetype> takesFrom(parked.size(), -1);
    for (qsizetype i = 0; i < parked.size(); ++i) {
        const NameMap<qsizetype>& names = previous.at(parked[i].Parent);
        if (const auto found = names.find(parked[i].NewName); found != names.end())
            takesFrom[i] = found->second;
    }
    // A failing item goes back to its previous name, so the item that would take that name
    // fails too, and so on down the chain.
    QList<qsizetype> takenBy(parked.size(), -1);
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < parked.size(); ++i) {
        if (takesFrom[i] >= 0 && !parked[i].Fails)
            takenBy[takesFrom[i]] = i;
        if (parked[i].Fails)
            pending.append(i);
    }
    while (!pending.isEmpty()) {
        const qsizetype taker = takenBy[pending.takeLast()];
        if (taker >= 0 && !parked[taker].Fails) {
            parked[taker].Fails = true;
            pending.append(taker);
        }
    }
    QList<qsizetype> order;
    QList<bool> placed(parked.size(), false);
    for (qsizetype i = 0; i < parked.size(); ++i) {
        QList<qsizetype> chain;
        for (qsizetype k = i; k >= 0 && !placed[k] && !parked[k].Fails; k = takesFrom[k]) {
            placed[k] = true;
            chain.append(k);
        }
        for (auto it = chain.crbegin(); it != chain.crend(); ++it)
            order.append(*it);
    }
    return order;
}

} // namespace

bool BatchRenamer::TryRename(IFileSystemProvider& provider, const VfsPath& from, const VfsPath& to)
{
    try {
        provider.Rename(from, to, {});
        return true;
    } catch (const ItemError&) {
    }
    return false;
}

QList<VfsPath> BatchRenamer::Run(
    IFileSystemProvider& provider, const QList<RenamePair>& pairs, QList<RenamePair>& renamed, CancellationToken token)
{
    QList<Parked> parked;
    QList<VfsPath> stranded;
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
        const QList<qsizetype> order = Plan(provider, parked);
        for (Parked& item : parked) {
            if (item.Fails)
                PutBack(provider, item, renamed, stranded);
        }
        for (const qsizetype index : order) {
            Parked& item = parked[index];
            const VfsPath target = item.Parent.AppendName(item.NewName);
            bool failed = false;
            if (!Exists(provider, target, failed) && !failed && TryRename(provider, item.Temporary, target)) {
                item.Settled = true;
                renamed.append(RenamePair { target, item.PreviousName });
            } else {
                PutBack(provider, item, renamed, stranded);
            }
        }
    } catch (...) {
        for (Parked& item : parked) {
            if (!item.Settled)
                PutBack(provider, item, renamed, stranded);
        }
        throw;
    }
    return stranded;
}

} // namespace Norvane
