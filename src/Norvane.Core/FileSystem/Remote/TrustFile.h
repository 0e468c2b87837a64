#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <span>

namespace Norvane {

class ISessionLog;

namespace detail {

// One text field of a trust record as it is stored: its member name and where it lives.
template <typename Record> struct TrustField
{
    const char16_t* Name;
    QString Record::*Member;
};

// The file half that the host-key and certificate stores share: a JSON file in the settings
// folder holding one list of records keyed by host and port, read on first use. A file that
// cannot be parsed is moved to "<file>.bak" with an "error" line in the log, so that the
// next Trust cannot erase the other records; a file that cannot be read, or cannot be moved
// aside, makes Trust fail and is kept.
template <typename Record, typename Status> class TrustStoreFile
{
public:
    // Throws ArgumentError "directory" when it is empty. Reads nothing yet. `fields` are the
    // record's fields besides "Host" and "Port"; they must outlive the store.
    TrustStoreFile(const QString& directory, const QString& fileName, QString listName,
        std::span<const TrustField<Record>> fields, std::shared_ptr<ISessionLog> log);
    ~TrustStoreFile();

    const QString& FilePath() const { return m_filePath; }
    // Unknown without a record for the host and port; else Trusted when the fingerprints agree.
    Status Check(const Record& identity);
    // Adds or replaces the host and port's record and writes the file.
    void Trust(const Record& identity);

private:
    void LoadLocked();
    void Put(const Record& record);
    qsizetype IndexOf(const QString& host, int port) const;

    QString m_filePath;
    QString m_listName;
    std::span<const TrustField<Record>> m_fields;
    std::shared_ptr<ISessionLog> m_log;
    std::mutex m_mutex;
    bool m_loaded = false;
    QList<Record> m_records;
    QString m_failure;
};

} // namespace detail
} // namespace Norvane
