#pragma once

#include <QString>

namespace Norvane {

// Which names a caller accepts. Outside names (archives, servers, checksum lists, rename
// templates) must never carry CR or LF: a list or a protocol line could be split by them.
// A name the local disk itself listed is already a real file's name; CR and LF are
// ordinary bytes there and the file must be listed and copied like any other.
enum class EntryNameRule {
    Outside,
    LocalListing,
};

// A name that can only ever name one item inside one folder: not "", "." or "..", and no
// "/", "\", NUL, CR or LF. Names from archives, servers, lists and templates pass this
// before they become part of a path.
bool IsSafeEntryName(const QString& name);

// The same, except that CR and LF are allowed (EntryNameRule::LocalListing). "\" stays
// refused: a path would read it as a separator.
bool IsLocalEntryName(const QString& name);

bool IsEntryName(const QString& name, EntryNameRule rule);

} // namespace Norvane
