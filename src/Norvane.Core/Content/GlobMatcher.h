#pragma once

#include <QStringView>

namespace Norvane {

// Wildcard masks for names: '*' is any run of characters (also none), '?' exactly one;
// every other character, '.' included, stands for itself. Letter case is ignored.
class GlobMatcher
{
public:
    static bool IsMatch(QStringView name, QStringView mask);
};

} // namespace Norvane
