#pragma once

#include "Norvane.Core/NameComparer.h"

#include <QString>

#include <map>

namespace Norvane {

// The values of one saved session by name; names compare ordinally ignoring case, so a
// value stored as "hostname" is found under "HostName".
struct SessionValueNameLess
{
    bool operator()(const QString& a, const QString& b) const { return CompareOrdinalIgnoreCase(a, b) < 0; }
};
using SessionValues = std::map<QString, QString, SessionValueNameLess>;

} // namespace Norvane
