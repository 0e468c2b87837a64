#pragma once

#include <QString>
#include <QtGlobal>

namespace Norvane {

// Byte counts for people: "0 B", "512 B", "1.3 KB", "1024 KB", ... "PB", steps of 1024.
// The number is always written with a decimal point, whatever the user's locale.
class SizeFormatter
{
public:
    static QString Humanize(qint64 bytes);
};

} // namespace Norvane
