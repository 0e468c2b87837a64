#include "Norvane.Core/Import/ConnectionImportService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Import/ConnectionImporters.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

QString HomeFolder()
{
    return qEnvironmentVariable("HOME");
}

QString ConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configured))
        return configured;
    const QString home = HomeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

[[noreturn]] void ThrowTooLarge(const QString& path)
{
    throw FormatError(QStringLiteral("'%1' is larger than %2 MiB and is not read.")
                          .arg(path)
                          .arg(ConnectionImportService::MaxFileBytes / (1024 * 1024)));
}

// PuTTY's session file: "Key=Value" lines; later keys replace earlier ones.
SessionValues ParsePuttySession(const QString& text)
{
    SessionValues values;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert_or_assign(line.left(equals).toString(), line.mid(equals + 1).toString());
    }
    return values;
}

} // namespace

QString ConnectionImportService::ReadText(const QString& path)
{
    // Non-blocking open: a pipe put in a session file's place must not hang the import.
    const FileDescriptor fd(
        ::open(Platform::EncodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    struct stat info
    {
    };
    if (::fstat(fd.Get(), &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not read '%1'").arg(path));
    if (!S_ISREG(info.st_mode))
        throw IoError(QStringLiteral("'%1' is not a regular file.").arg(path));
    if (info.st_size > MaxFileBytes)
        ThrowTooLarge(path);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowLastErrno(QStringLiteral("Could not read '%1'").arg(path));
        if (n == 0)
            break;
        if (bytes.size() + n > MaxFileBytes) // grew while read
            ThrowTooLarge(path);
        bytes.append(buffer, n);
    }
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    return decoder.decode(bytes);
}

QList<ImportedConnection> ConnectionImportService::ParseFile(
    const QString& path, QList<ImportedConnection> (*parse)(const QString& text))
{
    const QString text = ReadText(path);
    try {
        return parse(text);
    } catch (const FormatError& e) {
        throw FormatError(QStringLiteral("'%1', %2").arg(path, e.Message()));
    }
}

QList<ImportedConnection> ConnectionImportService::Import(ImportSource source)
{
    switch (source) {
    case ImportSource::WinScp:
        return {};
    case ImportSource::Putty:
        return ImportPutty();
    case ImportSource::FileZilla:
        return ImportFileZilla();
    }
    return {};
}

QList<ImportedConnection> ConnectionImportService::ImportFile(ImportSource source, const QString& path)
{
    switch (source) {
    case ImportSource::WinScp:
        return ParseFile(path, &ConnectionImporters::ParseWinScpIni);
    case ImportSource::FileZilla:
        return ParseFile(path, &ConnectionImporters::ParseFileZillaXml);
    case ImportSource::Putty:
        break;
    }
    return {};
}

QList<ImportedConnection> ConnectionImportService::ImportPutty()
{
    const QString home = HomeFolder();
    if (home.isEmpty())
        return {};
    const QDir folder(home + QStringLiteral("/.putty/sessions"));
    QList<ImportedConnection> result;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // As with a registry key that cannot be opened, a session file that cannot be read
        // (or is refused) is left out and the others are still imported.
        QString text;
        try {
            text = ReadText(folder.filePath(name));
        } catch (const IoError&) {
            continue;
        } catch (const AccessDeniedError&) {
            continue;
        } catch (const FormatError&) {
            continue;
        }
        if (auto c = ConnectionImporters::MapPutty(name, ParsePuttySession(text)))
            result.append(std::move(*c));
    }
    return result;
}

QList<ImportedConnection> ConnectionImportService::ImportFileZilla()
{
    QStringList candidates;
    if (const QString config = ConfigHome(); !config.isEmpty())
        candidates.append(config + QStringLiteral("/filezilla/sitemanager.xml"));
    if (const QString home = HomeFolder(); !home.isEmpty())
        candidates.append(home + QStringLiteral("/.filezilla/sitemanager.xml"));
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return ParseFile(path, &ConnectionImporters::ParseFileZillaXml);
    }
    return {};
}

} // namespace Norvane
