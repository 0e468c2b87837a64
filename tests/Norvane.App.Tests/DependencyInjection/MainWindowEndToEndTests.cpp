#include "FileSystem/Remote/SshTestServer.h"

#include "Norvane.App/Actions/ActionInvoker.h"
#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Input/KeyChord.h"
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Platform/ITrashService.h"
#include "Support/MainWindowTestSupport.h"

#include "ScopedSettingsHome.h"

#include <QPointer>

namespace Norvane {
namespace {

using namespace Testing;

// The desktop's services as far as the models need them: the UI queue is the test's event
// loop, every question is answered yes (or with its suggested text), and the recycle bin
// is a folder.
class EventLoopDispatcher final : public IUiDispatcher
{
public:
    void Post(std::function<void()> action) override
    {
        // The queued connection defers the action to the event loop even when the caller is
        // already on that thread, so posted work never runs inside the Post call.
        QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
    }
    void Post(const QObject* context, std::function<void()> action) override
    {
        // The guard is tested when the action runs and not when it is posted: a context object
        // destroyed in between turns the action into nothing.
        Post([guard = QPointer<const QObject>(context), action = std::move(action)] {
            if (guard)
                action();
        });
    }
};

// Answers with futures that are already finished, so no flow waits for a person. Titles and errors
// are recorded to let a test count the questions. Password and conflict requests get an empty
// optional.
class YesDialogs final : public IDialogService
{
public:
    QFuture<std::optional<QString>> PromptAsync(const QString&, const QString&, const QString& initial) override
    {
        return QtFuture::makeReadyFuture(std::optional<QString>(initial));
    }
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(const QString&, const QString&, bool) override
    {
        return QtFuture::makeReadyFuture(std::optional<PasswordPromptResult>());
    }
    QFuture<bool> ConfirmAsync(const QString& title, const QString&) override
    {
        Confirmed << title;
        return QtFuture::makeReadyFuture(true);
    }
    QFuture<void> ShowErrorAsync(const QString& title, const QString& message) override
    {
        Errors << title + QStringLiteral(": ") + message;
        return QtFuture::makeReadyFuture();
    }
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo&) override
    {
        return QtFuture::makeReadyFuture(std::optional<ConflictDecision>());
    }
    QStringList Confirmed;
    QStringList Errors;
};

class FolderTrash final : public ITrashService
{
public:
    explicit FolderTrash(QString folder)
        : m_folder(std::move(folder))
    {
    }
    void SendToTrash(const VfsPath& path, CancellationToken) override
    {
        // A rename moves the file, so the source is gone once it succeeds. It does not overwrite:
        // a second file of the same name in the folder makes it fail, and the error is thrown to
        // the caller.
        if (!QFile::rename(path.Path(), m_folder + QLatin1Char('/') + path.Name()))
            throw IoError(QStringLiteral("could not trash ") + path.Path());
    }

private:
    QString m_folder;
};

// Members are destroyed in reverse order, so the settings folder, declared first, outlives
// everything that may still use its files. The dialogs and the remote file system are kept as
// shared pointers because the tests and the container need the same objects.
class MainWindowEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and skips the test body, yet TearDown still runs;
        // that is why it checks the provider for null.
        ASSERT_TRUE(home.IsValid());
        for (const char* folder : { "src", "dst", "trash" })
            ASSERT_TRUE(QDir(home.Path()).mkpath(QString::fromLatin1(folder)));
        for (const char* name : { "a.txt", "b.txt" })
            home.Write(QStringLiteral("src/") + QString::fromLatin1(name), QByteArray("content of ") + name);
        const QString src = home.Path() + QStringLiteral("/src");
        const QString dst = home.Path() + QStringLiteral("/dst");
        // The saved session is awkward by design: the second left tab points to a missing folder,
        // the third is a pinned repeat of the first, and the active indexes 7 and -1 lie outside
        // their lists. Delete confirmation is off, so a delete asks no question.
        home.WriteSettings(QStringLiteral(R"({"confirmDelete": false,
            "leftTabs": [{"path": "%1"}, {"path": "%3/gone"}, {"path": "%1", "pinned": true}], "leftActiveTab": 7,
            "rightTabs": [{"path": "%2"}, {"path": "%3"}], "rightActiveTab": -1})")
                               .arg(src, dst, home.Path())
                               .toUtf8());

        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        // These go in after the core and application services. The tests depend on them being the
        // ones resolved, since they read the recorded questions and look into the trash folder.
        services.AddSingleton<IUiDispatcher>(std::make_shared<EventLoopDispatcher>());
        services.AddSingleton<IDialogService>(dialogs);
        services.AddSingleton<ITrashService>(std::make_shared<FolderTrash>(home.Path() + QStringLiteral("/trash")));
        services.AddSingleton<IFileSystemProvider>(remote);
        provider = services.BuildServiceProvider();

        main = provider->GetRequiredService<MainWindowViewModel>();
        // The invoker gets a raw pointer to the shell and a callback into the fixture, so it must
        // not outlive either.
        invoker = std::make_unique<ActionInvoker>(provider->GetRequiredService<IActionRegistry>(),
            provider->GetRequiredService<IMacroService>(), &shell, [this](const QString& m) { reports << m; });
    }

    void TearDown() override
    {
        // The invoker and the window model are let go before the container that supplied their
        // services is disposed.
        invoker.reset();
        main.reset();
        if (provider)
            provider->Dispose();
    }

    // A chord as the window hands it over: resolved by the key map, dispatched by the invoker.
    bool Press(const QString& chordText)
    {
        const KeyChord chord = KeyChord::Parse(chordText);
        const auto [id, resolution] = provider->GetRequiredService<Keymap>()->Resolve(chord.Steps());
        // Anything but a complete match, such as a chord still missing a step, counts as not
        // handled.
        if (resolution != KeyResolution::Match || !id)
            return false;
        // The modifiers handed on are those of the last step, the stroke that completes the chord.
        return invoker->DispatchKey(*id, main.get(), chord.Steps().last().Modifiers(), false).Handled;
    }

    // Asks the panel's rows and not the disk, so waiting for a name also proves that the panel was
    // refreshed.
    bool Lists(const FilePanelViewModel* panel, const QString& name) const
    {
        return std::any_of(panel->AllItems().begin(), panel->AllItems().end(),
            [&](const FileItemPtr& row) { return row->Name() == name; });
    }

    QString Path(const QString& relative) const { return home.Path() + QLatin1Char('/') + relative; }

    const ScopedSettingsHome home;
    std::shared_ptr<YesDialogs> dialogs = std::make_shared<YesDialogs>();
    std::shared_ptr<MemoryFileSystemProvider> remote
        = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("remote"), ProviderCapabilities::CaseSensitive);
    std::shared_ptr<ServiceProvider> provider;
    std::shared_ptr<MainWindowViewModel> main;
    RecordingShellView shell;
    std::unique_ptr<ActionInvoker> invoker;
    QStringList reports;
};

