#pragma once

#include <QString>

namespace Norvane {

// A name that can only ever name one item inside one folder: not "", "." or "..", and no
// "/", "\", NUL, CR or LF. Names from archives, servers, lists and templates pass this
// before they become part of a path.
bool IsSafeEntryName(const QString& name);

} // namespace Norvane
