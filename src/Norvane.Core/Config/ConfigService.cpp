#include "Norvane.Core/Config/ConfigService.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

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

    // The live object must not hold settings that the file does not: a failed save puts
    // the old values back.
    NorvaneConfig snapshot;
    snapshot.CopyFrom(*m_current);
    m_current->CopyFrom(*loaded);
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

} // namespace Norvane
