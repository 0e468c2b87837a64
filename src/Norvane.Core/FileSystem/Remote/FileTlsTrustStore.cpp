/*
 * Keeps server certificates the way the host key store keeps keys: both calls go straight to the
 * trust-file helper, which differs only in file name, section key, field table and identity type.
 */
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"

namespace Norvane {

namespace {
// Name and member must stay paired; a certificate is described by three fields here, where a host
// key has two.
const detail::TrustField<CertificateIdentity> kFields[] = {
    { u"Subject", &CertificateIdentity::Subject },
    { u"Issuer", &CertificateIdentity::Issuer },
    { u"Fingerprint", &CertificateIdentity::Fingerprint },
};
} // namespace

FileTlsTrustStore::FileTlsTrustStore(const QString& directory, std::shared_ptr<ISessionLog> log)
    : m_file(directory, QStringLiteral("known_certs.json"), QStringLiteral("Certificates"), kFields, std::move(log))
{
}

FileTlsTrustStore::~FileTlsTrustStore() = default;

CertificateTrustStatus FileTlsTrustStore::Check(const CertificateIdentity& identity)
{
    return m_file.Check(identity);
}

void FileTlsTrustStore::Trust(const CertificateIdentity& identity)
{
    m_file.Trust(identity);
}

} // namespace Norvane
