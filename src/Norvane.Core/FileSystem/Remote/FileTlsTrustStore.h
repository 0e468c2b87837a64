#pragma once

#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"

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
    void SaveLocked() const;

    QString m_filePath;
    std::shared_ptr<ISessionLog> m_log;
    std::mutex m_mutex;
    bool m_loaded = false;
    QString m_loadFailure;
    QList<CertificateIdentity> m_records;
};

} // namespace Norvane
