#pragma once

#include "Norvane.Core/FileSystem/Remote/HostKeyIdentity.h"

namespace Norvane {

// The SSH host keys the user trusted, by host and port. Thread-safe.
class IHostKeyStore
{
public:
    virtual ~IHostKeyStore() = default;
    virtual HostKeyStatus Check(const HostKeyIdentity& identity) = 0;
    // Records the key as trusted and saves; a failed save throws (the key stays trusted
    // in memory for this run).
    virtual void Trust(const HostKeyIdentity& identity) = 0;
};

} // namespace Norvane
