#pragma once

#include "Norvane.Core/Import/ImportedConnection.h"
#include "Norvane.Core/Import/SessionValues.h"
#include "Norvane.Core/Import/SkippedSession.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Norvane {

// Turns what other clients saved into ImportedConnection candidates. Reads no file itself:
// callers hand over the text or the values. Everything here is outside input: sessions
// whose host or user name could change what a connection or a URL means are skipped, a
// protocol that is not known is skipped rather than guessed, and passwords are never read.
// Every session left out is named with its reason to a caller that asks (`skipped`), so an
// import can say what it did not take.
class ConnectionImporters
{
public:
    // The sessions of a WinSCP INI text, in file order.
    static QList<ImportedConnection> ParseWinScpIni(const QString& text, QList<SkippedSession>* skipped = nullptr);
    // One WinSCP session, or none without a usable host or with an unknown protocol; then
    // `why` (when given) says which.
    static std::optional<ImportedConnection> MapWinScp(
        const QString& name, const SessionValues& values, ImportSkipReason* why = nullptr);
    // One PuTTY session (its escaped key or file name and its values), or none when it has
    // no usable host or is not an SSH session.
    static std::optional<ImportedConnection> MapPutty(
        const QString& keyName, const SessionValues& values, ImportSkipReason* why = nullptr);
    // The sites of a FileZilla site-manager text, in document order. A text that is not
    // well-formed XML, or that carries a document type definition, is a FormatError
    // naming the line; then nothing of it is returned.
    static QList<ImportedConnection> ParseFileZillaXml(const QString& text, QList<SkippedSession>* skipped = nullptr);
    // The name a session is shown under: its own name without format characters, control
    // characters as blanks; the host when that leaves nothing.
    static QString ShownName(const QString& name, const QString& host);
    // The port of a protocol when a session gives none; 22 for anything unknown.
    static int DefaultPort(const QString& protocol);

    // "%20" and friends back to text; byte runs are UTF-8, a "+" stays, a malformed or
    // non-UTF-8 sequence stays as written.
    static QString UnescapeDataString(const QString& text);
    // The sections of an INI text with their values, in file order.
    static QList<std::pair<QString, SessionValues>> ParseIniSections(const QString& text);
};

} // namespace Norvane
