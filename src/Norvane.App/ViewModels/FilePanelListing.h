#pragma once

// The panel's own records of one navigation and of one folder listing, shared by the files
// that make up the panel model. Not for use outside it.
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <QPromise>

namespace Norvane {

// One navigation from its start to its end. Its number tells whether it is still the
// panel's newest one; only then may it change anything.
struct FilePanelViewModel::NavigationRun
{
    quint64 Number = 0;
    VfsPath Path = VfsPath(QStringLiteral("file"), QStringLiteral("/"));
    std::optional<VfsPath> Previous;
    bool PushHistory = false;
    // A refresh: the marks the rows hold when the listing lands go onto the new rows.
    bool KeepMarks = false;
    // The second try of a folder whose connection was just made again: it is not made again.
    bool AfterReconnect = false;
    CancellationToken Token;
    std::shared_ptr<QPromise<void>> Promise;
};

// Everything the UI thread needs to show a listed folder, made on the listing's pool so that
// swapping it in costs the UI thread no pass over the rows.
struct FilePanelViewModel::Listing
{
    std::shared_ptr<IFileSystemProvider> Provider;
    // The folder listed: the navigation's path, or the folder it leads to when it was resolved.
    VfsPath Folder = VfsPath(QStringLiteral("file"), QStringLiteral("/"));
    FilePanelRows::Content Rows;
    qint64 StartedMs = 0;
    // The comment file as the listing spells it: on a case-sensitive file system the
    // listing is the only way to find "DESCRIPT.ION" under that name.
    std::optional<QString> CommentFile;
    // Entering stopped before the folder was read: it is a link another user owns, and the
    // user is asked before the panel follows it. No rows then.
    std::optional<ForeignLink> Link;
};

// What a listing needs to know, copied off the panel when the navigation starts.
struct FilePanelViewModel::ListingRequest
{
    std::shared_ptr<IFileSystemProvider> Provider;
    VfsPath Path;
    bool ShowHidden = true;
    std::shared_ptr<IFileColorClassifier> Classifier;
    std::shared_ptr<ILocalizationService> Localization;
    SortColumn SortBy = SortColumn::Name;
    bool Ascending = true;
    QString Filter;
    // Entering a folder rather than going back to one shown before (IFileSystemProvider::ResolveFolder).
    bool ResolveFolder = false;
};

} // namespace Norvane
