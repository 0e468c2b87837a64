/*
 * Exercises the import of saved connections from the disk, both from the places where other
 * clients keep them and from a file the user picks. Each test builds a temporary home folder,
 * writes the clients' files into it and compares the connections, the skipped sessions or the
 * error. The tests add and replace files step by step, so later expectations depend on what
 * earlier steps left in the folder. The two kinds of store differ in how they fail: an unusable
 * PuTTY session is passed over, while an unusable FileZilla file ends the import with an error.
 */
#include "Norvane.Core/Import/ConnectionImportService.h"

#include "Norvane.Core/Errors.h"

#include "Import/ImportedConnectionPrinter.h"

#include "ScopedSettingsHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Norvane;

namespace {

// Joins name and host, so one comparison covers order, naming and host without spelling out the
// other fields.
QStringList Hosts(const QList<ImportedConnection>& list)
{
    QStringList hosts;
    for (const ImportedConnection& c : list)
        hosts.append(c.Name + QLatin1Char('@') + c.Host);
    return hosts;
}

// Only FormatError is caught; another exception passes through and fails the test. The fallback
// text matches none of the expected messages.
template <typename Fn> QString FormatMessage(Fn fn)
{
    try {
        fn();
    } catch (const FormatError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// PuTTY's session files stand in for its registry key: one per session, in name order;
// a file that cannot be used is left out like a key that cannot be opened.
TEST(ConnectionImportService, PuttySessionsFromTheHomeFolder)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    EXPECT_TRUE(ConnectionImportService::Import(ImportSource::Putty).isEmpty());

    // The file name is the escaped session name: "b%20server" comes out as "b server".
    home.Write(
        QStringLiteral(".putty/sessions/b%20server"), "HostName=b.example\r\nPortNumber=2022\r\nUserName=ann\r\n");
    // Of two HostName lines the later one counts, hence a2.example below.
    home.Write(QStringLiteral(".putty/sessions/a"), "Protocol=ssh\nHostName=a.example\nHostName=a2.example\n");
    home.Write(QStringLiteral(".putty/sessions/c-telnet"), "HostName=c.example\nProtocol=telnet\n");
    home.Write(QStringLiteral(".putty/sessions/d-empty"), "");
    home.Write(QStringLiteral(".putty/sessions/e-hostile"), "HostName=e.example/x\n");
    ASSERT_TRUE(QDir(home.Path()).mkpath(QStringLiteral(".putty/sessions/f-folder")));
    home.Write(QStringLiteral(".putty/sessions/g-huge"), "HostName=g.example\n");
    // One byte over the limit is enough for the file to be reported as unreadable.
    ASSERT_TRUE(QFile::resize(
        home.Path() + QStringLiteral("/.putty/sessions/g-huge"), ConnectionImportService::MaxFileBytes + 1));
    // Opening a pipe for reading would normally block until a writer appears, so it has to be told
    // apart from a regular file beforehand.
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(home.Path() + QStringLiteral("/.putty/sessions/h-pipe")).constData(), 0600), 0);
    // Sorts after all the unusable entries, which shows that none of them ends the import early.
    home.Write(QStringLiteral(".putty/sessions/z"), "HostName=z.example\n");

    QList<SkippedSession> skipped;
    const auto sessions = ConnectionImportService::Import(ImportSource::Putty, &skipped);
    EXPECT_EQ(Hosts(sessions), (QStringList { "a@a2.example", "b server@b.example", "z@z.example" }));
    // The folder and the pipe appear in neither list; only regular files are reported as skipped.
    EXPECT_EQ(skipped,
        (QList<SkippedSession> { { "c-telnet", ImportSkipReason::UnknownProtocol },
            { "d-empty", ImportSkipReason::NoHost }, { "e-hostile", ImportSkipReason::UnusableHost },
            { "g-huge", ImportSkipReason::Unreadable } }));
    EXPECT_EQ(sessions.at(1), (ImportedConnection { "b server", "sftp", "b.example", 2022, "ann" }));
    EXPECT_TRUE(ConnectionImportService::Import(static_cast<ImportSource>(3)).isEmpty());
    // WinSCP sessions are not looked up here; they come in through ImportFile.
    EXPECT_TRUE(ConnectionImportService::Import(ImportSource::WinScp).isEmpty());
}

