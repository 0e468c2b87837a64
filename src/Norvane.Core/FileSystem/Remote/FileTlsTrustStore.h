#pragma once

#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"

#include "Norvane.Core/FileSystem/Remote/TrustFile.h"

#include <QString>

#include <memory>

namespace Norvane {

class ISessionLog;

// "known_certs.json" in the settings folder; works as FileKnownHostsStore does (a file
// that cannot be parsed goes to ".bak" with an "error" line in the session log).
class FileTlsTrustStore final : public ITlsTrustStore
{
public:
    // Throws ArgumentError "directory" when it is empty. Reads nothing yet.
    explicit FileTlsTrustStore(const QString& directory, std::shared_ptr<ISessionLog> log = nullptr);
    ~FileTlsTrustStore() override;

    const QString& FilePath() const { return m_file.FilePath(); }
    CertificateTrustStatus Check(const CertificateIdentity& identity) override;
    void Trust(const CertificateIdentity& identity) override;

private:
    detail::TrustStoreFile<CertificateIdentity, CertificateTrustStatus> m_file;
};

} // namespace Norvane
