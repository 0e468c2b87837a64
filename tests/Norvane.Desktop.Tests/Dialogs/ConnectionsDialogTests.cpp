/*
 * Drives the connections dialog with mouse and keyboard against a real connection service,
 * settings file and encrypted secret store, all in a temporary user's folder. The fixture owns
 * that chain: the dialog edits records through the service, which keeps them in the config, and
 * the config writes through a store that counts saves and can refuse them. Tests put records
 * straight into the config before opening, or call Reload afterwards, because the dialog does not
 * see such changes by itself. File choices are answered by a picker swapped in for the process,
 * which each test puts back at its end.
 */
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/UserKeySecretProtector.h"
#include "Norvane.Core/Security/FileSecretStore.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"
#include "Norvane.Desktop/Dialogs/ConnectionsDialog.h"
#include "Norvane.Desktop/Views/FilePicker.h"

#include "Dialogs/DialogTestSupport.h"
#include "Shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextDocumentFragment>
#include <QTreeView>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The settings file in a folder of the test, counting its writes; it can be told to refuse.
class CountingStore final : public IConfigStore
{
public:
    explicit CountingStore(const QString& folder)
        : m_inner(folder)
    {
    }
    // Counts the writes that were let through; a refused one throws before it gets here.
    int Saves = 0;
    bool Refuse = false;

    QString FilePath() const override { return m_inner.FilePath(); }
    std::unique_ptr<NorvaneConfig> Load() override { return m_inner.Load(); }
    void Save(const NorvaneConfig& config) override
    {
        if (Refuse)
            throw IoError(QStringLiteral("The settings file could not be written: disk full."));
        ++Saves;
        m_inner.Save(config);
    }
    // Neither counted nor refused: the two switches concern the main settings file.
    void SaveTo(const NorvaneConfig& config, const QString& path) override { m_inner.SaveTo(config, path); }
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString& path) override { return m_inner.TryLoadFrom(path); }

private:
    JsonConfigStore m_inner;
};

// Answers at once with a finished future. An empty Answer stands for a cancelled pick.
class OnePathPicker final : public IFilePicker
{
public:
    std::optional<QString> Answer;
    QFuture<std::optional<QString>> PickAsync(QWidget*, const FilePickerRequest&) override
    {
        return QtFuture::makeReadyFuture(Answer);
    }
};

// The host comes from the id, so Record("e", ...) has the host "e.example" and a test can tell
// from the form which record is shown.
NetworkConnectionConfig Record(const char* id, const char* name, const char* group, const char* protocol = "sftp",
    int port = 22, const char* user = "ann")
{
    NetworkConnectionConfig c;
    c.Id = QString::fromLatin1(id);
    c.Name = QString::fromLatin1(name);
    c.Group = QString::fromLatin1(group);
    c.Protocol = QString::fromLatin1(protocol);
    c.Host = QString::fromLatin1(id) + QStringLiteral(".example");
    c.Port = port;
    c.Username = QString::fromLatin1(user);
    return c;
}

// The fixture holds the service chain and the open dialog, with helpers that act and read as a
// user would.
class ConnectionsManager : public ::testing::Test
{
protected:
    // The dialog uses the service and has the main window as parent, so it is closed before those
    // members are destroyed. The QPointer is null if it has already deleted itself.
    ~ConnectionsManager() override
    {
        if (m_dialog)
            m_dialog->close();
    }

