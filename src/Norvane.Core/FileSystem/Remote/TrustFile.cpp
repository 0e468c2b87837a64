#include "Norvane.Core/FileSystem/Remote/TrustFile.h"

#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"
#include "Norvane.Core/FileSystem/Remote/HostKeyIdentity.h"
#include "Norvane.Core/IO/AtomicFile.h"
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonWriter.h"
#include "Norvane.Core/NameComparer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Norvane::detail {

QString TrustKey(const QString& host, int port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

template <typename Record> qsizetype TrustRecords<Record>::IndexOf(const QString& key) const
{
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (EqualsOrdinalIgnoreCase(TrustKey(m_records[i].Host, m_records[i].Port), key))
            return i;
    }
    return -1;
}

template class TrustRecords<HostKeyIdentity>;
template class TrustRecords<CertificateIdentity>;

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
        const JsonValue* list = root.Find(listName);
        if (!list || list->IsNull())
            return {};
        if (!list->IsArray())
            throw FormatError(QStringLiteral("\"%1\" is not a list.").arg(listName));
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

} // namespace Norvane::detail
