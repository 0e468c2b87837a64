/*
 * Keeps trust records in memory and mirrors them to a JSON file. The first Check or Trust loads
 * the file through LoadLocked; later calls work on m_records alone, under m_mutex. Trust changes
 * the list and writes all of it again through SaveTrustFile. A load problem that leaves the file
 * in place is remembered in m_failure and blocks saving, so that records which could not be read
 * are not overwritten.
 */
#include "Norvane.Core/FileSystem/Remote/TrustFile.h"

#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"
#include "Norvane.Core/FileSystem/Remote/HostKeyIdentity.h"
#include "Norvane.Core/IO/AtomicFile.h"
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonValue.h"
#include "Norvane.Core/Json/JsonWriter.h"
#include "Norvane.Core/NameComparer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Norvane::detail {

namespace {

// Builds the key that IndexOf compares, such as "files:22" for host "files" and port 22.
QString TrustKey(const QString& host, int port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

// Reads the file's list member. A missing file gives an empty list. A file that cannot be
// parsed is moved to "<file>.bak" with an "error" line in the log; a file that cannot be
// read, or cannot be moved aside, sets `failure` so that saving is refused and the file is
// kept.
QList<JsonValue> LoadTrustFile(const QString& filePath, const QString& listName, ISessionLog* log, QString& failure)
{
    QFile file(filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        // Not corruption: the file may be fine and only unreadable now, so it is kept.
        failure = QStringLiteral("'%1' could not be read (%2)").arg(filePath, file.errorString());
        if (log)
            log->Write(QStringLiteral("error"), QStringLiteral("Could not read %1").arg(failure));
        return {};
    }
    // Opening can succeed and reading still fail; without the check below, a partly read file
    // would look corrupt and be moved aside.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        failure = QStringLiteral("'%1' could not be read (%2)").arg(filePath, file.errorString());
        return {};
    }
    file.close();
    try {
        const JsonValue root = JsonReader::ParseStrict(content);
        if (!root.IsObject())
            throw FormatError(QStringLiteral("The root is not an object."));
        // An absent or null list is a valid empty store, not corruption, so the file stays where
        // it is.
        const JsonValue* list = root.Find(listName);
        if (!list || list->IsNull())
            return {};
        if (!list->IsArray())
            throw FormatError(QStringLiteral("\"%1\" is not a list.").arg(listName));
        // Copied, because the elements belong to `root`, which ends with this block.
        return QList<JsonValue>(list->Elements().begin(), list->Elements().end());
    } catch (const FormatError& e) {
        const QString backup = filePath + QStringLiteral(".bak");
        ::remove(QFile::encodeName(backup).constData());
        if (::rename(QFile::encodeName(filePath).constData(), QFile::encodeName(backup).constData()) != 0) {
            failure = QStringLiteral("'%1' could not be parsed and could not be moved aside (%2)")
                          .arg(filePath, QString::fromLocal8Bit(std::strerror(errno)));
            if (log)
                log->Write(QStringLiteral("error"), failure);
            return {};
        }
        if (log)
            log->Write(QStringLiteral("error"),
                QStringLiteral("'%1' could not be parsed (%2); moved to '%3'.").arg(filePath, e.Message(), backup));
        return {};
    }
}

// `failure` is set by the single load and not cleared afterwards, so a store that could not read
// its file refuses each save for as long as the object lives.
void SaveTrustFile(const QString& filePath, const JsonValue& root, const QString& failure)
{
    if (!failure.isEmpty())
        throw IoError(QStringLiteral("The trust file was not saved: %1, and it is kept as it is.").arg(failure));
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Could not create the folder '%1'.").arg(folder));
    JsonWriteOptions options = JsonWriteOptions::Pretty();
    options.Escape = JsonWriteOptions::Escaping::Minimal;
    AtomicFile::Write(filePath, JsonWriter::Write(root, options));
}

} // namespace

