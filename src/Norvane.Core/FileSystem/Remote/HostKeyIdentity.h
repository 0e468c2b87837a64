#pragma once

#include <QString>

namespace Norvane {

// A server's SSH host key as the session saw it.
struct HostKeyIdentity
{
    QString Host;
    int Port = 0;
    // The key's algorithm name as the SSH client reports it, such as "ssh-ed25519".
    QString KeyType;
    // "SHA256:" and the unpadded standard Base64 of the SHA-256 of the key blob.
    QString Fingerprint;

    bool operator==(const HostKeyIdentity&) const = default;
};

enum class HostKeyStatus { Trusted = 0, Unknown = 1, Changed = 2 };

} // namespace Norvane
