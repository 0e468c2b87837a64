#pragma once

#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"

#include "Norvane.Core/FileSystem/Remote/TrustFile.h"

#include <QString>

#include <memory>

namespace Norvane {

class ISessionLog;

// "known_hosts.json" in the settings folder, read on first use. A file that cannot be
// parsed is moved aside to "known_hosts.json.bak" (with an "error" line in the session log)
// instead of being taken as empty, so the next Trust cannot erase the other keys; a file
// that cannot be read at all makes Trust fail rather than overwrite it.
class FileKnownHostsStore final : public IHostKeyStore
{
public:
    // Throws ArgumentError "directory" when it is empty. Reads nothing yet.
    explicit FileKnownHostsStore(const QString& directory, std::shared_ptr<ISessionLog> log = nullptr);
    ~FileKnownHostsStore() override;

    const QString& FilePath() const { return m_file.FilePath(); }
    HostKeyStatus Check(const HostKeyIdentity& identity) override;
    void Trust(const HostKeyIdentity& identity) override;

private:
    detail::TrustStoreFile<HostKeyIdentity, HostKeyStatus> m_file;
};

} // namespace Norvane
