/*
 * Pins down what JsonConfigStore returns and what it leaves on disk when the settings file is
 * missing, damaged, unreadable or just null. The tests point a store at a folder inside a
 * temporary directory, load, and then look at both the config and the files, because the outcome
 * of a load decides whether a later save may write. Damaged content goes to a ".bak" file and the
 * next save starts afresh. Content that could not be read or moved has no other copy, so saving
 * throws IoError instead of replacing it.
 */
#include "ConfigTestFiles.h"

#include "Norvane.Core/Config/ConfigSerializer.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Tests;

namespace {

// GoogleTest builds a new fixture for every test, so each one gets its own temporary root, deleted
// with the fixture.
class JsonConfigStoreTest : public ::testing::Test
{
protected:
    // Lies below the temporary root and does not exist until PutFile, a test or a save makes it,
    // which lets a test prove that loading alone creates nothing.
    QString Folder() const { return m_root.filePath(QStringLiteral("NorvaneVarnock")); }
    QString File() const { return Folder() + QStringLiteral("/config.json"); }
    // Returns void because the ASSERT macros need that. A failed assertion leaves this helper and
    // marks the test as failed, but does not stop the calling test body.
    void PutFile(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        ASSERT_TRUE(WriteBytes(File(), content));
    }

    QTemporaryDir m_root;
};

TEST_F(JsonConfigStoreTest, MissingFileGivesDefaultsAndCreatesNothingUntilTheFirstSave)
{
    JsonConfigStore store(Folder());
    EXPECT_EQ(store.FilePath(), File());
    const auto config = store.Load();
    EXPECT_EQ(config->Theme(), QStringLiteral("Dark"));
    EXPECT_EQ(config->Language(), QStringLiteral("en"));
    EXPECT_TRUE(config->Bookmarks().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Folder()));

    store.Save(*config);
    EXPECT_EQ(ReadBytes(File()), ConfigSerializer::Serialize(*config));
    // A leftover ".tmp" would mean that the save did not finish by putting its work under the
    // final name.
    EXPECT_FALSE(QFileInfo::exists(File() + QStringLiteral(".tmp")));
}

struct CorruptCase
{
    const char* Name;
    QByteArray Content;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class JsonConfigStoreCorrupt : public JsonConfigStoreTest, public ::testing::WithParamInterface<CorruptCase>
{
};

TEST_P(JsonConfigStoreCorrupt, IsMovedAsideDefaultsAreUsedAndTheNextSaveWritesAFreshFile)
{
    PutFile(GetParam().Content);
    // An older backup already holds the name, so the move has to replace it; a plain QFile::rename
    // would refuse.
    ASSERT_TRUE(WriteBytes(File() + QStringLiteral(".bak"), "older backup"));
    JsonConfigStore store(Folder());
    const auto config = store.Load();
    EXPECT_EQ(config->Theme(), QStringLiteral("Dark"));
    EXPECT_TRUE(config->Connections().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(File()));
    EXPECT_EQ(ReadBytes(File() + QStringLiteral(".bak")), GetParam().Content);

    config->SetTheme(QStringLiteral("Light"));
    store.Save(*config);
    EXPECT_EQ(ReadBytes(File()), ConfigSerializer::Serialize(*config));
    // The backup still holds the damaged bytes after the save, so the user can recover them even
    // once a good file is back.
    EXPECT_EQ(ReadBytes(File() + QStringLiteral(".bak")), GetParam().Content);
}

// Two inputs fail as JSON text, one is valid JSON whose port is the string "21" instead of a
// number, and one holds the byte 0xFF, which cannot occur in UTF-8. All four must count as
// corrupt. The lambda supplies readable test names, which must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, JsonConfigStoreCorrupt,
    ::testing::Values(CorruptCase { "emptyFile", "" }, CorruptCase { "loneBrace", "{" },
        CorruptCase { "quotedPort", R"({"connections": [{"id": "a", "host": "h", "port": "21"}]})" },
        CorruptCase { "invalidUtf8", "{\"theme\": \"\xFF\"}" }),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.Name); });

