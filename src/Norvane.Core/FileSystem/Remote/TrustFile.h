#pragma once

#include "Norvane.Core/Json/JsonValue.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class ISessionLog;

namespace detail {

// One text field of a trust record as it is stored: its member name and where it lives.
template <typename Record> struct TrustField
{
    const char16_t* Name;
    QString Record::*Member;
};

// The file half that the host-key and certificate stores share.
// Reads the file's list member. A missing file gives an empty list. A file that cannot be
// parsed is moved to "<file>.bak" with an "error" line in the log; a file that cannot be
// read, or cannot be moved aside, sets `failure` so that saving is refused and the file is
// kept.
QList<JsonValue> LoadTrustFile(const QString& filePath, const QString& listName, ISessionLog* log, QString& failure);
// Writes the document through AtomicFile, creating the folder first; throws IoError with
// `failure` when loading could not read the file.
void SaveTrustFile(const QString& filePath, const JsonValue& root, const QString& failure);
QString TrustKey(const QString& host, int port);

template <typename Record> class TrustRecords
{
public:
    template <size_t N>
    void Load(const QString& filePath, const QString& listName, ISessionLog* log, const TrustField<Record> (&fields)[N])
    {
        for (const JsonValue& item : LoadTrustFile(filePath, listName, log, m_failure)) {
            if (!item.IsObject())
                continue;
            Record record;
            if (const JsonValue* host = item.Find(QStringLiteral("Host")); host && host->IsString())
                record.Host = host->ToString();
            if (const JsonValue* port = item.Find(QStringLiteral("Port")); port && port->IsInteger())
                record.Port = static_cast<int>(port->ToInt64());
            for (const TrustField<Record>& field : fields) {
                if (const JsonValue* value = item.Find(QString::fromUtf16(field.Name)); value && value->IsString())
                    record.*field.Member = value->ToString();
            }
            Put(record);
        }
    }

    const Record* Find(const QString& host, int port) const
    {
        const qsizetype index = IndexOf(TrustKey(host, port));
        return index < 0 ? nullptr : &m_records[index];
    }

    void Put(const Record& record)
    {
        const qsizetype index = IndexOf(TrustKey(record.Host, record.Port));
        if (index < 0)
            m_records.append(record);
        else
            m_records[index] = record;
    }

    template <size_t N>
    void Save(const QString& filePath, const QString& listName, const TrustField<Record> (&fields)[N]) const
    {
        JsonValue list = JsonValue::MakeArray();
        for (const Record& record : m_records) {
            JsonValue item = JsonValue::MakeObject();
            item.AppendMember(QStringLiteral("Host"), record.Host);
            item.AppendMember(QStringLiteral("Port"), record.Port);
            for (const TrustField<Record>& field : fields)
                item.AppendMember(QString::fromUtf16(field.Name), record.*field.Member);
            list.Append(std::move(item));
        }
        JsonValue root = JsonValue::MakeObject();
        root.AppendMember(listName, std::move(list));
        SaveTrustFile(filePath, root, m_failure);
    }

private:
    qsizetype IndexOf(const QString& key) const;

    QList<Record> m_records;
    QString m_failure;
};

} // namespace detail
} // namespace Norvane
