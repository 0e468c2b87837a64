#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Search/SearchCriteria.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

class QThreadPool;

#include <functional>
#include <memory>

namespace Norvane {

class IFileSystemProvider;
struct SearchHit;

// Receives the hits of a walk in order on the walking thread; returning false stops the walk
// at once, without looking for another hit.
using SearchHitSink = std::function<bool(const SearchHit&)>;

// One prepared search: the query is compiled, the walk has not started. Each Run is a new
// walk over the same root with the same query.
class SearchSequence
{
public:
    // The walk: calls the sink per hit, returns whether the root itself could be listed.
    using Walk = std::function<bool(const SearchHitSink& sink, CancellationToken token)>;
    SearchSequence(Walk walk, QThreadPool* pool);

    // Blocking walk for code on a worker thread. Either token ends it with
    // OperationCanceledError (the one given to Search and the one given here). Returns false
    // when the root could not be listed (missing, denied), which is not the same as a root
    // without matches.
    bool Run(const SearchHitSink& sink, CancellationToken token = {}) const;
    // Runs the walk on the provider's pool; the sink is called there.
    QFuture<bool> RunAsync(SearchHitSink sink, CancellationToken token = {}) const;

private:
    Walk m_walk;
    QThreadPool* m_pool;
};

// Finds files and folders under one root of any file system by name, size, time and content.
class ISearchService
{
public:
    virtual ~ISearchService() = default;

    // A missing provider is an ArgumentError ("provider"); a pattern the regular-expression
    // engine rejects is an ArgumentError "Invalid name|content regular expression: …",
    // raised here, before any folder is listed.
    virtual SearchSequence Search(std::shared_ptr<IFileSystemProvider> provider, const VfsPath& root,
        const SearchCriteria& criteria, CancellationToken token = {}) const = 0;
};

} // namespace Norvane