TEST_F(JsonConfigStoreTest, FileHoldingOnlyNullGivesDefaultsAndStaysInPlace)
{
    // The text null is valid JSON, so it parses without error and gives no reason to move the file
    // aside, though it holds no settings.
    PutFile("null");
    JsonConfigStore store(Folder());
    EXPECT_EQ(store.Load()->Theme(), QStringLiteral("Dark"));
    EXPECT_EQ(ReadBytes(File()), QByteArray("null"));
    EXPECT_FALSE(QFileInfo::exists(File() + QStringLiteral(".bak")));
}

TEST_F(JsonConfigStoreTest, AFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    PutFile("{ broken");
    // A non-empty folder at the backup name makes the move fail.
    ASSERT_TRUE(QDir().mkpath(File() + QStringLiteral(".bak/inside")));
    JsonConfigStore store(Folder());
    const auto config = store.Load();
    EXPECT_EQ(config->Theme(), QStringLiteral("Dark"));
    // The damaged file is still at its own name and has no backup, so a save here would destroy
    // the sole copy.
    EXPECT_THROW(store.Save(*config), IoError);
    EXPECT_EQ(ReadBytes(File()), QByteArray("{ broken"));
}

TEST_F(JsonConfigStoreTest, AReadErrorIsNotCorruptionAndTheFileIsNeverOverwritten)
{
    // A folder at the file's name reads with an I/O error.
    ASSERT_TRUE(QDir().mkpath(File()));
    // The inner file keeps the folder from being empty, so it can be neither removed as an empty
    // folder nor replaced by a rename without notice.
    ASSERT_TRUE(WriteBytes(File() + QStringLiteral("/keep"), "x"));
    JsonConfigStore store(Folder());
    const auto config = store.Load();
    EXPECT_EQ(config->Theme(), QStringLiteral("Dark"));
    EXPECT_FALSE(QFileInfo::exists(File() + QStringLiteral(".bak")));
    // Written as try and catch because the message is checked too: it has to name the file that
    // blocked the save.
    try {
        store.Save(*config);
        FAIL() << "the save went through";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(File()));
    }
    EXPECT_TRUE(QFileInfo(File() + QStringLiteral("/keep")).isFile());
}

TEST_F(JsonConfigStoreTest, SavingRecreatesADeletedFolderAndReadsBackUnchanged)
{
    JsonConfigStore store(Folder());
    auto config = store.Load();
    // One character fits Latin-1 (0xE9) and the other does not (0x4E2D), so a round trip through a
    // narrower encoding than UTF-8 would change the path.
    config->SetExternalEditorPath(QStringLiteral("/opt/") + QChar(0xE9) + QChar(0x4E2D));
    store.Save(*config);
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    // The same store saves again after its folder has gone, so it may not rely on having made the
    // folder earlier.
    store.Save(*config);
    EXPECT_EQ(store.Load()->ExternalEditorPath(), config->ExternalEditorPath());
}

TEST_F(JsonConfigStoreTest, TryLoadFromAnswersNoneForBadFilesAndLeavesThemAlone)
{
    JsonConfigStore store(Folder());
    const QString malformed = m_root.filePath(QStringLiteral("bad.json"));
    ASSERT_TRUE(WriteBytes(malformed, "{ nope"));
    EXPECT_EQ(store.TryLoadFrom(m_root.filePath(QStringLiteral("missing.json"))), nullptr);
    // The temporary root is a folder, so this covers a path that exists but cannot be read as a
    // file.
    EXPECT_EQ(store.TryLoadFrom(m_root.path()), nullptr);
    EXPECT_EQ(store.TryLoadFrom(malformed), nullptr);
    // Unlike Load, TryLoadFrom works on a file the user picked, so malformed content must be
    // neither moved nor changed.
    EXPECT_EQ(ReadBytes(malformed), QByteArray("{ nope"));
    EXPECT_FALSE(QFileInfo::exists(malformed + QStringLiteral(".bak")));
    // A null path is a mistake by the caller and throws, whereas a bad file is an expected outcome
    // and gives nullptr.
    EXPECT_THROW(store.TryLoadFrom(QString()), ArgumentError);
    EXPECT_THROW(store.SaveTo(NorvaneConfig(), QString()), ArgumentError);
}

} // namespace