    // Uses whatever m_service holds at the time, so a test can put in another service and open a
    // second dialog on it.
    ConnectionsDialog* Open()
    {
        m_dialog = new ConnectionsDialog(m_service, m_main.Window());
        m_dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog));
        return m_dialog;
    }

    // The tree as the user reads it: group headers, their rows indented, then loose rows.
    QStringList Tree() const
    {
        QStringList lines;
        auto* model = static_cast<QStandardItemModel*>(m_dialog->ConnTree()->model());
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex root = model->index(i, 0);
            lines << root.data().toString();
            for (int j = 0; j < model->rowCount(root); ++j)
                lines << QStringLiteral("  ") + model->index(j, 0, root).data().toString();
        }
        return lines;
    }

    QString SelectedText() const { return m_dialog->ConnTree()->currentIndex().data().toString(); }

    // Searches groups and their rows for the exact text, so a group must be given with its folder
    // sign. Two hits are asked for nowhere: the match stops at the first, so names in a test
    // should be distinct. The click goes to the middle of the visible cell, which needs the group
    // to be expanded.
    void Select(const QString& text)
    {
        QTreeView* tree = m_dialog->ConnTree();
        const QModelIndexList found = tree->model()->match(
            tree->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        const QRect cell = tree->visualRect(found.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        ASSERT_EQ(tree->currentIndex(), found.first());
    }

    // Replaces the box's text as typing does.
    static void Type(QLineEdit* box, const QString& text)
    {
        // Backspace is sent even when the box is empty. In the password box that alone asks for
        // removal of the saved password, but the text typed after it takes over.
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    // On the button's face: a check box spans the form, its label only its left part.
    static void Click(QAbstractButton* button)
    {
        const QPoint face
            = qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, face);
    }

    // Returns a pointer into the service's list, or null for an unknown id. Look the record up
    // again after a save or delete instead of keeping the pointer.
    const NetworkConnectionConfig* Saved(const QString& id) const
    {
        for (const NetworkConnectionConfig& c : m_service->Connections())
            if (c.Id == id)
                return &c;
        return nullptr;
    }

    // The order of the members counts: the temporary user comes first because the paths below are
    // built from its home, and it is removed last, after the services that use its files.
    TemporaryUser m_user;
    ScopedMainWindow m_main;
    QString m_settings = m_user.Home() + QStringLiteral("/settings");
    std::shared_ptr<CountingStore> m_store = std::make_shared<CountingStore>(m_settings);
    std::shared_ptr<ConfigService> m_config = std::make_shared<ConfigService>(m_store);
    // The key sits in the data folder and the encrypted passwords in the settings folder, as the
    // dialog's note promises.
    std::shared_ptr<FileSecretStore> m_secrets = std::make_shared<FileSecretStore>(
        m_settings, std::make_shared<UserKeySecretProtector>(m_user.Home() + QStringLiteral("/data/secret.key")));
    // The provider list is empty, so these tests open no network connection.
    std::shared_ptr<ConnectionService> m_service = std::make_shared<ConnectionService>(
        m_config, m_secrets, std::vector<std::shared_ptr<RemoteFileSystemProvider>> {});
    QPointer<ConnectionsDialog> m_dialog;
};

TEST_F(ConnectionsManager, TheTreeMergesGroupsIgnoringCaseAndBlanksAndOrdersGroupsBeforeLooseRows)
{
    auto& list = m_config->Current().Connections();
    // " Work " and "work" become one group under the first record's trimmed spelling, and a group
    // of three blanks counts as none. The loose rows sort without regard to case: Alpha2, Zed,
    // zeta.
    list << Record("a", "zeta", "") << Record("b", "alpha", " Work ") << Record("c", "beta", "work")
         << Record("d", "Alpha2", "   ") << Record("e", "gamma", "Home") << Record("f", "Zed", "");
    // This is record e, "gamma". Its summary must say anonymous although the record still carries
    // the user name ann.
    list[4].Anonymous = true;
    Open();
    const QString folder = QString::fromUtf8("\U0001F4C1 ");
    EXPECT_EQ(Tree(),
        QStringList({ folder + "Home", "  gamma", folder + "Work", "  alpha", "  beta", "Alpha2", "Zed", "zeta" }));
    // The first connection of the first group is shown.
    EXPECT_EQ(SelectedText(), QStringLiteral("gamma"));
    EXPECT_EQ(m_dialog->HostBox()->text(), QStringLiteral("e.example"));
    // The summary tooltip is escaped text: what it shows is the summary itself.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(m_dialog->ConnTree()->currentIndex().data(Qt::ToolTipRole).toString())
                  .toPlainText(),
        QStringLiteral("sftp://anonymous@e.example:22"));
    EXPECT_FALSE(m_dialog->DisconnectButton()->isEnabled());

    // A group row empties the form and names the group; a connection saved now joins it
    // and, saved last, shows last.
    Select(folder + "Work");
    EXPECT_EQ(m_dialog->GroupBox()->text(), QStringLiteral("Work"));
    EXPECT_EQ(m_dialog->HostBox()->text(), QString());
    Type(m_dialog->HostBox(), QStringLiteral("new.example"));
    Click(m_dialog->SaveButton());
    EXPECT_EQ(m_dialog->StatusText()->text(), QStringLiteral("Saved."));
    // Skips Home and its one row, then takes the Work header and its three rows.
    EXPECT_EQ(Tree().mid(2, 4), QStringList({ folder + "Work", "  alpha", "  beta", "  new.example" }));
    EXPECT_EQ(SelectedText(), QStringLiteral("new.example"));
    // Saving an existing row again moves it to the end of its group, and the group takes the
    // name as the first stored record of it now writes it.
    Select(QStringLiteral("alpha"));
    // Saving puts b at the end of the list, which leaves c as the first stored record of the
    // group; c spells it "work", and so does the header now.
    Click(m_dialog->SaveButton());
    EXPECT_EQ(Tree().mid(2, 4), QStringList({ folder + "work", "  beta", "  new.example", "  alpha" }));

    // Delete with a group selected does nothing; with a row it removes the record at once.
    Select(folder + "Home");
    EXPECT_EQ(m_dialog->Selected(), std::nullopt);
    Click(m_dialog->DeleteButton());
    // The six records from the start and new.example: deleting with a group selected took nothing
    // away.
    EXPECT_EQ(m_service->Connections().size(), 7);
    Select(QStringLiteral("Zed"));
    Click(m_dialog->DeleteButton());
    EXPECT_EQ(Saved(QStringLiteral("f")), nullptr);
    EXPECT_FALSE(Tree().contains(QStringLiteral("Zed")));
}

