#pragma once

#include <QtGlobal>

namespace Norvane {

// What a local file is, whatever name or provider reaches it: its device and inode. Two
// names with the same identity are one file (hard links, links followed, a search result
// or an elevated panel fronting a local folder).
struct ItemIdentity
{
    quint64 Device = 0;
    quint64 Inode = 0;

    bool operator==(const ItemIdentity&) const = default;
};

} // namespace Norvane
