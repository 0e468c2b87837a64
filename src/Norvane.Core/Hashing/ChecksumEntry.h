#pragma once

#include <QString>

namespace Norvane {

// One line of a checksum list: the expected digest and the name as the list writes it (a
// bare name or a relative path with "/" or "\"), resolved by the reader against the list's
// folder.
struct ChecksumEntry
{
    QString ExpectedHash;
    QString FileName;

    // "ChecksumEntry { ExpectedHash = …, FileName = … }"
    QString ToString() const;

    bool operator==(const ChecksumEntry&) const = default;
};

} // namespace Norvane
