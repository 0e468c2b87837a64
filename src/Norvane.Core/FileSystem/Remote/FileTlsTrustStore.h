#pragma once

#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"

#include "Norvane.Core/FileSystem/Remote/TrustFile.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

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

    const QString& FilePath() const { return m_filePath; }
    CertificateTrustStatus Check(const CertificateIdentity& identity) override;
    void Trust(const CertificateIdentity& identity) override;

private:
    void LoadLocked();

    QString m_filePath;
    std::shared_ptr<ISessionLog> m_log;
    std::mutex m_mutex;
    bool m_loaded = false;
    detail::TrustRecords<CertificateIdentity> m_records;
};

} // namespace Norvane
