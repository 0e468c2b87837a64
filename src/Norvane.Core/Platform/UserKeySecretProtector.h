#pragma once

#include "Norvane.Core/Platform/ISecretProtector.h"

#include <QString>

#include <mutex>
#include <optional>

namespace Norvane {

// Seals secrets with AES-256-GCM under a random 256-bit key of the user, kept in a 0600 file
// of the user's data folder (never the settings folder, which may travel with a portable
// copy). Sealed form: version byte, 12-byte nonce, ciphertext, 16-byte tag; the version byte
// and a fixed purpose text are authenticated as well.
class UserKeySecretProtector final : public ISecretProtector
{
public:
    // The key file "<data folder>/secret.key", the data folder from QStandardPaths
    // (AppDataLocation), so XDG_DATA_HOME moves it.
    UserKeySecretProtector();
    // ArgumentError "keyFile" when empty.
    explicit UserKeySecretProtector(QString keyFile);

    QByteArray Protect(const QByteArray& plaintext) override;
    QByteArray Unprotect(const QByteArray& ciphertext) override;

    const QString& KeyFile() const { return m_keyFile; }

private:
    // The key, read or (create true) made on first use; IoError when out of reach. Without
    // create, a missing key file is InvalidDataError: nothing sealed with it can exist.
    QByteArray Key(bool create);

    QString m_keyFile;
    std::mutex m_mutex;
    std::optional<QByteArray> m_key;
};

} // namespace Norvane