TEST_F(ConnectionsManager, AnEmptyListShowsANewFtpFormAndTheFormBecomesTheRecord)
{
    Open();
    EXPECT_TRUE(Tree().isEmpty());
    EXPECT_EQ(m_dialog->PortBox()->text(), QStringLiteral("21"));
    EXPECT_EQ(m_dialog->ProtocolBox()->currentText(), QStringLiteral("ftp"));
    EXPECT_FALSE(m_dialog->DisconnectButton()->isEnabled());
    EXPECT_EQ(m_dialog->PassNote()->text(),
        QStringLiteral(
            "Passwords are saved encrypted, with a key kept in your user data folder (never beside the settings)."));

    // A host of blanks saves nothing.
    Type(m_dialog->HostBox(), QStringLiteral("   "));
    Click(m_dialog->SaveButton());
    EXPECT_EQ(m_dialog->StatusText()->text(), QStringLiteral("Host is required."));
    EXPECT_TRUE(m_service->Connections().isEmpty());
    // Connect has to save first, so the blank host stops it too and the window stays.
    Click(m_dialog->ConnectButton());
    EXPECT_TRUE(m_dialog->isVisible());

    // Text that is no number, zero and negative numbers fall back to 21, the port of the ftp form.
    // Blanks around a number are dropped.
    const struct
    {
        const char* Port;
        int Stored;
    } ports[] = { { "abc", 21 }, { "0", 21 }, { "-5", 21 }, { " 2222 ", 2222 }, { "99999", 99999 } };
    for (const auto& p : ports) {
        SCOPED_TRACE(p.Port);
        Click(m_dialog->NewButton());
        Type(m_dialog->HostBox(), QStringLiteral("  files.example "));
        Type(m_dialog->UserBox(), QStringLiteral(" bob "));
        Type(m_dialog->GroupBox(), QStringLiteral(" Lab "));
        Type(m_dialog->PortBox(), QString::fromLatin1(p.Port));
        // One click gives a ticked box in every round only because New clears it; left over from
        // the round before, it would be unticked in the second.
        Click(m_dialog->DriveListBox());
        Click(m_dialog->SaveButton());
        const NetworkConnectionConfig& saved = m_service->Connections().last();
        EXPECT_EQ(saved.Name, QStringLiteral("files.example")) << "an empty name takes the host";
        EXPECT_EQ(saved.Host, QStringLiteral("files.example"));
        EXPECT_EQ(saved.Group, QStringLiteral("Lab"));
        EXPECT_EQ(saved.Username, QStringLiteral("bob"));
        EXPECT_EQ(saved.Protocol, QStringLiteral("ftp"));
        EXPECT_EQ(saved.Port, p.Stored);
        EXPECT_TRUE(saved.ShowInDriveList);
        EXPECT_FALSE(saved.Anonymous);
        // The form had no id to offer, so the record received a new one when it was saved.
        EXPECT_EQ(saved.Id->size(), 32);
        // What was saved is what the form shows again.
        EXPECT_EQ(m_dialog->PortBox()->text(), QString::number(p.Stored));
    }
    // One write for each of the five rounds. The attempts with a blank host wrote nothing.
    EXPECT_EQ(m_store->Saves, 5);

    // The key file comes from the picker; a cancelled pick changes nothing.
    auto picker = std::make_shared<OnePathPicker>();
    // The picker is shared by the process; the previous one is kept so that it can be put back
    // below.
    const auto previous = FilePicker::Replace(picker);
    picker->Answer = QStringLiteral("/home/ann/.ssh/id_ed25519");
    Click(m_dialog->BrowseKeyButton());
    EXPECT_TRUE(WaitUntil([&] { return m_dialog->KeyBox()->text() == *picker->Answer; }));
    picker->Answer.reset();
    // A cancelled pick changes nothing that could be waited for, so the returned future is awaited
    // instead.
    ASSERT_TRUE(WaitFinished(m_dialog->BrowseKeyAsync()));
    EXPECT_EQ(m_dialog->KeyBox()->text(), QStringLiteral("/home/ann/.ssh/id_ed25519"));
    FilePicker::Replace(previous);
}

