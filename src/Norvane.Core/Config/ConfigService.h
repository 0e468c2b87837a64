#pragma once

#include "Norvane.Core/Config/IConfigService.h"

#include <QStringList>

#include <memory>

namespace Norvane {

// Loads the settings once, at construction, and keeps the same NorvaneConfig object for the
// life of the process; an import refills it (NorvaneConfig::CopyFrom).
class ConfigService final : public IConfigService
{
public:
    explicit ConfigService(std::shared_ptr<IConfigStore> store);

    NorvaneConfig& Current() override { return *m_current; }
    IConfigStore& Store() override { return *m_store; }

    bool Export(const QString& path) override;
    bool Import(const QString& path) override;
    bool ImportLoaded(const NorvaneConfig& loaded, bool takeCommands) override;

    // The programs `loaded` would have this machine run that `current` does not, one line
    // each ("External editor: …", "Toolbar button …: program arguments"): what an import
    // asks about before it takes them. Empty when it brings none.
    static QStringList ImportedCommands(const NorvaneConfig& current, const NorvaneConfig& loaded);
    // The names of the connections of `loaded` that an import leaves out for their host.
    static QStringList RefusedConnections(const NorvaneConfig& loaded);

private:
    std::shared_ptr<IConfigStore> m_store;
    std::unique_ptr<NorvaneConfig> m_current;
};

} // namespace Norvane
