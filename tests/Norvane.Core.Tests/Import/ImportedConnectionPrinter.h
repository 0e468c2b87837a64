#pragma once

// Readable failures for tests that compare imported sessions.
#include "Norvane.Core/Import/ImportedConnection.h"

#include <ostream>

namespace Norvane {
inline void PrintTo(const ImportedConnection& c, std::ostream* os)
{
    *os << c.ToString().toStdString();
}
} // namespace Norvane
