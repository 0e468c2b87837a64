/*
 * Checks what an entry derives from its own fields, namely its extension and hidden state, and
 * which field differences make two entries unequal.
 */
#include "Norvane.Core/FileSystem/FileSystemEntry.h"

#include <gtest/gtest.h>

namespace Norvane {

TEST(FileSystemEntryTests, ExtensionIsTextAfterLastDotOfFilesOnly)
{
    struct Case
    {
        const char* Name;
        bool IsDirectory;
        const char* Extension;
    };
    // A dot at index 0 starts no extension, so ".profile" has none, while the last dot of "..a" is
    // at index 1 and yields "a".
    const std::vector<Case> table {
        { "a.tar.gz", false, "gz" },
        { "Photo.JPG", false, "JPG" },
        { ".profile", false, "" },
        { "readme", false, "" },
        { "a.", false, "" },
        { "..a", false, "a" },
        { "x.d", true, "" },
        { "", false, "" },
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Name);
        // The path is the same in every row, so the expected extension can only come from the
        // name.
        FileSystemEntry entry { QString::fromUtf8(c.Name), VfsPath::FromLocal("/x"), 0, {}, {}, {}, c.IsDirectory,
            false };
        EXPECT_EQ(entry.Extension(), QString::fromUtf8(c.Extension));
    }
}

TEST(FileSystemEntryTests, EqualityComparesTimesAsInstantsAndHiddenFollowsAttributes)
{
    const DateTimeOffset utc = DateTimeOffset::FromTimeT(1'700'000'000);
    const FileSystemEntry a { "a", VfsPath::FromLocal("/a"), 5, utc, utc, FileEntryAttributes::Hidden, false, false };
    FileSystemEntry b = a;
    // The UTC ticks stay equal and only the second argument differs, which must not affect
    // equality.
    b.Modified = DateTimeOffset(utc.UtcTicks(), 120);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.IsHidden());
    b.Attributes = FileEntryAttributes::ReadOnly;
    EXPECT_FALSE(b.IsHidden());
    EXPECT_NE(a, b);
    // Copied from a again, so that letter case in the name is the sole difference.
    FileSystemEntry c = a;
    c.Name = "A";
    EXPECT_NE(a, c);
}

} // namespace Norvane
