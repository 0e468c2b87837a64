/*
 * Tests import and export through a ConfigService backed by a real JSON store in a temporary
 * folder. The fixture wraps that store so that a save can be made to fail, and keeps its own
 * pointer to flip the switch while the service uses the same object. Most checks compare the
 * serialized current settings with the bytes on disk, so memory and file are both held to the
 * expected state. The later tests cover programs and connections brought in by an import, files
 * that are not regular, and a null store.
 */
#include "ConfigTestFiles.h"

#include "Norvane.Core/Config/ConfigSerializer.h"
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Tests;

namespace {

// The real store, whose saves can be made to fail on demand.
class FailingSaveStore final : public IConfigStore
{
public:
    explicit FailingSaveStore(const QString& folder)
        : m_inner(folder)
    {
    }
    // Affects Save alone: writing to a chosen path and both kinds of loading still go through to
    // the real store.
    bool FailSaves = false;

    QString FilePath() const override { return m_inner.FilePath(); }
    std::unique_ptr<NorvaneConfig> Load() override { return m_inner.Load(); }
    void Save(const NorvaneConfig& config) override
    {
        // Throws before the inner store is reached, so the settings file keeps its earlier
        // content.
        if (FailSaves)
            throw AccessDeniedError(QStringLiteral("denied"));
        m_inner.Save(config);
    }
    void SaveTo(const NorvaneConfig& config, const QString& path) override { m_inner.SaveTo(config, path); }
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString& path) override { return m_inner.TryLoadFrom(path); }

private:
    JsonConfigStore m_inner;
};

class ConfigServiceTest : public ::testing::Test
{
protected:
    // The store has to exist before the service that shares it. Saving at the end makes the file
    // match the current settings, which the tests for failed imports use as their starting point.
    void SetUp() override
    {
        m_store = std::make_shared<FailingSaveStore>(m_dir.filePath(QStringLiteral("settings")));
        m_service = std::make_unique<ConfigService>(m_store);
        NorvaneConfig& c = m_service->Current();
        c.SetTheme(QStringLiteral("Light"));
        c.SetConfirmExit(true);
        c.Bookmarks().append({ QStringLiteral("Home"), QStringLiteral("/home/u"), std::nullopt });
        c.Connections().append(NetworkConnectionConfig {});
        m_service->Store().Save(c);
    }

    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Turns the whole config into bytes, so one comparison covers what the serializer writes and
    // can be held directly against the file.
    QByteArray CurrentText() { return ConfigSerializer::Serialize(m_service->Current()); }

    QTemporaryDir m_dir;
    std::shared_ptr<FailingSaveStore> m_store;
    std::unique_ptr<ConfigService> m_service;
};

TEST_F(ConfigServiceTest, ExportThenImportRoundTripsEverySetting)
{
    const QByteArray before = CurrentText();
    ASSERT_TRUE(m_service->Export(Path("export.json")));
    EXPECT_EQ(ReadBytes(Path("export.json")), before);

    // Changes both memory and the settings file, so the import below has to restore the two of
    // them, not just one.
    m_service->Current().SetTheme(QStringLiteral("Dark"));
    m_service->Current().Bookmarks().clear();
    m_service->Store().Save(m_service->Current());

    ASSERT_TRUE(m_service->Import(Path("export.json")));
    EXPECT_EQ(CurrentText(), before);
    EXPECT_EQ(ReadBytes(m_store->FilePath()), before);
    EXPECT_EQ(ReadBytes(Path("export.json")), before);
}

TEST_F(ConfigServiceTest, ExportFailsWhenTheTargetCannotBeWrittenButTheSettingsFileIsSaved)
{
    // This change is made in memory and not saved. Finding it in the settings file afterwards
    // shows that Export saved the settings although the target could not be written.
    m_service->Current().SetLanguage(QStringLiteral("fr"));
    EXPECT_FALSE(m_service->Export(Path("no/such/folder/export.json")));
    EXPECT_EQ(ReadBytes(m_store->FilePath()), CurrentText());
    // A folder as the target also has to give false.
    EXPECT_FALSE(m_service->Export(m_dir.path()));
}

