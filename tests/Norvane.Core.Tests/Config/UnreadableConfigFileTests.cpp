/*
 * Checks that a settings file the user may not read is left untouched: the service runs on
 * defaults and refuses to save, import or export. Permission bits do not bind root, so under root
 * the checks run in a child process with an ordinary user id, started from this same test binary.
 * The parent prepares the folder, passes its path through an environment variable and inspects the
 * files afterwards.
 */
#include "ConfigTestFiles.h"

#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Tests;

namespace {

// Carries the settings folder from the parent test to the child process.
constexpr char ChildFolderVariable[] = "NORVANE_TEST_UNREADABLE_SETTINGS_DIR";
// Light differs from the default Dark, so seeing Dark proves that this content was not read. The
// import file uses System as a third, distinct value.
const QByteArray OriginalContent = R"({"theme": "Light"})";

// What a user who cannot read the settings file sees: defaults, and no write that would
// replace the file they cannot see.
void RunAsUserWhoCannotRead(const QString& folder)
{
    auto store = std::make_shared<JsonConfigStore>(folder);
    ConfigService service(store);
    EXPECT_EQ(service.Current().Theme(), QStringLiteral("Dark"));
    EXPECT_FALSE(QFileInfo::exists(store->FilePath() + QStringLiteral(".bak")));
    EXPECT_THROW(store->Save(service.Current()), IoError);
    // The import file itself is readable, so what stands in the way is the settings file that must
    // not be replaced. The theme stays Dark and does not turn into System.
    EXPECT_FALSE(service.Import(QDir(folder).filePath(QStringLiteral("import.json"))));
    EXPECT_EQ(service.Current().Theme(), QStringLiteral("Dark"));
    // The settings in memory are just defaults here, so an exported file would say Dark where the
    // user's own file says Light.
    EXPECT_FALSE(service.Export(QDir(folder).filePath(QStringLiteral("export.json"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("export.json"))));
}

// Started by the test below under an unprivileged user id; never run on its own.
TEST(UnreadableConfigFile, DISABLED_ChildSide)
{
    const QString folder = qEnvironmentVariable(ChildFolderVariable);
    ASSERT_FALSE(folder.isEmpty());
    // As root the file would be readable and the checks below would test the wrong situation.
    ASSERT_NE(::geteuid(), 0u);
    RunAsUserWhoCannotRead(folder);
}

TEST(UnreadableConfigFile, IsNeitherMovedAsideNorOverwritten)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Writable by everyone, so a move or a replacing save would succeed if it were tried.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString file = QDir(folder).filePath(QStringLiteral("config.json"));
    ASSERT_TRUE(WriteBytes(file, OriginalContent));
    ASSERT_TRUE(WriteBytes(QDir(folder).filePath(QStringLiteral("import.json")), R"({"theme": "System"})"));
    // Set explicitly, because the umask could otherwise leave the import file closed to the
    // child's user and make the import fail for another reason.
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(folder).filePath(QStringLiteral("import.json"))).constData(), 0644), 0);

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
        RunAsUserWhoCannotRead(folder);
    } else {
        // Permission bits deny root nothing: the subject runs as "nobody", for whom the
        // root-owned 0600 file is unreadable.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        ASSERT_FALSE(setpriv.isEmpty()) << "setpriv is needed to run the subject unprivileged";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildFolderVariable), folder);
        // The inherited values may point into root's home, which the child's user may be unable to
        // enter.
        env.insert(QStringLiteral("HOME"), folder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Clearing the supplementary groups matters because setpriv would otherwise need another
        // choice for root's groups. The child test is disabled, so it needs both the filter and
        // the switch that runs disabled tests.
        child.start(setpriv,
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=UnreadableConfigFile.DISABLED_ChildSide") });
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // An exit code of 0 is not enough, since a filter that matches no test also ends with
        // success.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.constData();
    }

    // Gives the owner read access again; without it the non-root branch could not compare the
    // content.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(ReadBytes(file), OriginalContent);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bak")));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
}

} // namespace
