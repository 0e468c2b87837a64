#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

namespace Norvane {

// The pool for work that reads through two providers: the network pool when either works
// there, so a slow server never holds a disk thread.
inline QThreadPool* PoolFor(const IFileSystemProvider& a, const IFileSystemProvider& b)
{
    return a.Pool() == ThreadPools::Network() || b.Pool() == ThreadPools::Network() ? ThreadPools::Network()
                                                                                    : ThreadPools::Disk();
}

} // namespace Norvane
