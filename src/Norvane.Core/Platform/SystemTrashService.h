#pragma once

#include "Norvane.Core/Platform/ITrashService.h"

#include <QString>

namespace Norvane {

// The recycle bin of this platform: the freedesktop trash. An item on the volume of the
// user's data folder goes to the home trash ($XDG_DATA_HOME/Trash); an item on another
// mount goes to that volume's trash ($topdir/.Trash/$uid when the administrator made a
// sticky .Trash there, else $topdir/.Trash-$uid), so it is renamed, never copied. Each item
// gets a "files" entry and an "info/<name>.trashinfo" record with its original path and the
// deletion time, from which any trash viewer restores it.
//
// Where no usable trash exists the call fails with an IoError that says so: an item is never
// deleted for good in place of trashing it.
class SystemTrashService final : public ITrashService
{
public:
    void SendToTrash(const VfsPath& path, CancellationToken token) override;

    // The home trash folder for the current environment (for tests and diagnostics).
    static QString HomeTrashDirectory();
};

} // namespace Norvane
