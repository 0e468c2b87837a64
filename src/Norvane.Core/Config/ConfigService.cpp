#include "Norvane.Core/Config/ConfigService.h"

#include "Norvane.Core/Connections/ConnectionHost.h"
#include "Norvane.Core/Errors.h"

#include <QSet>

namespace Norvane {

namespace {

// A host that would send the log-in to another server than the record shows ("user@host",
// "host:port" in a curl URL). A record without a host is kept: it connects nowhere.
bool HostRefused(const NetworkConnectionConfig& c)
{
    const QString host = c.Host.value_or(QString());
    return !host.isEmpty() && !IsValidConnectionHost(host);
}

} // namespace

ConfigService::ConfigService(std::shared_ptr<IConfigStore> store)
    : m_store(std::move(store))
{
    if (!m_store)
        throw ArgumentError(QStringLiteral("store"));
    m_current = m_store->Load();
}

bool ConfigService::Export(const QString& path)
{
    try {
        m_store->Save(*m_current);
        m_store->SaveTo(*m_current, path);
        return true;
    } catch (const ItemError&) {
    }
    return false;
}

bool ConfigService::Import(const QString& path)
{
    const std::unique_ptr<NorvaneConfig> loaded = m_store->TryLoadFrom(path);
    if (!loaded)
        return false;
    return ImportLoaded(*loaded, false);
}

bool ConfigService::ImportLoaded(const NorvaneConfig& loaded, bool takeCommands)
{
    // Built whole first, so the live object only ever holds this or what it held before.
    NorvaneConfig next;
    next.CopyFrom(loaded);
    next.Connections().removeIf([](const NetworkConnectionConfig& c) { return HostRefused(c); });
    if (!takeCommands) {
        next.SetExternalEditorPath(m_current->ExternalEditorPath());
        next.Toolbar() = m_current->Toolbar();
    }

    // The live object must not hold settings that the file does not: a failed save puts
    // the old values back.
    NorvaneConfig snapshot;
    snapshot.CopyFrom(*m_current);
    m_current->CopyFrom(next);
    try {
        m_store->Save(*m_current);
        return true;
    } catch (const IoError&) {
        m_current->CopyFrom(snapshot);
        return false;
    } catch (const AccessDeniedError&) {
        m_current->CopyFrom(snapshot);
        return false;
    } catch (const NorvaneError&) {
        m_current->CopyFrom(snapshot);
        throw;
    }
}

QStringList ConfigService::ImportedCommands(const NorvaneConfig& current, const NorvaneConfig& loaded)
{
    QStringList commands;
    const QString editor = loaded.ExternalEditorPath().value_or(QString()).trimmed();
    if (!editor.isEmpty() && editor != current.ExternalEditorPath().value_or(QString()).trimmed())
        commands << QStringLiteral("External editor: ") + editor;
    const auto program = [](const ToolbarButtonConfig& b) {
        const QString command = b.Command.value_or(QString()).trimmed();
        const QString arguments = b.Arguments.value_or(QString()).trimmed();
        return arguments.isEmpty() ? command : command + QLatin1Char(' ') + arguments;
    };
    QSet<QString> known;
    for (const ToolbarButtonConfig& b : current.Toolbar())
        known.insert(program(b));
    for (const ToolbarButtonConfig& b : loaded.Toolbar()) {
        if (b.Command.value_or(QString()).trimmed().isEmpty() || known.contains(program(b)))
            continue;
        const QString label = b.Label.value_or(QString()).trimmed();
        commands << (label.isEmpty() ? QStringLiteral("Toolbar button: ")
                                     : QStringLiteral("Toolbar button \u201C%1\u201D: ").arg(label))
                + program(b);
    }
    return commands;
}

QStringList ConfigService::RefusedConnections(const NorvaneConfig& loaded)
{
    QStringList names;
    for (const NetworkConnectionConfig& c : loaded.Connections()) {
        if (HostRefused(c))
            names << c.Name.value_or(QString());
    }
    return names;
}

} // namespace Norvane