TEST(ConnectionImportService, FileZillaSiteManagerOfTheConfigFolderFirst)
{
    const ScopedSettingsHome home; // HOME and XDG_CONFIG_HOME
    ASSERT_TRUE(home.IsValid());
    EXPECT_TRUE(ConnectionImportService::Import(ImportSource::FileZilla).isEmpty());

    const QByteArray site = "<FileZilla3><Servers><Server><Host>%1</Host></Server></Servers></FileZilla3>";
    // replace changes the array in place, so each use works on a copy of the template. With no
    // file in the configuration folder yet, this older place is the one read.
    home.Write(QStringLiteral(".filezilla/sitemanager.xml"), QByteArray(site).replace("%1", "old.example"));
    EXPECT_EQ(
        Hosts(ConnectionImportService::Import(ImportSource::FileZilla)), QStringList { "old.example@old.example" });
    // With a byte-order mark, as some editors save it.
    home.Write(
        QStringLiteral("filezilla/sitemanager.xml"), "\xEF\xBB\xBF" + QByteArray(site).replace("%1", "new.example"));
    // The file in .filezilla still exists, so the changed host proves the order of the two places.
    EXPECT_EQ(
        Hosts(ConnectionImportService::Import(ImportSource::FileZilla)), QStringList { "new.example@new.example" });

    // Malformed or over-large: an error naming the file (and line), nothing imported.
    const QString path = home.Path() + QStringLiteral("/filezilla/sitemanager.xml");
    home.Write(QStringLiteral("filezilla/sitemanager.xml"), "<Servers>\n<Server><Host>a</Host>\n</Servers>");
    EXPECT_TRUE(FormatMessage([] {
        ConnectionImportService::Import(ImportSource::FileZilla);
    }).startsWith(QStringLiteral("'%1', line 3: ").arg(path)));
    // The malformed text is still at the start of the file, so getting the size message shows that
    // the size is checked before any parsing.
    ASSERT_TRUE(QFile::resize(path, ConnectionImportService::MaxFileBytes + 1));
    EXPECT_EQ(FormatMessage([] { ConnectionImportService::Import(ImportSource::FileZilla); }),
        QStringLiteral("'%1' is larger than 16 MiB and is not read.").arg(path));

    // Something that is not a file is an error the caller reports, never a hang.
    ASSERT_TRUE(QFile::remove(path));
    // mkfifo does not replace an existing name, which is why the file is removed first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_THROW(ConnectionImportService::Import(ImportSource::FileZilla), IoError);
}

TEST(ConnectionImportService, FilesThatTheUserPicks)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    home.Write(QStringLiteral("WinSCP.ini"),
        "[Sessions\\Home%20box]\r\nHostName=box.example\r\nUserName=me\r\nPassword=A35C4D\r\n");
    // The stored password has no place in the result. Protocol and port were not in the file and
    // take their defaults, sftp and 22.
    EXPECT_EQ(ConnectionImportService::ImportFile(ImportSource::WinScp, home.Path() + QStringLiteral("/WinSCP.ini")),
        (QList<ImportedConnection> { { "Home box", "sftp", "box.example", 22, "me" } }));
    home.Write(QStringLiteral("export.xml"),
        "<FileZilla3><Servers><Server><Host>x.example</Host><Protocol>1</Protocol>"
        "</Server></Servers></FileZilla3>");
    EXPECT_EQ(Hosts(ConnectionImportService::ImportFile(ImportSource::FileZilla, home.Path() + "/export.xml")),
        QStringList { "x.example@x.example" });
    // PuTTY sessions have no file format to pick, so even a readable file gives an empty list.
    EXPECT_TRUE(ConnectionImportService::ImportFile(ImportSource::Putty, home.Path() + "/export.xml").isEmpty());
    // A picked file that is not there is an error, whereas Import treats an absent store as empty.
    EXPECT_THROW(
        ConnectionImportService::ImportFile(ImportSource::WinScp, home.Path() + "/missing.ini"), FileNotFoundError);
}

} // namespace
