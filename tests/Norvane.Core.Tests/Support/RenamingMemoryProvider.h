#pragma once

#include "Support/MemoryFileSystemProvider.h"

#include <QStringList>

#include <functional>

namespace Norvane::Testing {

// An in-memory provider that renames files the way FTP servers do on RNTO: an existing
// destination is replaced. A hook may fail chosen renames by throwing.
class RenamingMemoryProvider final : public MemoryFileSystemProvider
{
public:
    std::function<void(const QString& from, const QString& to)> BeforeRename;
    int Renames = 0;

    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken) override
    {
        ++Renames;
        if (BeforeRename)
            BeforeRename(source.Path(), destination.Path());
        const auto content = Content(source.Path());
        if (!content)
            throw FileNotFoundError(QStringLiteral("No file '%1'.").arg(source.Path()));
        Delete(source, true, {});
        Commit(destination.Path(), *content);
    }

    // The sorted names in a folder.
    QStringList Names(const QString& folder)
    {
        QStringList names;
        for (const FileSystemEntry& entry : Enumerate(PathOf(folder), {}))
            names.append(entry.Name);
        names.sort();
        return names;
    }
};

} // namespace Norvane::Testing
