#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"

#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Errors.h"

#include <QDir>

namespace Norvane {

namespace {
const QString kList = QStringLiteral("Hosts");
const detail::TrustField<HostKeyIdentity> kFields[] = {
    { u"KeyType", &HostKeyIdentity::KeyType },
    { u"Fingerprint", &HostKeyIdentity::Fingerprint },
};
} // namespace

FileKnownHostsStore::FileKnownHostsStore(const QString& directory, std::shared_ptr<ISessionLog> log)
    : m_log(std::move(log))
{
    if (directory.isEmpty())
        throw ArgumentError(QStringLiteral("directory"));
    m_filePath = QDir(directory).filePath(QStringLiteral("known_hosts.json"));
}

FileKnownHostsStore::~FileKnownHostsStore() = default;

void FileKnownHostsStore::LoadLocked()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_records.Load(m_filePath, kList, m_log.get(), kFields);
}

HostKeyStatus FileKnownHostsStore::Check(const HostKeyIdentity& identity)
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    const HostKeyIdentity* known = m_records.Find(identity.Host, identity.Port);
    if (!known)
        return HostKeyStatus::Unknown;
    return known->Fingerprint == identity.Fingerprint ? HostKeyStatus::Trusted : HostKeyStatus::Changed;
}

void FileKnownHostsStore::Trust(const HostKeyIdentity& identity)
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    m_records.Put(identity);
    m_records.Save(m_filePath, kList, kFields);
}

} // namespace Norvane
