#include "Norvane.Core/Import/ConnectionImportService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Import/ConnectionImporters.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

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
    const QByteArray bytes = Platform::ReadOutsideFile(path, MaxFileBytes);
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
