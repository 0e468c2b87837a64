#pragma once

#include <QStringList>

namespace Norvane {

// The body of the one-shot elevated copy: `paths` holds source and target pairs. Copies
// each pair in order, replacing the target without ever leaving it half-written, and
// stops at the first failure. The result is the exit code: 0 when every pair was copied,
// 1 at the first pair that failed (later pairs untouched), 2 for a malformed list.
int RunElevatedCopy(const QStringList& paths);

} // namespace Norvane
