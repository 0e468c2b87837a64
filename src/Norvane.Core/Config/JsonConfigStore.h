#pragma once

#include "Norvane.Core/Config/IConfigStore.h"

#include <optional>

namespace Norvane {

// The settings file "config.json" in the settings folder. Construction touches no file.
//
// A file that is not valid settings is moved aside to "config.json.bak" and defaults are
// used. A file that could not be read (an I/O or access error) or could not be moved aside
// is never overwritten during this run: Save then fails, so settings the user cannot see
// are not replaced by defaults.
class JsonConfigStore final : public IConfigStore
{
public:
    // The largest file TryLoadFrom reads; a settings file is a small fraction of it.
    static constexpr qint64 MaxImportBytes = 16 * 1024 * 1024;

    explicit JsonConfigStore(const QString& directoryPath);

    const QString& DirectoryPath() const { return m_directoryPath; }
    QString FilePath() const override { return m_filePath; }

    std::unique_ptr<NorvaneConfig> Load() override;
    void Save(const NorvaneConfig& config) override;
    void SaveTo(const NorvaneConfig& config, const QString& path) override;
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString& path) override;

private:
    bool TryBackupCorruptFile();

    QString m_directoryPath;
    QString m_filePath;
    // Why Save must leave the settings file alone, once Load found it unreadable.
    std::optional<QString> m_saveRefusal;
};

} // namespace Norvane