TEST_F(MainWindowEndToEnd, RestoresTheSessionAndRunsKeysThroughTheRealQueue)
{
    const NorvaneConfig& settings = provider->GetRequiredService<IConfigService>()->Current();
    // The panel paths are passed as the settings hold them; the tabs opened come from the saved
    // lists, as the checks below show.
    ASSERT_TRUE(Await(main->InitializeAsync(settings.LeftPanelPath(), settings.RightPanelPath())));

    const QList<FilePanelViewModel*> left = main->LeftSide()->TabList();
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[1]->CurrentPath(), VfsPath::FromLocal(home.Path())); // missing: home
    EXPECT_TRUE(left[2]->IsPinned());
    EXPECT_EQ(main->LeftPanel(), left[2]); // 7 of 3: the third
    EXPECT_EQ(main->RightPanel(), main->RightSide()->TabList()[0]); // -1: the first
    // The left side is active after the start, and its third tab shows "src".
    EXPECT_EQ(main->ActivePanel()->CurrentPath(), VfsPath::FromLocal(Path(QStringLiteral("src"))));

    // F5 twice while the copy runs: one question, one job.
    main->ActivePanel()->SelectByName(QStringLiteral("a.txt"));
    EXPECT_TRUE(Press(QStringLiteral("F5")));
    // The result is ignored on purpose: what counts is that the second press adds neither a
    // question nor a job.
    Press(QStringLiteral("F5"));
    ASSERT_TRUE(SpinUntil([&] { return Lists(main->RightPanel(), QStringLiteral("a.txt")); }));
    EXPECT_EQ(dialogs->Confirmed.size(), 1);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("dst/a.txt"))));

    // Alt+F5 packs into the other panel's folder and refreshes it.
    EXPECT_TRUE(Press(QStringLiteral("Alt+F5")));
    ASSERT_TRUE(SpinUntil([&] { return Lists(main->RightPanel(), QStringLiteral("a.txt.zip")); }))
        << main->RightPanel()->StatusSummary().toStdString() << dialogs->Errors.join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(Press(QStringLiteral("Ctrl+Shift+T")));
    // The whole list is compared, so it also shows that the copy and the packing made no calls to
    // the shell view.
    EXPECT_EQ(shell.Calls, QStringList { QStringLiteral("ShowTabSetsAsync") });
    EXPECT_TRUE(Press(QStringLiteral("Ctrl+T")));
    // Three restored tabs and the new one make four. The new tab opens on "src" again, as "b.txt"
    // appearing in it shows.
    EXPECT_EQ(main->LeftSide()->Count(), 4);
    ASSERT_TRUE(SpinUntil([&] { return Lists(main->ActivePanel(), QStringLiteral("b.txt")); }));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowEndToEnd, ReplayedCopyThenDeleteWaitsForTheCopy)
{
    ASSERT_TRUE(Await(main->InitializeAsync(std::nullopt, std::nullopt)));
    // Makes the first tab active, which is the unpinned one on "src".
    main->SetActivePanel(main->LeftSide()->TabList()[0]);
    main->ActivePanel()->SelectByName(QStringLiteral("b.txt"));

    // The second step works on the same selection as the first, so a delete that overtook the copy
    // would take the source away from it.
    const QFuture<void> replay
        = invoker->PlayAsync({ QStringLiteral("file.copy"), QStringLiteral("file.delete") }, main.get());
    ASSERT_TRUE(Await(replay));
    EXPECT_FALSE(replay.isCanceled());
    // Each step ends once its job is queued; the queue runs the delete only after the copy.
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(Path(QStringLiteral("trash/b.txt"))); }));

    QFile copied(Path(QStringLiteral("dst/b.txt")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    // Complete content at the target proves that the source was removed only after it had been
    // read to the end.
    EXPECT_EQ(copied.readAll(), QByteArray("content of b.txt"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("src/b.txt"))));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("trash/b.txt"))));
}

