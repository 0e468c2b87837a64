#pragma once

#include <QByteArray>

#include <vector>

namespace Norvane::Platform {

// Without a session bus to reach, the bus library answers the first request for one by
// forking a launcher from the running program. The program asks from several threads at
// start (its own connection, the toolkit's accessibility bridge), and a child forked while
// another thread holds an allocator lock can hang before it execs (it did under the
// sanitizers). A bus launched that way serves nothing the program uses, so when no address
// is set and no per-user bus socket exists, the program's own requests are told there is
// none. Call before any thread starts.
void KeepSessionBusFromLaunching();

// The environment for a program the user starts from here: the process's own, less what
// KeepSessionBusFromLaunching set, so that program may still find or launch a bus its own way.
std::vector<QByteArray> ChildEnvironment();

} // namespace Norvane::Platform
