#pragma once

#include "Norvane.Core/Search/ISearchService.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Norvane {

// The stateless search engine shared by every find-files window.
//
// The walk keeps a stack of folders: the hits of one folder come in listing order before
// anything below it, and subfolders are searched last-listed first, each to full depth.
// Folder links may be hits but are never entered. Content is read from the first 1 MiB of
// each file; runs of files, from one folder or several, are read and scanned ahead on the
// pool while the walk lists on, and hits still leave in walk order.
class SearchEngine : public ISearchService
{
public:
    static constexpr qint64 MaxContentBytes = 1048576;
    static constexpr int PreviewLength = 200;

    SearchSequence Search(std::shared_ptr<IFileSystemProvider> provider, const VfsPath& root,
        const SearchCriteria& criteria, CancellationToken token = {}) const override;

    // The masks of a mask text; empty means every name.
    static QStringList SplitMasks(const std::optional<QString>& maskText);
    // The trimmed line around index, at most 200 characters plus "…".
    static QString ExtractLine(QStringView text, qsizetype index);
};

} // namespace Norvane