TEST_F(ConnectionsManager, AProtocolChosenSuggestsItsPortButALoadedRecordKeepsItsOwn)
{
    Open();
    // A port is replaced when it is empty or is the usual port of some protocol; 2222 and 8443 are
    // neither and stay. Protocol is the index in the box, and After shows the port expected for
    // it: indexes 0 and 1 both suggest 21, so moving between them changes nothing.
    const struct
    {
        const char* Before;
        int Protocol;
        const char* After;
    } cases[] = { { "21", 2, "22" }, { "", 2, "22" }, { "2222", 2, "2222" }, { "22", 3, "80" }, { "80", 4, "443" },
        { "443", 1, "21" }, { "21", 1, "21" }, { " 22 ", 0, "21" }, { "8443", 4, "8443" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before);
        Click(m_dialog->NewButton());
        // Starts on another protocol than the wanted one, so that at least one key press follows.
        // It comes before the port is typed, so it cannot disturb that text.
        m_dialog->ProtocolBox()->setCurrentIndex(c.Protocol == 0 ? 1 : 0);
        Type(m_dialog->PortBox(), QString::fromLatin1(c.Before));
        // The user picks the protocol with the keyboard.
        m_dialog->ProtocolBox()->setFocus();
        // The keys pass through the protocols in between, and each may suggest its port. From
        // index 0 with "80" to index 4 the box goes 21, 22, 80, 443, while 2222 survives every
        // step.
        while (m_dialog->ProtocolBox()->currentIndex() != c.Protocol)
            QTest::keyClick(m_dialog->ProtocolBox(),
                m_dialog->ProtocolBox()->currentIndex() < c.Protocol ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(m_dialog->PortBox()->text(), QString::fromLatin1(c.After));
    }

    // An SFTP server on 443, shown after an FTP record: the form keeps 443, and so does
    // the next save.
    m_config->Current().Connections() << Record("a", "a-ftp", "", "ftp", 21) << Record("b", "b-sftp", "", "sftp", 443);
    m_dialog->Reload();
    EXPECT_EQ(SelectedText(), QStringLiteral("a-ftp"));
    Select(QStringLiteral("b-sftp"));
    EXPECT_EQ(m_dialog->ProtocolBox()->currentText(), QStringLiteral("sftp"));
    EXPECT_EQ(m_dialog->PortBox()->text(), QStringLiteral("443"));
    Click(m_dialog->SaveButton());
    // Choosing a record also changes the protocol in the form, but that must not count as a choice
    // by the user, or 443 would become 22.
    EXPECT_EQ(Saved(QStringLiteral("b"))->Port, 443);
}

TEST_F(ConnectionsManager, AStoredPasswordIsNeverShownAndIsKeptReplacedOrRemovedAsTheUserSays)
{
    const QString secret = QStringLiteral("s3cret-Passw0rd");
    NetworkConnectionConfig record = Record("p", "with password", "");
    m_config->Current().Connections() << record;
    m_service->StorePassword(record, secret);
    Open();
    // Looks up the record and its password anew on each call, so it reflects the latest save.
    const auto stored = [&] { return m_service->StoredPassword(*Saved(QStringLiteral("p"))); };

    // Shown as a note, never as the text.
    EXPECT_EQ(m_dialog->PassBox()->text(), QString());
    EXPECT_TRUE(m_dialog->PassBox()->placeholderText().startsWith(QStringLiteral("A password is saved.")));
    // Untouched: kept.
    Type(m_dialog->UserBox(), QStringLiteral("ann"));
    Click(m_dialog->SaveButton());
    EXPECT_EQ(stored(), secret);
    EXPECT_EQ(m_dialog->PassBox()->text(), QString());

    // Typed: replaced.
    Type(m_dialog->PassBox(), QStringLiteral(" new one "));
    // Unlike host, user and group, a password is not trimmed: its blanks may be part of it.
    Click(m_dialog->SaveButton());
    EXPECT_EQ(stored(), QStringLiteral(" new one "));

    // Backspace in the empty box: removed.
    m_dialog->PassBox()->setFocus();
    // The box is empty here although a password is saved, so this key has no text to delete and
    // can serve as the request to remove it. The removal takes effect with Save.
    QTest::keyClick(m_dialog->PassBox(), Qt::Key_Backspace);
    EXPECT_TRUE(m_dialog->PassBox()->placeholderText().contains(QStringLiteral("removed")));
    Click(m_dialog->SaveButton());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(m_dialog->PassBox()->placeholderText().isEmpty());

    // Anonymous drops a password even when the box holds one.
    m_service->StorePassword(*Saved(QStringLiteral("p")), secret);
    m_dialog->Reload();
    Type(m_dialog->PassBox(), QStringLiteral("typed"));
    Click(m_dialog->AnonBox());
    Click(m_dialog->SaveButton());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(Saved(QStringLiteral("p"))->Anonymous);

    // A password typed and then the window closed leaves no trace in the box.
    Type(m_dialog->PassBox(), QStringLiteral("left behind"));
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    // The dialog may already have deleted itself, which the null check covers. If it is still
    // there, its box must be empty.
    EXPECT_EQ(m_dialog ? m_dialog->PassBox()->text() : QString(), QString());

    // With passwords in memory only, the note says so.
    m_service = std::make_shared<ConnectionService>(
        m_config, std::make_shared<InMemorySecretStore>(), std::vector<std::shared_ptr<RemoteFileSystemProvider>> {});
    Open();
    EXPECT_EQ(m_dialog->PassNote()->text(),
        QStringLiteral("Passwords are kept for this session only (not written to disk)."));
}

TEST_F(ConnectionsManager, EnterConnectsNothingEscapeClosesAndConnectReturnsTheSavedRecord)
{
    m_config->Current().Connections() << Record("a", "one", "");
    Open();
    QTest::keyClick(m_dialog->HostBox(), Qt::Key_Return);
    EXPECT_TRUE(m_dialog->isVisible()) << "no default button";
    for (QPushButton* button : m_dialog->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();

    std::optional<ConnectionsDialogResult> result;
    // The result is taken in the signal handler, because the dialog may be gone once the click
    // returns to the test.
    QObject::connect(m_dialog, &QDialog::finished, [&] { result = m_dialog->Result(); });
    Type(m_dialog->NameBox(), QStringLiteral("renamed"));
    Click(m_dialog->ConnectButton());
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->Chosen);
    EXPECT_EQ(result->Chosen->Name, QStringLiteral("renamed"));
    // Connect saves the form before closing, so the chosen record is the stored one with its new
    // name, not the record as it was loaded.
    EXPECT_EQ(*result->Chosen, *Saved(QStringLiteral("a")));
    EXPECT_EQ(result->DisconnectedId, std::nullopt);

    result.reset();
    Open();
    QObject::connect(m_dialog, &QDialog::finished, [&] { result = m_dialog->Result(); });
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    ASSERT_TRUE(result);
    // Escape yields a result with neither a chosen record nor a disconnected id.
    EXPECT_EQ(*result, ConnectionsDialogResult {});
}

TEST_F(ConnectionsManager, EachImporterTwiceAddsNothingTheSecondTimeAndWritesTheSettingsOncePerImport)
{
    const auto write = [&](const QString& relative, const QByteArray& bytes) {
        const QString path = m_user.Home() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Three sessions but two new records: "web" and "web again" have the same user and hosts that
    // differ only in case, so the second is a duplicate.
    write(QStringLiteral(".putty/sessions/web"), "HostName=web.example\nUserName=ann\n");
    write(QStringLiteral(".putty/sessions/web%20again"), "HostName=WEB.example\nUserName=ann\n");
    write(QStringLiteral(".putty/sessions/db"), "HostName=db.example\nPortNumber=2222\n");
    write(QStringLiteral("config/filezilla/sitemanager.xml"),
        "<FileZilla3><Servers><Server><Host>ftp.example</Host><Protocol>0</Protocol><Name>Ftp</Name></Server>"
        "<Folder>Work<Server><Host>dav.example</Host><Protocol>1</Protocol></Server></Folder>"
        "</Servers></FileZilla3>");
    // The password line is there to show that it is left behind: the secret store is checked for
    // every imported record below.
    write(QStringLiteral("WinSCP.ini"),
        "[Sessions\\Home%20box]\r\nHostName=box.example\r\nUserName=me\r\nPassword=A35C4D\r\n"
        "[Sessions\\Other]\r\nHostName=other.example\r\n");
    auto picker = std::make_shared<OnePathPicker>();
    picker->Answer = m_user.Home() + QStringLiteral("/WinSCP.ini");
    const auto previous = FilePicker::Replace(picker);
    Open();

    struct Case
    {
        const char* Name;
        int Found;
        int New;
    };
    const Case cases[] = { { "PuTTY", 3, 2 }, { "FileZilla", 2, 2 }, { "WinSCP", 2, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first run adds the new records with a single save. The second finds the same
        // sessions, adds none and does not write the settings at all.
        for (const int run : { 1, 2 }) {
            const int saves = m_store->Saves;
            const qsizetype before = m_service->Connections().size();
            QAction* item = nullptr;
            for (QAction* action : m_dialog->ImportMenu()->actions())
                if (action->text() == QLatin1String(c.Name))
                    item = action;
            ASSERT_NE(item, nullptr);
            item->trigger();
            const QString expected = QStringLiteral("Imported %1 of %2 %3 session(s).")
                                         .arg(run == 1 ? c.New : 0)
                                         .arg(c.Found)
                                         .arg(QLatin1String(c.Name));
            // The expected text differs from the one before it, by its count or by the importer's
            // name, so a status left from the last run cannot end the wait early.
            ASSERT_TRUE(WaitUntil([&] { return m_dialog->StatusText()->text() == expected; }))
                << m_dialog->StatusText()->text().toStdString();
            EXPECT_EQ(m_service->Connections().size(), before + (run == 1 ? c.New : 0));
            EXPECT_EQ(m_store->Saves, saves + (run == 1 ? 1 : 0));
        }
    }
    // No password came along.
    for (const NetworkConnectionConfig& c : m_service->Connections())
        EXPECT_EQ(m_secrets->Get(*c.Id), std::nullopt);
    // The session name "Home%20box" is shown with its escape decoded.
    EXPECT_TRUE(Tree().contains(QStringLiteral("Home box")));

    // A file that cannot be read, or settings that cannot be written, show in the status line.
    picker->Answer = m_user.Home();
    ASSERT_TRUE(WaitFinished(m_dialog->Import(ImportSource::WinScp, QStringLiteral("WinSCP"))));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->StatusText()->text().contains(m_user.Home()); }));
    // A session not yet known is needed: with nothing new to add, the import would not try to save
    // and the refusal would go unnoticed.
    write(QStringLiteral(".putty/sessions/fresh"), "HostName=fresh.example\n");
    m_store->Refuse = true;
    const qsizetype count = m_service->Connections().size();
    m_dialog->Import(ImportSource::Putty, QStringLiteral("PuTTY"));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->StatusText()->text().contains(QStringLiteral("disk full")); }));
    // The refused save must not leave the fresh session in the list in memory either.
    EXPECT_EQ(m_service->Connections().size(), count);
    FilePicker::Replace(previous);
}

