#include "Norvane.Core/Import/ImportedConnectionSaver.h"

#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/NameComparer.h"

#include <QSet>
#include <QUuid>

namespace Norvane {

namespace {

// The signature in the one upper-casing of "ordinal ignoring case", so a set can hold it.
QString Folded(const QString& signature)
{
    QString folded = signature;
    for (QChar& c : folded)
        c = QChar(OrdinalUpper(c.unicode()));
    return folded;
}

} // namespace

QString ImportedConnectionSaver::Signature(const NetworkConnectionConfig& connection)
{
    return connection.Protocol.value_or(QString()) + QLatin1Char('|') + connection.Host.value_or(QString())
        + QLatin1Char('|') + QString::number(connection.Port) + QLatin1Char('|')
        + connection.Username.value_or(QString());
}

int ImportedConnectionSaver::SaveNew(IConnectionService& connections, const QList<ImportedConnection>& sessions)
{
    QSet<QString> known;
    for (const NetworkConnectionConfig& saved : connections.Connections())
        known.insert(Folded(Signature(saved)));
    QList<NetworkConnectionConfig> fresh;
    for (const ImportedConnection& session : sessions) {
        NetworkConnectionConfig record;
        record.Id = QUuid::createUuid().toString(QUuid::Id128);
        record.Name = session.Name;
        record.Protocol = session.Protocol;
        record.Host = session.Host;
        record.Port = session.Port;
        record.Username = session.Username;
        const QString signature = Folded(Signature(record));
        if (known.contains(signature))
            continue;
        known.insert(signature);
        fresh.append(record);
    }
    if (fresh.isEmpty())
        return 0;
    // One settings write for the whole import, not one per session: a client with hundreds
    // of sessions would otherwise rewrite the file hundreds of times. The ids are new, so
    // appending is what Save would do for each. A refused write takes them out again.
    IConfigService& config = connections.Config();
    QList<NetworkConnectionConfig>& list = config.Current().Connections();
    const qsizetype before = list.size();
    list.append(fresh);
    try {
        config.Store().Save(config.Current());
    } catch (const std::exception&) {
        list.remove(before, fresh.size());
        throw;
    }
    return int(fresh.size());
}

} // namespace Norvane
