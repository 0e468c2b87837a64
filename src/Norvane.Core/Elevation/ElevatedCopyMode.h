#pragma once

#include <QStringList>

namespace Norvane {

// The body of the one-shot elevated copy. Every path is absolute and is reached from "/"
// without following a link on the way. `paths` is one of:
// - source and target pairs: copies each pair in order, replacing the target without ever
//   leaving it half-written, and stops at the first failure;
// - CopyInFlag, protected file, copy, record: copies the protected file into the user's
//   existing copy and writes the file's identity into the user's existing record file;
// - WriteBackFlag, copy, protected file, identity: writes the copy over the protected file
//   only when it is still that file, reached as then (WriteProtectedBack).
// The result is the exit code: 0 when everything was copied, 1 at the first copy that failed
// (later pairs untouched), 2 for a malformed list.
int RunElevatedCopy(const QStringList& paths);

inline constexpr char CopyInFlag[] = "--copy-in";
inline constexpr char WriteBackFlag[] = "--write-back";

} // namespace Norvane