// Record must have Host, Port and Fingerprint, and Status the values Unknown, Trusted and Changed;
// the methods below use them by name.
template <typename Record, typename Status>
TrustStoreFile<Record, Status>::TrustStoreFile(const QString& directory, const QString& fileName, QString listName,
    std::span<const TrustField<Record>> fields, std::shared_ptr<ISessionLog> log)
    : m_listName(std::move(listName))
    , m_fields(fields)
    , m_log(std::move(log))
{
    if (directory.isEmpty())
        throw ArgumentError(QStringLiteral("directory"));
    m_filePath = QDir(directory).filePath(fileName);
}

template <typename Record, typename Status> TrustStoreFile<Record, Status>::~TrustStoreFile() = default;

template <typename Record, typename Status> Status TrustStoreFile<Record, Status>::Check(const Record& identity)
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    const qsizetype index = IndexOf(identity.Host, identity.Port);
    if (index < 0)
        return Status::Unknown;
    // The comparison is exact, case included, unlike the one for the host.
    return m_records[index].Fingerprint == identity.Fingerprint ? Status::Trusted : Status::Changed;
}

template <typename Record, typename Status> void TrustStoreFile<Record, Status>::Trust(const Record& identity)
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    Put(identity);
    JsonValue list = JsonValue::MakeArray();
    // The file is rebuilt from the records, so a member of an item that is neither "Host", "Port"
    // nor in m_fields is not carried over.
    for (const Record& record : m_records) {
        JsonValue item = JsonValue::MakeObject();
        item.AppendMember(QStringLiteral("Host"), record.Host);
        item.AppendMember(QStringLiteral("Port"), record.Port);
        for (const TrustField<Record>& field : m_fields)
            item.AppendMember(QString::fromUtf16(field.Name), record.*field.Member);
        list.Append(std::move(item));
    }
    JsonValue root = JsonValue::MakeObject();
    root.AppendMember(m_listName, std::move(list));
    SaveTrustFile(m_filePath, root, m_failure);
}

// Must be called with m_mutex held, before m_records is used.
template <typename Record, typename Status> void TrustStoreFile<Record, Status>::LoadLocked()
{
    if (m_loaded)
        return;
    // Set before reading, so the file is tried once; a failed read is not repeated by later calls.
    m_loaded = true;
    for (const JsonValue& item : LoadTrustFile(m_filePath, m_listName, m_log.get(), m_failure)) {
        if (!item.IsObject())
            continue;
        // A member that is missing or of the wrong type is passed over and leaves the record's
        // initial value; the item itself is still kept.
        Record record;
        if (const JsonValue* host = item.Find(QStringLiteral("Host")); host && host->IsString())
            record.Host = host->ToString();
        if (const JsonValue* port = item.Find(QStringLiteral("Port")); port && port->IsInteger())
            record.Port = static_cast<int>(port->ToInt64());
        for (const TrustField<Record>& field : m_fields) {
            if (const JsonValue* value = item.Find(QString::fromUtf16(field.Name)); value && value->IsString())
                record.*field.Member = value->ToString();
        }
        // Put instead of a plain append keeps one record for each key: if the file lists
        // "files:22" and later "FILES:22", the later item replaces the earlier one in its
        // position.
        Put(record);
    }
}

template <typename Record, typename Status> void TrustStoreFile<Record, Status>::Put(const Record& record)
{
    const qsizetype index = IndexOf(record.Host, record.Port);
    if (index < 0)
        m_records.append(record);
    else
        m_records[index] = record;
}

// Linear search that ignores the case of the host. Gives -1 when there is no record, which Check
// reads as Unknown and Put as a reason to append.
template <typename Record, typename Status>
qsizetype TrustStoreFile<Record, Status>::IndexOf(const QString& host, int port) const
{
    const QString key = TrustKey(host, port);
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (EqualsOrdinalIgnoreCase(TrustKey(m_records[i].Host, m_records[i].Port), key))
            return i;
    }
    return -1;
}

// The template's methods are defined in this source file, so only the pairs instantiated here can
// be linked; a store for another record type needs its own line.
template class TrustStoreFile<HostKeyIdentity, HostKeyStatus>;
template class TrustStoreFile<CertificateIdentity, CertificateTrustStatus>;

} // namespace Norvane::detail
