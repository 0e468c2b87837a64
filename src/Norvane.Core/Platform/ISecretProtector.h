#pragma once

#include <QByteArray>

namespace Norvane {

// Seals bytes so that only the current user of this machine can open them again.
class ISecretProtector
{
public:
    virtual ~ISecretProtector() = default;

    // Throws IoError when the user's key cannot be read or made.
    virtual QByteArray Protect(const QByteArray& plaintext) = 0;
    // Throws InvalidDataError when the bytes were not sealed with this user's key or were
    // changed since (they may be dropped); IoError when the key itself is out of reach
    // (they must be kept).
    virtual QByteArray Unprotect(const QByteArray& ciphertext) = 0;
};

} // namespace Norvane
