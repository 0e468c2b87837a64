#include "Norvane.Core/Security/FileSecretStore.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonValue.h"
#include "Norvane.Core/Json/JsonWriter.h"
#include "Norvane.Core/Platform/ISecretProtector.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

// Its own secrets file is small; anything far larger is not one.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

void SyncFolder(const QString& folder)
{
    UniqueFd fd(::open(Platform::EncodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsValid() && ::fsync(fd.Get()) != 0 && errno != EINVAL)
        ThrowLastErrno(QStringLiteral("Could not flush '%1'").arg(folder));
}

} // namespace

FileSecretStore::FileSecretStore(const QString& directory, std::shared_ptr<ISecretProtector> protector)
    : m_protector(std::move(protector))
{
    if (directory.isEmpty())
        throw ArgumentError(QStringLiteral("directory"));
    if (!m_protector)
        throw ArgumentError(QStringLiteral("protector"));
    m_filePath = QDir(directory).filePath(QStringLiteral("secrets.json"));
}

FileSecretStore::~FileSecretStore() = default;

void FileSecretStore::EnsureLoaded()
{
    if (m_state == LoadState::Loaded || m_state == LoadState::Invalid)
        return;
    QFile file(m_filePath);
    if (!file.exists()) {
        m_state = LoadState::Loaded;
        return;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) {
        m_state = LoadState::Unreadable;
        return;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_state = LoadState::Unreadable;
        return;
    }
    QHash<QString, QString> loaded;
    try {
        const JsonValue root = JsonReader::ParseStrict(text);
        if (!root.IsObject()) {
            m_state = LoadState::Invalid;
            return;
        }
        for (qsizetype i = 0; i < root.MemberCount(); ++i) {
            const JsonValue& value = root.ValueAt(i);
            if (value.IsNull())
                continue;
            if (!value.IsString()) {
                m_state = LoadState::Invalid;
                return;
            }
            loaded.insert(root.KeyAt(i), value.ToString());
        }
    } catch (const FormatError&) {
        m_state = LoadState::Invalid;
        return;
    }
    // After an unreadable spell, what was set meanwhile wins over the file.
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        loaded.insert(it.key(), it.value());
    m_entries = std::move(loaded);
    m_state = LoadState::Loaded;
}

void FileSecretStore::Save()
{
    if (m_state == LoadState::Unreadable)
        throw IoError(QStringLiteral("'%1' could not be read; it is kept as it is and the change was not saved.")
                          .arg(m_filePath));
    const QString folder = QFileInfo(m_filePath).path();
    Platform::CreateDirectoryChain(folder, 0700);
    if (m_state == LoadState::Invalid) {
        const QString backup = m_filePath + QStringLiteral(".bak");
        if (::rename(Platform::EncodePath(m_filePath).constData(), Platform::EncodePath(backup).constData()) != 0
            && errno != ENOENT)
            ThrowLastErrno(QStringLiteral("Could not move '%1' aside").arg(m_filePath));
        m_state = LoadState::Loaded;
    }

    JsonValue root = JsonValue::MakeObject();
    // Sorted, so the file does not reshuffle on every save.
    QStringList keys = m_entries.keys();
    keys.sort();
    for (const QString& key : keys)
        root.AppendMember(key, m_entries.value(key));
    JsonWriteOptions options;
    options.NewLine = "\n";
    const QByteArray content = JsonWriter::Write(root, options) + "\n";

    // A fixed ".tmp" name: whatever is there (a stale file, a planted link) is removed first
    // and the new file is made exclusively, so nothing is ever written through a link.
    const QString temp = m_filePath + QStringLiteral(".tmp");
    const QByteArray tempBytes = Platform::EncodePath(temp);
    if (::unlink(tempBytes.constData()) != 0 && errno != ENOENT)
        ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(temp));
    UniqueFd fd(::open(tempBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsValid())
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(temp));
    try {
        Platform::WriteAll(fd.Get(), content, temp);
        if (::fsync(fd.Get()) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(temp));
        Platform::CloseOrThrow(fd.Release(), temp);
        if (::rename(tempBytes.constData(), Platform::EncodePath(m_filePath).constData()) != 0)
            ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(m_filePath));
    } catch (const NorvaneError&) {
        ::unlink(tempBytes.constData());
        throw;
    }
    SyncFolder(folder);
}

std::optional<QString> FileSecretStore::Get(const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(it->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && !it->isEmpty()) {
        try {
            return QString::fromUtf8(m_protector->Unprotect(*decoded));
        } catch (const InvalidDataError&) {
            // Falls through: the entry is dropped below.
        } catch (const IoError&) {
            // The user's key is out of reach for now: the entry may open again later, so it
            // stays; the caller asks for the password meanwhile.
            return std::nullopt;
        }
    }
    // Sealed with another key or damaged: it can never be opened, so the user is asked again.
    m_entries.remove(key);
    Save();
    return std::nullopt;
}

void FileSecretStore::Set(const QString& key, const std::optional<QString>& value)
{
    if (key.isEmpty())
        throw ArgumentError(QStringLiteral("key"));
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    if (!value || value->isEmpty()) {
        // An unreadable file may hold the entry: the removal must fail, not seem done.
        if (m_entries.remove(key) > 0 || m_state == LoadState::Unreadable)
            Save();
        return;
    }
    const QByteArray sealed = m_protector->Protect(value->toUtf8());
    m_entries.insert(key, QString::fromLatin1(sealed.toBase64()));
    Save();
}

void FileSecretStore::Delete(const QString& key)
{
    if (key.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    if (m_entries.remove(key) > 0 || m_state == LoadState::Unreadable)
        Save();
}

QStringList FileSecretStore::Keys()
{
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    if (m_state == LoadState::Unreadable)
        return {};
    return m_entries.keys();
}

} // namespace Norvane
