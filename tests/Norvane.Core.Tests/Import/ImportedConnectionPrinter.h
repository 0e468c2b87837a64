#pragma once

// Readable failures for tests that compare imported sessions.
#include "Norvane.Core/Import/ImportedConnection.h"
#include "Norvane.Core/Import/SkippedSession.h"

#include <ostream>

namespace Norvane {
inline void PrintTo(const ImportedConnection& c, std::ostream* os)
{
    *os << c.ToString().toStdString();
}
inline void PrintTo(const SkippedSession& s, std::ostream* os)
{
    *os << "SkippedSession { " << s.Name.toStdString() << ", reason " << int(s.Reason) << " }";
}
} // namespace Norvane
