/*
 * Locates or takes the session files of other clients, decodes them to text and hands that to the
 * ConnectionImporters parsers. Import searches the user's folders, while ImportFile works on a
 * given path; both read through ReadText. A PuTTY session that fails is skipped on its own,
 * whereas an error in a FileZilla or WinSCP file ends the whole import, because there one file
 * holds all the sessions.
 */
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
    // Empty when the variable is unset, which the callers take as having no home to search.
    return qEnvironmentVariable("HOME");
}

QString ConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative value fails this test and falls back to ~/.config, as the XDG
    // convention requires.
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
        // Splits at the first "=", so "Key=a=b" keeps "a=b" as its value. Lines without "=" or
        // with an empty key are ignored.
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
    // Without a byte-order mark no encoding is detected and UTF-8 applies; the decoder drops the
    // mark from the text.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    return decoder.decode(bytes);
}

QList<ImportedConnection> ConnectionImportService::ParseFile(
    const QString& path, Parser parse, QList<SkippedSession>* skipped)
{
    // Read outside the try block: only parser errors get the path put in front of them.
    const QString text = ReadText(path);
    try {
        return parse(text, skipped);
    } catch (const FormatError& e) {
        throw FormatError(QStringLiteral("'%1', %2").arg(path, e.Message()));
    }
}

QList<ImportedConnection> ConnectionImportService::Import(ImportSource source, QList<SkippedSession>* skipped)
{
    switch (source) {
    case ImportSource::WinScp:
        return {};
    case ImportSource::Putty:
        return ImportPutty(skipped);
    case ImportSource::FileZilla:
        return ImportFileZilla(skipped);
    }
    return {};
}

QList<ImportedConnection> ConnectionImportService::ImportFile(
    ImportSource source, const QString& path, QList<SkippedSession>* skipped)
{
    switch (source) {
    case ImportSource::WinScp:
        return ParseFile(path, &ConnectionImporters::ParseWinScpIni, skipped);
    case ImportSource::FileZilla:
        return ParseFile(path, &ConnectionImporters::ParseFileZillaXml, skipped);
    case ImportSource::Putty:
        break;
    }
    return {};
}

QList<ImportedConnection> ConnectionImportService::ImportPutty(QList<SkippedSession>* skipped)
{
    const QString home = HomeFolder();
    if (home.isEmpty())
        return {};
    const QDir folder(home + QStringLiteral("/.putty/sessions"));
    QList<ImportedConnection> result;
    // Hidden files are included because a session name may start with a dot. Sorting by name fixes
    // the order of both lists, and a folder that does not exist yields no names.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // As with a registry key that cannot be opened, a session file that cannot be read
        // (or is refused) is left out, named as such, and the others are still imported.
        std::optional<QString> text;
        // These three errors leave `text` empty, which is the sign for an unreadable session
        // below; other exceptions end the import.
        try {
            text = ReadText(folder.filePath(name));
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        } catch (const FormatError&) {
        }
        // Unescaped only for the skip report; MapPutty receives the file name as it stands.
        const QString shown = ConnectionImporters::UnescapeDataString(name);
        if (!text) {
            if (skipped)
                skipped->append({ ConnectionImporters::ShownName(shown, QString()), ImportSkipReason::Unreadable });
            continue;
        }
        const SessionValues values = ParsePuttySession(*text);
        ImportSkipReason why {};
        // `why` is read only when no connection comes back.
        if (auto c = ConnectionImporters::MapPutty(name, values, &why))
            result.append(std::move(*c));
        else if (skipped) {
            // A session without a HostName is still reported, with an empty host.
            const auto host = values.find(QStringLiteral("HostName"));
            skipped->append(
                { ConnectionImporters::ShownName(shown, host == values.end() ? QString() : host->second), why });
        }
    }
    return result;
}

QList<ImportedConnection> ConnectionImportService::ImportFileZilla(QList<SkippedSession>* skipped)
{
    QStringList candidates;
    // The order matters: the configuration folder is preferred over the older ~/.filezilla
    // location.
    if (const QString config = ConfigHome(); !config.isEmpty())
        candidates.append(config + QStringLiteral("/filezilla/sitemanager.xml"));
    if (const QString home = HomeFolder(); !home.isEmpty())
        candidates.append(home + QStringLiteral("/.filezilla/sitemanager.xml"));
    for (const QString& path : candidates) {
        // The first file that exists decides. Its errors reach the caller, and the second
        // candidate is neither merged nor tried as a fallback.
        if (QFileInfo::exists(path))
            return ParseFile(path, &ConnectionImporters::ParseFileZillaXml, skipped);
    }
    return {};
}

} // namespace Norvane
