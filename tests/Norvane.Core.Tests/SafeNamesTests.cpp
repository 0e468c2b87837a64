/*
 * Checks with a table which strings IsSafeEntryName accepts as the name of one entry.
 */
#include "Norvane.Core/SafeNames.h"

#include <gtest/gtest.h>

namespace Norvane {

TEST(SafeNamesTests, OnlyPlainSingleNamesAreSafe)
{
    // Separators of both kinds, line breaks, NUL, the empty name and the two dot names are
    // refused. Dots inside longer names, a lone space, a colon and a tab pass.
    const std::vector<std::pair<QString, bool>> table {
        { QString(), false },
        { QStringLiteral("."), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral("/"), false },
        { QStringLiteral("a\\b"), false },
        { QStringLiteral("..\\.."), false },
        { QStringLiteral("a\nb"), false },
        { QStringLiteral("a\r"), false },
        { QStringLiteral("a") + QChar(u'\0'), false },
        { QStringLiteral("..."), true },
        { QStringLiteral(".hidden"), true },
        { QStringLiteral("a..b"), true },
        { QStringLiteral(" "), true },
        { QStringLiteral("C:"), true },
        { QStringLiteral("tab\there"), true },
        { QStringLiteral("naïve €.txt"), true },
    };
    // The trace prints the failing name, which the bool alone would not show.
    for (const auto& [name, safe] : table) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(IsSafeEntryName(name), safe);
    }
}

} // namespace Norvane
