#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace Norvane::ArchiveKeys {

// '\' turned into '/', then every leading and trailing '/' removed. The root's key is "".
QString Normalize(QString name);
// The text after the last '/' (the whole key without one).
QString NameOf(const QString& key);
// The text before the last '/', or "".
QString ParentOf(const QString& key);
// The archive file's name without its last extension: the name of a single compressed
// file that stores none (data.txt.gz holds data.txt).
QString StemOf(const QString& archiveFileName);

// Whether a stored name (with '/' separators) may become a key: not absolute, no drive
// prefix, and every segment of its key a safe entry name. Such names cannot reach outside
// a folder that the archive is unpacked into.
bool IsSafeStoredName(const QString& rawName, const QString& key);

} // namespace Norvane::ArchiveKeys
