#pragma once

#include "Norvane.Core/Security/ISecretStore.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace Norvane {

class ISecretProtector;

// Passwords kept across runs in "secrets.json" of the given folder, each sealed by the
// protector and stored as Base64. The file is read on the first operation; afterwards it is
// written on every change (0600, through "secrets.json.tmp", never through a link).
//
// A file that cannot be parsed is moved to "secrets.json.bak" before the first save; a file
// that could not be read (I/O or access error) is read again by the next operation and is
// never replaced by a save that would keep only what is held in memory: that save fails.
class FileSecretStore final : public ISecretStore
{
public:
    // ArgumentError "directory" for an empty folder, "protector" for a missing protector.
    FileSecretStore(const QString& directory, std::shared_ptr<ISecretProtector> protector);
    ~FileSecretStore() override;

    // An entry that is not Base64 or not sealed with this user's key is dropped (and the file
    // saved); one whose key is out of reach stays, and none is returned.
    std::optional<QString> Get(const QString& key) override;
    void Set(const QString& key, const std::optional<QString>& value) override;
    void Delete(const QString& key) override;
    QStringList Keys() override;

    const QString& FilePath() const { return m_filePath; }

private:
    enum class LoadState {
        NotLoaded,
        Loaded,
        // Unreadable: retried by the next operation; saving is refused meanwhile.
        Unreadable,
        // Not valid secrets JSON: moved aside by the first save.
        Invalid,
    };

    void EnsureLoaded();
    void Save();

    QString m_filePath;
    std::shared_ptr<ISecretProtector> m_protector;
    std::mutex m_mutex;
    QHash<QString, QString> m_entries;
    LoadState m_state = LoadState::NotLoaded;
};

} // namespace Norvane