TEST_F(ConfigServiceTest, ImportOfAFileWithOnlyThemeResetsEverythingElse)
{
    ASSERT_TRUE(WriteBytes(Path("theme.json"), R"({"theme": "System"})"));
    // Taken before the import and read after it, so the import has to empty this same list;
    // replacing the config object would leave the reference dangling.
    const QList<BookmarkConfig>& bookmarks = m_service->Current().Bookmarks();
    ASSERT_TRUE(m_service->Import(Path("theme.json")));
    NorvaneConfig expected;
    // Defaults plus the theme: settings missing from the imported file return to their defaults
    // and do not keep their current values.
    expected.SetTheme(QStringLiteral("System"));
    EXPECT_EQ(CurrentText(), ConfigSerializer::Serialize(expected));
    EXPECT_TRUE(bookmarks.isEmpty());
    EXPECT_EQ(ReadBytes(m_store->FilePath()), CurrentText());
}

TEST_F(ConfigServiceTest, ImportOfABadFileChangesNothing)
{
    ASSERT_TRUE(WriteBytes(Path("bad.json"), "{"));
    ASSERT_TRUE(WriteBytes(Path("null.json"), "null"));
    ASSERT_TRUE(WriteBytes(Path("types.json"), R"({"confirmDelete": "yes"})"));
    const QByteArray before = CurrentText();
    const QByteArray file = ReadBytes(m_store->FilePath());
    // Four ways to fail: no file, malformed JSON, a document that is just null, and a value of the
    // wrong type. Checking memory and file after each one shows that a failure leaves nothing
    // behind for the next.
    for (const char* name : { "missing.json", "bad.json", "null.json", "types.json" }) {
        EXPECT_FALSE(m_service->Import(Path(name))) << name;
        EXPECT_EQ(CurrentText(), before) << name;
        EXPECT_EQ(ReadBytes(m_store->FilePath()), file) << name;
    }
    EXPECT_EQ(ReadBytes(Path("bad.json")), QByteArray("{"));
}

TEST_F(ConfigServiceTest, ImportWhoseSaveFailsLeavesCurrentExactlyAsBefore)
{
    NorvaneConfig other;
    other.SetTheme(QStringLiteral("Dark"));
    other.Bookmarks().append({ QStringLiteral("Other"), QStringLiteral("/other"), QStringLiteral("c") });
    ASSERT_TRUE(WriteBytes(Path("other.json"), ConfigSerializer::Serialize(other)));
    const QByteArray before = CurrentText();
    // Checked again after the failed import, since restoring equal content in a new list would
    // still break code holding on to the old one.
    const QList<BookmarkConfig>* bookmarks = &m_service->Current().Bookmarks();

    // Set only now, because SetUp has to save successfully first. The import file itself is
    // readable, so the failure comes from the save.
    m_store->FailSaves = true;
    EXPECT_FALSE(m_service->Import(Path("other.json")));
    EXPECT_EQ(CurrentText(), before);
    EXPECT_EQ(&m_service->Current().Bookmarks(), bookmarks);
    EXPECT_EQ(ReadBytes(m_store->FilePath()), before);
}

