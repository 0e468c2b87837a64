#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"

#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Errors.h"

#include <QDir>

namespace Norvane {

namespace {
const QString kList = QStringLiteral("Certificates");
const detail::TrustField<CertificateIdentity> kFields[] = {
    { u"Subject", &CertificateIdentity::Subject },
    { u"Issuer", &CertificateIdentity::Issuer },
    { u"Fingerprint", &CertificateIdentity::Fingerprint },
};
} // namespace

FileTlsTrustStore::FileTlsTrustStore(const QString& directory, std::shared_ptr<ISessionLog> log)
    : m_log(std::move(log))
{
    if (directory.isEmpty())
        throw ArgumentError(QStringLiteral("directory"));
    m_filePath = QDir(directory).filePath(QStringLiteral("known_certs.json"));
}

FileTlsTrustStore::~FileTlsTrustStore() = default;

void FileTlsTrustStore::LoadLocked()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_records.Load(m_filePath, kList, m_log.get(), kFields);
}

CertificateTrustStatus FileTlsTrustStore::Check(const CertificateIdentity& identity)
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    const CertificateIdentity* known = m_records.Find(identity.Host, identity.Port);
    if (!known)
        return CertificateTrustStatus::Unknown;
    return known->Fingerprint == identity.Fingerprint ? CertificateTrustStatus::Trusted
                                                      : CertificateTrustStatus::Changed;
}

void FileTlsTrustStore::Trust(const CertificateIdentity& identity)
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    m_records.Put(identity);
    m_records.Save(m_filePath, kList, kFields);
}

} // namespace Norvane
