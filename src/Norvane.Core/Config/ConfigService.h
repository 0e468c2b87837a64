#pragma once

#include "Norvane.Core/Config/IConfigService.h"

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

private:
    std::shared_ptr<IConfigStore> m_store;
    std::unique_ptr<NorvaneConfig> m_current;
};

} // namespace Norvane
