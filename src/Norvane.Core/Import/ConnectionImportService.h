#pragma once

#include "Norvane.Core/Import/ImportSource.h"
#include "Norvane.Core/Import/ImportedConnection.h"
#include "Norvane.Core/Import/SkippedSession.h"

#include <QList>
#include <QString>

namespace Norvane {

// Finds the sessions other clients saved for the current user and reads them through
// ConnectionImporters. Here the sources are files:
// - PuTTY: one file per session in ~/.putty/sessions ("Key=Value" lines; the file name is
//   the escaped session name);
// - FileZilla: sitemanager.xml in $XDG_CONFIG_HOME/filezilla, else in ~/.filezilla;
// - WinSCP keeps its sessions in the registry of another system, so it has no place here:
//   its INI file comes from the user (ImportFile).
// The files are outside input: over-large ones and anything but a regular file are
// refused, malformed ones are a FormatError naming the file and line, and nothing of such a
// file is imported. Runs on the caller's thread and keeps no state.
class ConnectionImportService
{
public:
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

    // The candidates of one source in the order the source lists them; an empty list for a
    // source that is not installed or has no sessions, and for a value outside the
    // enumeration. A site-manager file that exists and cannot be read raises its error.
    // The sessions found and left out go to `skipped`, in the same order, when it is given.
    static QList<ImportedConnection> Import(ImportSource source, QList<SkippedSession>* skipped = nullptr);
    // The candidates of a file the user picked: a WinSCP INI file for WinScp, a site-manager
    // or exported XML file for FileZilla. Other sources give an empty list.
    static QList<ImportedConnection> ImportFile(
        ImportSource source, const QString& path, QList<SkippedSession>* skipped = nullptr);

    // The whole text of a regular file of at most MaxFileBytes: UTF-8 unless a byte-order
    // mark says otherwise. I/O and access errors name the file.
    static QString ReadText(const QString& path);

private:
    using Parser = QList<ImportedConnection> (*)(const QString& text, QList<SkippedSession>* skipped);

    static QList<ImportedConnection> ImportPutty(QList<SkippedSession>* skipped);
    static QList<ImportedConnection> ImportFileZilla(QList<SkippedSession>* skipped);
    // Runs a parser over a file's text; a FormatError names the file.
    static QList<ImportedConnection> ParseFile(const QString& path, Parser parse, QList<SkippedSession>* skipped);
};

} // namespace Norvane