// Every site of the file is counted, and one that cannot be taken is named with its reason.
TEST_F(ConnectionsManager, AnImportNamesWhatItLeftOut)
{
    const QString path = m_user.Home() + QStringLiteral("/config/filezilla/sitemanager.xml");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<FileZilla3><Servers>"
               "<Server><Host>good.example</Host><Protocol>1</Protocol><Name>Good</Name></Server>"
               "<Server><Host>bad.example</Host><Port>99999</Port><User>ann\nbob</User><Name>Broken</Name></Server>"
               "</Servers></FileZilla3>");
    // Closed before the import runs, so that the buffered text is on disk.
    file.close();
    Open();
    QAction* item = nullptr;
    for (QAction* action : m_dialog->ImportMenu()->actions())
        if (action->text() == QLatin1String("FileZilla"))
            item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    // Both sites count as found. The line break inside the second one's user name is the reason
    // given for leaving it out.
    const QString expected = QStringLiteral("Imported 1 of 2 FileZilla session(s). "
                                            "Left out: Broken (the user name holds a control or format character).");
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->StatusText()->text() == expected; }))
        << m_dialog->StatusText()->text().toStdString();
    EXPECT_TRUE(Tree().contains(QStringLiteral("Good")));
    EXPECT_FALSE(Tree().contains(QStringLiteral("Broken")));
}

TEST_F(ConnectionsManager, FailuresOfTheServiceShowInTheStatusLineAndTheWindowStays)
{
    m_config->Current().Connections() << Record("a", "one", "");
    Open();
    // Refused after opening, so the dialog loads normally and just the later writes fail.
    m_store->Refuse = true;
    Type(m_dialog->NameBox(), QStringLiteral("two"));
    Click(m_dialog->SaveButton());
    EXPECT_EQ(m_dialog->StatusText()->text(), QStringLiteral("The settings file could not be written: disk full."));
    // Connect depends on its save: as that fails, the window stays open and the user's input is
    // not lost.
    Click(m_dialog->ConnectButton());
    EXPECT_TRUE(m_dialog->isVisible());
    Click(m_dialog->DeleteButton());
    EXPECT_TRUE(m_dialog->StatusText()->text().contains(QStringLiteral("disk full")));
    EXPECT_TRUE(m_dialog->isVisible());
    // Nothing selected: Delete and Disconnect do nothing.
    Click(m_dialog->NewButton());
    // With no record selected there is nothing to wait for, so the future comes back already
    // finished.
    EXPECT_TRUE(m_dialog->DisconnectSelected().isFinished());
    EXPECT_TRUE(m_dialog->isVisible());
}

} // namespace
