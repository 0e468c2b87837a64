/*
 * Keeps host keys by handing each check and each trust to a shared trust-file helper, set up here
 * with the file name, the "Hosts" key and the fields of an identity.
 */
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"

namespace Norvane {

namespace {
// Ties each name to the identity member it stands for; the table is static, so it outlives every
// store built on it.
const detail::TrustField<HostKeyIdentity> kFields[] = {
    { u"KeyType", &HostKeyIdentity::KeyType },
    { u"Fingerprint", &HostKeyIdentity::Fingerprint },
};
} // namespace

FileKnownHostsStore::FileKnownHostsStore(const QString& directory, std::shared_ptr<ISessionLog> log)
    : m_file(directory, QStringLiteral("known_hosts.json"), QStringLiteral("Hosts"), kFields, std::move(log))
{
}

FileKnownHostsStore::~FileKnownHostsStore() = default;

HostKeyStatus FileKnownHostsStore::Check(const HostKeyIdentity& identity)
{
    return m_file.Check(identity);
}

void FileKnownHostsStore::Trust(const HostKeyIdentity& identity)
{
    m_file.Trust(identity);
}

} // namespace Norvane
