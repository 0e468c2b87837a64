/*
 * Checks which quick access folders are in effect and which path each one resolves to. A list in
 * the settings replaces the built-in one as a whole, and a built-in key takes its path from the
 * user's home while an entry without a key uses its own path. The path test depends on the
 * environment, so it sets up a temporary home first and takes HOME away last.
 */
#include "Norvane.Core/Config/QuickAccessFolders.h"

#include "Norvane.Core/Config/NorvaneConfig.h"

#include "ScopedSettingsHome.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Passing QString() sets Key to an empty string, which is not the same as having no Key; the test
// for a missing key resets it afterwards.
QuickFolderConfig Folder(const QString& key, const QString& path = {})
{
    QuickFolderConfig f;
    f.Key = key;
    f.Path = path;
    return f;
}

TEST(QuickAccessFolders, EffectiveListIsTheSettingsOrTheSevenBuiltIns)
{
    QStringList keys;
    QList<bool> visible;
    for (const QuickFolderConfig& f : QuickAccessFolders::Effective(nullptr)) {
        keys.append(*f.Key);
        visible.append(f.Visible);
        // Built-in entries carry no path of their own, as it is worked out from the key when
        // needed.
        EXPECT_EQ(f.Path, QString());
    }
    EXPECT_EQ(keys,
        (QStringList {
            "vol.home", "vol.desktop", "vol.documents", "vol.downloads", "vol.pictures", "vol.music", "vol.videos" }));
    // Matches the keys by position: the first four, home to downloads, are shown and the last
    // three are hidden.
    EXPECT_EQ(visible, (QList<bool> { true, true, true, true, false, false, false }));
    EXPECT_EQ(QuickAccessFolders::Defaults().at(3).Name, QStringLiteral("Downloads"));

    NorvaneConfig config;
    EXPECT_EQ(QuickAccessFolders::Effective(&config), QuickAccessFolders::Defaults());
    // One custom entry is enough to push out all seven built-ins; the lists are not merged.
    config.QuickFolders() = { Folder(QString(), QStringLiteral("/srv")) };
    EXPECT_EQ(QuickAccessFolders::Effective(&config), config.QuickFolders());
}

// The built-in folders come from the freedesktop user folders of the (temporary) home.
TEST(QuickAccessFolders, PathsFollowTheUserFoldersOfTheHome)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    const QString h = home.Path();
    // Desktop switched off (set to the home itself), music moved, the rest at Qt's defaults.
    home.Write(QStringLiteral("user-dirs.dirs"),
        "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"$HOME/Sound\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    const struct
    {
        const char* Key;
        QString Path;
    } table[] {
        { "vol.home", h }, { "vol.desktop", QString() }, { "vol.documents", h + "/Docs" },
        { "vol.downloads", h + "/Downloads" }, // never made: the caller checks existence
        { "vol.music", h + "/Sound" }, { "vol.pictures", h + "/Pictures" }, { "vol.nothing", QString() },
        { "VOL.HOME", QString() }, // keys are exact
    };
    // Each entry also carries "/ignored", so the table proves that a key wins over the path, and
    // that an unknown key gives an empty result instead of falling back to it.
    for (const auto& c : table) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(
            QuickAccessFolders::ResolvePath(Folder(QString::fromLatin1(c.Key), QStringLiteral("/ignored"))), c.Path);
    }
    EXPECT_EQ(QuickAccessFolders::ResolvePath(Folder(QString(), QStringLiteral("/srv/Data"))), "/srv/Data");
    QuickFolderConfig nullKey = Folder(QString(), QStringLiteral("/x"));
    nullKey.Key.reset();
    EXPECT_EQ(QuickAccessFolders::ResolvePath(nullKey), QStringLiteral("/x"));

    // Without HOME the answer must be empty, not a path built on some other folder.
    const ScopedEnvironment noHome { { "HOME", std::nullopt } };
    EXPECT_EQ(QuickAccessFolders::DownloadsPath(), QString());
    EXPECT_EQ(QuickAccessFolders::ResolvePath(Folder(QStringLiteral("vol.home"))), QString());
}

} // namespace
