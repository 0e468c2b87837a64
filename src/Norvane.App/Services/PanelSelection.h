#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class IFileSystemProvider;

// What a file command does to the panel it came from once its work has ended: clear the
// marks, list the folder again, put the cursor on a new name, show a refused input. The
// panel model implements it.
class IPanelFeedback
{
public:
    virtual ~IPanelFeedback() = default;
    virtual void ClearMarks() = 0;
    virtual QFuture<void> RefreshAsync() = 0;
    virtual QFuture<void> RevealAsync(const VfsPath& target) = 0;
    virtual void SetErrorText(std::optional<QString> value) = 0;
    virtual void MarkByMask(const QString& mask, bool mark) = 0;
};

// The row under a panel's cursor (never the parent row).
struct PanelCursor
{
    VfsPath Path;
    bool IsDirectory = false;

    bool operator==(const PanelCursor&) const = default;
};

// What a file command acts on, taken from a panel when the command starts: its folder and
// the provider that lists it, the marked rows (or the cursor row when none is marked) and
// the cursor row. `Panel` hears the command's end; a selection without one (a test, a
// window that is not a panel) runs the same command and tells nobody.
struct PanelSelection
{
    std::shared_ptr<IFileSystemProvider> Provider;
    std::optional<VfsPath> Folder;
    QList<VfsPath> Targets;
    std::optional<PanelCursor> Cursor;
    IPanelFeedback* Panel = nullptr;

    bool operator==(const PanelSelection&) const = default;
};

} // namespace Norvane