TEST_F(MainWindowEndToEnd, SessionFileKeepsOnlyLocalTabs)
{
    ASSERT_TRUE(Await(main->InitializeAsync(std::nullopt, std::nullopt)));
    remote->AddFolder(QStringLiteral("/share"));
    // The active left tab is the third one, so this turns exactly that tab into a remote one.
    ASSERT_TRUE(Await(main->LeftPanel()->NavigateCoreAsync(remote->PathOf(QStringLiteral("/share")), true)));

    main->SaveSessionState();

    QFile file(Path(QStringLiteral("NorvaneVarnock/config.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString json = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(json.contains(QStringLiteral("/share")));
    // Looks for an opening quote after the key, so a null value or an absent key both pass and
    // only a stored path fails.
    EXPECT_FALSE(json.contains(QStringLiteral("\"leftPanelPath\": \""))) << json.toStdString();
    const auto reread = provider->GetRequiredService<IConfigStore>()->Load();
    EXPECT_EQ(reread->LeftPanelPath(), std::nullopt);
    // With the active tab left out, its index 2 would point past the two that remain, so 0 is
    // saved.
    EXPECT_EQ(reread->LeftActiveTab(), 0);
    ASSERT_EQ(reread->LeftTabs().size(), 2); // the remote tab was the active third one
    // The pinned tab was the one that went remote. What remains is "src" and the home folder that
    // replaced the missing path, neither of them pinned.
    EXPECT_EQ(reread->LeftTabs()[1].Pinned, false);
    EXPECT_EQ(reread->RightPanelPath(), Path(QStringLiteral("dst")));
}

TEST_F(MainWindowEndToEnd, SessionFileLeavesOutATabOnTheRealSshd)
{
    const std::optional<SshTestServer> server = FindSshTestServer();
    // Has to come before the server is dereferenced below.
    NORVANE_REQUIRE_SSH_SERVER(server);
    std::shared_ptr<RemoteFileSystemProvider> sftp;
    // Several remote providers share this type, so the one for SFTP is picked by its scheme.
    for (const auto& remoteProvider : provider->GetServices<RemoteFileSystemProvider>()) {
        if (remoteProvider->Scheme() == QLatin1String("sftp"))
            sftp = remoteProvider;
    }
    ASSERT_TRUE(sftp);
    // The name "e2e" given here is the one by which the panels are moved off the connection at the
    // end.
    const VfsPath root
        = ConnectWithKey(*sftp, *provider->GetRequiredService<IHostKeyStore>(), *server, QStringLiteral("e2e"));
    ASSERT_TRUE(Await(main->InitializeAsync(std::nullopt, std::nullopt)));
    ASSERT_TRUE(Await(main->RightPanel()->NavigateCoreAsync(root, true)));
    // Without this check a failed navigation would leave the panel on a local folder and blur what
    // the saved session proves. The panel's error text is printed to tell why.
    ASSERT_EQ(main->RightPanel()->CurrentPath(), root) << main->RightPanel()->ErrorTextOrEmpty().toStdString();

    main->SaveSessionState();

    const auto reread = provider->GetRequiredService<IConfigStore>()->Load();
    EXPECT_EQ(reread->RightPanelPath(), std::nullopt);
    EXPECT_EQ(reread->RightActiveTab(), 0);
    ASSERT_EQ(reread->RightTabs().size(), 1); // only the local second tab
    EXPECT_EQ(reread->RightTabs()[0].Path, home.Path());

    // Leaving the connection moves its panel home.
    ASSERT_TRUE(Await(main->MovePanelsOffConnectionAsync(QStringLiteral("e2e"))));
    EXPECT_EQ(main->RightPanel()->CurrentPath(), VfsPath::FromLocal(home.Path()));
}

} // namespace
} // namespace Norvane
