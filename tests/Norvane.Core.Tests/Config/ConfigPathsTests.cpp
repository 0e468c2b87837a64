/*
 * Checks which settings folder is chosen for a given program folder and set of environment
 * variables, with real folders and files made inside a temporary directory. Tests put variables in
 * m_vars, may lay down the marker, and then compare the resolved path. Env() takes a snapshot, so
 * variables have to be set before it is called.
 */
#include "Norvane.Core/Config/ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

class ConfigPathsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Program())); }

    QString Program() const { return m_dir.filePath(QStringLiteral("program")); }
    QString Home() const { return m_dir.filePath(QStringLiteral("home")); }

    ConfigPaths::Environment Env() const
    {
        // The lambda captures this copy, so a later change to m_vars does not reach an Environment
        // already handed out. A name missing from the map yields a null QString.
        const QHash<QString, QString> vars = m_vars;
        return { Program(), [vars](const char* name) { return vars.value(QString::fromLatin1(name)); } };
    }

    void PutMarkerFile() const
    {
        // Opening for writing is enough to create the file, which stays empty and is closed by the
        // destructor.
        QFile marker(QDir(Program()).filePath(QStringLiteral(".portable")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_dir;
    QHash<QString, QString> m_vars;
};

TEST_F(ConfigPathsTest, PortableMarkerFileSelectsConfigBesideTheProgram)
{
    m_vars[QStringLiteral("HOME")] = Home();
    PutMarkerFile();
    EXPECT_TRUE(ConfigPaths::IsPortableMarkerPresent(Env()));
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env()), QDir(Program()).filePath(QStringLiteral("config")));
    // Resolving the path must leave the disk alone: neither the portable folder nor the unused
    // home may appear.
    EXPECT_FALSE(QFileInfo::exists(QDir(Program()).filePath(QStringLiteral("config"))));
    EXPECT_FALSE(QFileInfo::exists(Home()));
    // An explicit answer replaces the marker test.
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env(), false), Home() + QStringLiteral("/.config/NorvaneVarnock"));
}

TEST_F(ConfigPathsTest, AFolderNamedLikeTheMarkerDoesNotCount)
{
    m_vars[QStringLiteral("HOME")] = Home();
    ASSERT_TRUE(QDir().mkpath(QDir(Program()).filePath(QStringLiteral(".portable"))));
    EXPECT_FALSE(ConfigPaths::IsPortableMarkerPresent(Env()));
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env()), Home() + QStringLiteral("/.config/NorvaneVarnock"));
    // With an explicit true the marker is not needed, so the portable path comes back even though
    // the test above it said no.
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env(), true), QDir(Program()).filePath(QStringLiteral("config")));
}

TEST_F(ConfigPathsTest, ConfigHomeIsCreatedButTheSettingsFolderIsNot)
{
    // Two levels that do not exist yet, so the parent folder has to be created as well.
    const QString xdg = m_dir.filePath(QStringLiteral("xdg/config"));
    m_vars[QStringLiteral("XDG_CONFIG_HOME")] = xdg;
    m_vars[QStringLiteral("HOME")] = Home();
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env()), xdg + QStringLiteral("/NorvaneVarnock"));
    EXPECT_TRUE(QFileInfo(xdg).isDir());
    EXPECT_FALSE(QFileInfo::exists(xdg + QStringLiteral("/NorvaneVarnock")));
}

TEST_F(ConfigPathsTest, RelativeConfigHomeIsIgnored)
{
    m_vars[QStringLiteral("XDG_CONFIG_HOME")] = QStringLiteral("relative/dir");
    m_vars[QStringLiteral("HOME")] = Home();
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env()), Home() + QStringLiteral("/.config/NorvaneVarnock"));
}

TEST_F(ConfigPathsTest, WithoutAnyConfigHomeFallsBackBesideTheProgram)
{
    // m_vars is still empty here, so neither XDG_CONFIG_HOME nor HOME has a value.
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env()), QDir(Program()).filePath(QStringLiteral("config")));
    // A config home that cannot be made counts as none.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    // Opening creates a regular file named "file", and no folder can be made beneath it, so
    // "file/config" is bound to fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    m_vars[QStringLiteral("XDG_CONFIG_HOME")] = m_dir.filePath(QStringLiteral("file/config"));
    EXPECT_EQ(ConfigPaths::ResolveDirectory(Env()), QDir(Program()).filePath(QStringLiteral("config")));
}

} // namespace
