/*
 * Keeps the settings in one file and turns read and parse failures into defaults, a backup or a
 * refusal to save. Load and Save are tied by m_saveRefusal: Load sets it when the file on disk
 * must stay as it is, and Save throws as long as it is set. Load therefore has to run before the
 * first Save, or that protection has nothing to go by. SaveTo and TryLoadFrom work on a caller's
 * path and leave this state alone.
 */
#include "Norvane.Core/Config/JsonConfigStore.h"

#include "Norvane.Core/Config/ConfigSerializer.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/IO/AtomicFile.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace Norvane {

namespace {

QByteArray ReadAllBytes(const QString& path)
{
    UniqueFd fd(::open(Platform::EncodePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    // The store's own file is read without a size limit, unlike the import in TryLoadFrom.
    return Platform::ReadToEnd(fd.Get(), path, std::numeric_limits<qint64>::max());
}

} // namespace

JsonConfigStore::JsonConfigStore(const QString& directoryPath)
    : m_directoryPath(directoryPath)
    , m_filePath(QDir(directoryPath).filePath(QStringLiteral("config.json")))
{
    if (directoryPath.isEmpty())
        throw ArgumentError(QStringLiteral("directoryPath"));
}

std::unique_ptr<NorvaneConfig> JsonConfigStore::Load()
{
    QByteArray content;
    try {
        content = ReadAllBytes(m_filePath);
    } catch (const FileNotFoundError&) {
        // No refusal is recorded here, so the next Save may create the file.
        return std::make_unique<NorvaneConfig>();
    } catch (const ItemError& e) {
        // Not corruption: the file may be fine and only unreadable for now.
        m_saveRefusal = e.Message();
        return std::make_unique<NorvaneConfig>();
    }
    try {
        if (auto config = ConfigSerializer::Deserialize(content))
            return config;
        // A null result is not an error: the file is not moved aside and the next Save replaces
        // it.
        return std::make_unique<NorvaneConfig>();
    } catch (const FormatError&) {
        TryBackupCorruptFile();
    } catch (const InvalidDataError&) {
        TryBackupCorruptFile();
    }
    return std::make_unique<NorvaneConfig>();
}

bool JsonConfigStore::TryBackupCorruptFile()
{
    // rename replaces an existing backup, so just the latest bad file is kept.
    const QString backup = m_filePath + QStringLiteral(".bak");
    if (::rename(Platform::EncodePath(m_filePath).constData(), Platform::EncodePath(backup).constData()) == 0)
        return true;
    m_saveRefusal = QStringLiteral("Could not move '%1' to '%2': %3")
                        .arg(m_filePath, backup, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

void JsonConfigStore::Save(const NorvaneConfig& config)
{
    if (m_saveRefusal)
        throw IoError(QStringLiteral("The settings file '%1' was not saved: it could not be read or moved aside at "
                                     "start-up and is kept as it is (%2).")
                          .arg(m_filePath, *m_saveRefusal));
    // Neither the constructor nor Load makes the folder, so it may not exist yet.
    Platform::CreateDirectoryChain(QDir::cleanPath(QDir(m_directoryPath).absolutePath()));
    AtomicFile::Write(m_filePath, ConfigSerializer::Serialize(config));
}

void JsonConfigStore::SaveTo(const NorvaneConfig& config, const QString& path)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    // An export is a settings file too: never half-written, never a shared temporary.
    AtomicFile::Write(path, ConfigSerializer::Serialize(config));
}

std::unique_ptr<NorvaneConfig> JsonConfigStore::TryLoadFrom(const QString& path)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    // Every way the file can fail to be settings answers "none"; it is never touched.
    try {
        // Touches no data member, which lets it run on another thread beside Load and Save.
        return ConfigSerializer::Deserialize(Platform::ReadOutsideFile(path, MaxImportBytes));
    } catch (const ItemError&) {
    } catch (const FormatError&) {
    } catch (const InvalidDataError&) {
    }
    return nullptr;
}

} // namespace Norvane
