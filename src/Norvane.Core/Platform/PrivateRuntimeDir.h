#pragma once

#include <QString>

namespace Norvane::Platform {

// A per-user 0700 folder for one purpose (temporary copies, staging files, local sockets):
// under $XDG_RUNTIME_DIR when it is usable, else under the temp folder. The folder and
// every parent the program creates are checked to be owned by the user and not to be
// symbolic links, so another user cannot plant or redirect them. Created on first use.
QString PrivateRuntimeDir(const QString& purpose);

// The same kind of per-user 0700 folder, but on disk under $XDG_CACHE_HOME (else ~/.cache):
// for copies that may be large or must outlive a session, which the runtime folder (a small
// RAM file system) is not meant for.
QString PrivateCacheDir(const QString& purpose);

} // namespace Norvane::Platform
