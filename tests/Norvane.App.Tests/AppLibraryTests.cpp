#include <gtest/gtest.h>

#include <QString>

// The application layer has no services yet; this keeps its test executable honest.
TEST(AppLibrary, Links)
{
    EXPECT_EQ(QStringLiteral("a").size(), 1);
}
