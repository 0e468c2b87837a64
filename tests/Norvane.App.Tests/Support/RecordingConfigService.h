/*
 * Code under test changes the object behind Current() and saves it through Store(); the test then
 * looks at the same store through Recorder(), which keeps its concrete type. No file is read or
 * written: loading gives fresh defaults, and exports and imports report failure.
 */
#pragma once

// Live settings in memory whose store counts the saves and keeps what each one wrote.
#include "Norvane.Core/Config/IConfigService.h"

#include <QList>

#include <memory>

namespace Norvane::Testing {

class RecordingConfigStore final : public IConfigStore
{
public:
    int Saves = 0;
    QList<ToolbarButtonConfig> SavedToolbar;
    QList<MacroConfig> SavedMacros;

    QString FilePath() const override { return QStringLiteral("config.json"); }
    std::unique_ptr<NorvaneConfig> Load() override { return std::make_unique<NorvaneConfig>(); }
    // Each save replaces the lists of the one before, so check Saves as well when the number of
    // writes matters.
    void Save(const NorvaneConfig& config) override
    {
        ++Saves;
        SavedToolbar = config.Toolbar();
        SavedMacros = config.Macros();
    }
    void SaveTo(const NorvaneConfig&, const QString&) override { }
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString&) override { return nullptr; }
};

class RecordingConfigService final : public IConfigService
{
public:
    NorvaneConfig& Current() override { return m_config; }
    IConfigStore& Store() override { return m_store; }
    RecordingConfigStore& Recorder() { return m_store; }
    bool Export(const QString&) override { return false; }
    bool Import(const QString&) override { return false; }
    bool ImportLoaded(const NorvaneConfig&, bool) override { return false; }

private:
    NorvaneConfig m_config;
    RecordingConfigStore m_store;
};

} // namespace Norvane::Testing