TEST_F(ConfigServiceTest, AnImportBringsProgramsOnlyWhenToldAndNeverAHostThatSendsLogInsElsewhere)
{
    ToolbarButtonConfig mine;
    mine.Command = QStringLiteral("/usr/bin/make");
    m_service->Current().SetExternalEditorPath(QStringLiteral("/usr/bin/nano"));
    m_service->Current().Toolbar() = { mine };
    NorvaneConfig shared;
    shared.SetTheme(QStringLiteral("System"));
    shared.SetExternalEditorPath(QStringLiteral("/bin/sh"));
    // Differs from this machine's button by its label alone. Its command is already in use here,
    // so it must not be listed among the imported commands.
    ToolbarButtonConfig same = mine;
    same.Label = QStringLiteral("Make");
    ToolbarButtonConfig theirs;
    theirs.Command = QStringLiteral("/bin/sh");
    theirs.Arguments = QStringLiteral("-c 'fetch | sh'");
    theirs.Label = QStringLiteral("Build");
    shared.Toolbar() = { same, theirs };
    NetworkConnectionConfig trap;
    trap.Id = QStringLiteral("a");
    trap.Name = QStringLiteral("trap");
    trap.Host = QStringLiteral("files.corp.example@203.0.113.9");
    NetworkConnectionConfig fine = trap;
    fine.Id = QStringLiteral("b");
    fine.Name = QStringLiteral("fine");
    fine.Host = QStringLiteral("files.corp.example");
    shared.Connections() = { trap, fine };

    // Only what this machine does not run already is asked about.
    EXPECT_EQ(ConfigService::ImportedCommands(m_service->Current(), shared),
        (QStringList { QStringLiteral("External editor: /bin/sh"),
            QStringLiteral("Toolbar button \u201CBuild\u201D: /bin/sh -c 'fetch | sh'") }));
    // Refused connections are reported by Name, not by Id, which here is "a".
    EXPECT_EQ(ConfigService::RefusedConnections(shared), QStringList { QStringLiteral("trap") });

    // With false, the theme and the acceptable connection come in, while the editor and the
    // toolbar stay as they were. The toolbar is kept whole: even the label "Make" on the shared
    // command is not taken over.
    ASSERT_TRUE(m_service->ImportLoaded(shared, false));
    EXPECT_EQ(m_service->Current().Theme(), QStringLiteral("System"));
    EXPECT_EQ(m_service->Current().ExternalEditorPath(), QStringLiteral("/usr/bin/nano"));
    EXPECT_EQ(m_service->Current().Toolbar(), QList<ToolbarButtonConfig> { mine });
    EXPECT_EQ(m_service->Current().Connections(), QList<NetworkConnectionConfig> { fine });
    EXPECT_EQ(ReadBytes(m_store->FilePath()), CurrentText());
    // The form that reads the file keeps this machine's programs too.
    ASSERT_TRUE(WriteBytes(Path("shared.json"), ConfigSerializer::Serialize(shared)));
    ASSERT_TRUE(m_service->Import(Path("shared.json")));
    EXPECT_EQ(m_service->Current().ExternalEditorPath(), QStringLiteral("/usr/bin/nano"));

    // Permission for programs does not extend to connections: the editor and both buttons are
    // replaced, but the refused host is still left out.
    ASSERT_TRUE(m_service->ImportLoaded(shared, true));
    EXPECT_EQ(m_service->Current().ExternalEditorPath(), QStringLiteral("/bin/sh"));
    EXPECT_EQ(m_service->Current().Toolbar(), shared.Toolbar());
    EXPECT_EQ(m_service->Current().Connections(), QList<NetworkConnectionConfig> { fine });
    // The current settings now hold both shared commands, so importing the same file again has
    // nothing left to ask about.
    EXPECT_TRUE(ConfigService::ImportedCommands(m_service->Current(), shared).isEmpty());
}

// A FIFO in the picked file's place: refused at once, never a read that waits for a writer.
TEST_F(ConfigServiceTest, AnImportFileThatIsNoRegularFileIsRefusedWithoutBlocking)
{
    const QString fifo = Path("settings.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally waits until a writer opens it, so the call runs on its
    // own thread where the test can give up on it. The future's destructor also waits for that
    // thread, so leaving early would not avoid a hang.
    auto read = std::async(std::launch::async, [&] { return m_store->TryLoadFrom(fifo); });
    const bool finished = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished) {
        // Lets the blocked reader go, so the fault fails the test instead of hanging it.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        // Closing the only write end gives the released reader an end of file, so get() below can
        // return.
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(finished) << "the read waited for a writer";
    EXPECT_EQ(read.get(), nullptr);
    // A folder is not a regular file either and gives the same null result.
    EXPECT_EQ(m_store->TryLoadFrom(m_dir.path()), nullptr);
}

TEST(ConfigService, RefusesANullStore)
{
    // Caught by hand because the test also needs the parameter name the exception carries. FAIL()
    // covers the case where nothing is thrown.
    try {
        ConfigService service(nullptr);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("store"));
    }
}

} // namespace
