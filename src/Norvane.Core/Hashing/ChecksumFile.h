#pragma once

#include "Norvane.Core/Hashing/ChecksumAlgorithm.h"
#include "Norvane.Core/Hashing/ChecksumEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

// Checksum lists: "<digest> *<name>\n" per file, UTF-8 without byte-order mark. Writers
// produce exactly that; readers also take CR LF, comments ("#", ";"), blank lines,
// upper-case digests and any run of blanks and asterisks before the name, so lists written
// by the usual command-line tools read too.
namespace ChecksumFile {

// ".crc32", ".md5", ".sha256"; ".sum" for a value outside the enumeration.
QString ExtensionFor(ChecksumAlgorithm algorithm);
// The algorithm that the text from the name's last dot names (case ignored), or none.
std::optional<ChecksumAlgorithm> AlgorithmFromName(const QString& name);
QString Format(const QList<ChecksumEntry>& entries);
// Never fails on content: lines it cannot use are dropped.
QList<ChecksumEntry> Parse(const QString& text);
bool IsHex(const QString& text);

} // namespace ChecksumFile

} // namespace Norvane
