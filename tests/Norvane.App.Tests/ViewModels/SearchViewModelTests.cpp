/*
 * Checks the search view model: how it turns the search path text into roots, runs the search, and
 * shows rows and a status text. Most tests build their model with Make, which joins it to an
 * in-memory provider posing as the local file system and to a wrapper round the real engine.
 * Files, stalls and injected failures are set up first, then the run is awaited, and then the rows
 * and the status are compared. The last test does the same against a real SFTP server.
 */
#include "FileSystem/Remote/SshTestServer.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.App/ViewModels/SearchViewModel.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Search/SearchEngine.h"
#include "Support/MemoryFileSystemProvider.h"
#include "ViewModels/ModelTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <QFuture>

#include <gtest/gtest.h>

#include <atomic>

using namespace Norvane;
using namespace Norvane::Testing;
using Op = MemoryFileSystemProvider::Op;

namespace {

// Leaves out the authority, so roots on different connections look alike in this form.
QStringList Paths(const QList<VfsPath>& roots)
{
    QStringList texts;
    for (const VfsPath& root : roots)
        texts.append(root.Scheme() + QLatin1Char(':') + root.Path());
    return texts;
}

// Wraps the real engine; can run a hook once the engine has delivered its last hit.
class HookedSearchService : public ISearchService
{
public:
    // Copied when Search is called, so it must be set before the run starts.
    std::function<void()> AfterWalk;
    // Mutable because Search is const, and atomic so that it can be read from a thread other than
    // the one that counts.
    mutable std::atomic<int> Calls = 0;

    SearchSequence Search(std::shared_ptr<IFileSystemProvider> provider, const VfsPath& root,
        const SearchCriteria& criteria, CancellationToken token) const override
    {
        ++Calls;
        const SearchSequence inner = m_engine.Search(std::move(provider), root, criteria, token);
        // The hook runs after the engine's last hit but before the sequence reports its end. A
        // cancel made in it therefore arrives when all rows are delivered and the run is still
        // open. If the engine throws, the hook is skipped.
        return SearchSequence(
            [inner, hook = AfterWalk](const SearchHitSink& sink, CancellationToken t) {
                const bool listed = inner.Run(sink, t);
                if (hook)
                    hook();
                return listed;
            },
            ThreadPools::Disk());
    }

private:
    SearchEngine m_engine;
};

class SearchModelTest : public ::testing::Test
{
protected:
    EnglishCulture culture;
    // Uses the scheme "file", so plain paths typed into the search box resolve to this provider.
    std::shared_ptr<MemoryFileSystemProvider> mem = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("file"));
    std::shared_ptr<HookedSearchService> service = std::make_shared<HookedSearchService>();

    // The resolver holds its own reference to the provider that is current at this moment, so a
    // test that replaces mem must do so before it calls Make. Other schemes give a failed future,
    // not an exception from the call.
    std::unique_ptr<SearchViewModel> Make(QString searchPath = QStringLiteral("/data"),
        std::optional<VfsPath> current = std::nullopt, QList<SearchDriveOption> drives = {})
    {
        auto resolver = [provider = mem](const VfsPath& path, CancellationToken) {
            if (path.Scheme() != QLatin1String("file"))
                return FailedFuture<std::shared_ptr<IFileSystemProvider>>(NotSupportedError(QStringLiteral("no")));
            return QtFuture::makeReadyFuture(std::shared_ptr<IFileSystemProvider>(provider));
        };
        return std::make_unique<SearchViewModel>(
            service, resolver, std::move(current), std::move(searchPath), std::move(drives));
    }

    void AddFiles(int count, const QString& folder = QStringLiteral("/data"))
    {
        // Numbers are padded to five digits, as in f00000.txt and f00042.txt, so the order by name
        // equals the order by number.
        for (int i = 0; i < count; ++i)
            mem->AddFile(QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')), "x");
    }

    // A run has to finish without an exception even when the search fails, since failures are
    // shown in the status text.
    static void RunToEnd(SearchViewModel& model) { ASSERT_EQ(Await(model.Run()), nullptr); }
};

TEST_F(SearchModelTest, ResolveRootsOnLinuxPaths)
{
    const VfsPath sftp(QStringLiteral("sftp"), QStringLiteral("/srv/logs"), std::nullopt, QStringLiteral("conn1"));
    struct Case
    {
        QString searchPath;
        std::optional<VfsPath> current;
        QStringList expected;
    };
    // Semicolons and line breaks separate folders, and blank parts are dropped. Duplicates go too,
    // but letter case counts, so /data/Logs and /data/logs both stay. A folder below another root
    // is dropped: "/" swallows /home and /home/user. Whole names are compared, so /home covers
    // /home/user but not /home2. With no folder left the current one is used, and without that
    // there are no roots.
    const QList<Case> cases {
        { "/srv/a;   ; /mnt", {}, { "file:/srv/a", "file:/mnt" } },
        { "/data/Logs; /data/logs\n/data/Logs", {}, { "file:/data/Logs", "file:/data/logs" } },
        { "/home/user; /; /home", {}, { "file:/" } },
        { "/home/user\r\n/home; /home2", {}, { "file:/home", "file:/home2" } },
        { " ; ", sftp, { "sftp:/srv/logs" } },
        { "", {}, {} },
    };
    for (const Case& c : cases) {
        const auto model = Make(c.searchPath, c.current);
        EXPECT_EQ(Paths(model->ResolveRoots()), c.expected) << c.searchPath.toStdString();
    }
}

TEST_F(SearchModelTest, SearchPathEditing)
{
    const QList<SearchDriveOption> drives { { QStringLiteral("/"), VfsPath::FromLocal(QStringLiteral("/")) },
        { QStringLiteral("net"), VfsPath(QStringLiteral("sftp"), QStringLiteral("/")) },
        { QStringLiteral("home"), VfsPath::FromLocal(QStringLiteral("/home")) } };
    const auto model = Make(QStringLiteral("/data;/srv"), std::nullopt, drives);
    // The folder is already in the list once the spaces are trimmed, so nothing is added, but the
    // text is rewritten with "; " between the parts.
    model->AddSearchFolder(QStringLiteral("  /srv "));
    EXPECT_EQ(model->SearchPath(), QStringLiteral("/data; /srv"));
    // Paths differ by letter case on Linux, so this is a new folder.
    model->AddSearchFolder(QStringLiteral("/SRV"));
    EXPECT_EQ(model->SearchPath(), QStringLiteral("/data; /srv; /SRV"));
    model->AddSearchFolder(QStringLiteral("   "));
    EXPECT_EQ(model->SearchPath(), QStringLiteral("/data; /srv; /SRV"));
    // The number is an index into the drives given to Make; 2 is "home".
    model->AddDriveCommand(2)->Execute();
    EXPECT_EQ(model->SearchPath(), QStringLiteral("/data; /srv; /SRV; /home"));
    // Replaces the whole text with the local drives; "net" has another scheme and is left out.
    model->AllDrivesCommand()->Execute();
    EXPECT_EQ(model->SearchPath(), QStringLiteral("/; /home"));
    // Brings back the text the model was created with, unchanged, even without a space after the
    // semicolon.
    model->UseCurrentFolderCommand()->Execute();
    EXPECT_EQ(model->SearchPath(), QStringLiteral("/data;/srv"));
    EXPECT_EQ(Make(QString())->SearchPath(), QString());
    EXPECT_THROW(SearchDriveOption(QString(), VfsPath::FromLocal(QStringLiteral("/"))), ArgumentError);
}

TEST_F(SearchModelTest, FinalStatusTexts)
{
    struct Case
    {
        int files;
        QString status;
    };
    // The singular is used for exactly one match. At 5,000 rows the text changes to the limit
    // wording, with a comma grouping the digits.
    const QList<Case> cases {
        { 0, "0 matches" },
        { 1, "1 match" },
        { 5000, "Showing first 5,000 matches (more exist — narrow the search)" },
    };
    for (const Case& c : cases) {
        // Each case gets a fresh provider, otherwise the files of earlier cases would be counted
        // again.
        mem = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("file"));
        // Added explicitly because in the case without files the root would otherwise be missing
        // and be reported as unreadable.
        mem->AddFolder(QStringLiteral("/data"));
        AddFiles(c.files);
        const auto model = Make();
        model->SetNamePattern(QStringLiteral("*.txt"));
        RunToEnd(*model);
        EXPECT_EQ(model->StatusText(), c.status);
        EXPECT_EQ(model->Results()->Count(), c.files);
        EXPECT_FALSE(model->IsSearching());
    }
}

TEST_F(SearchModelTest, StopAfterTheLastHitShowsStoppedWithTheFullCount)
{
    AddFiles(3);
    const auto model = Make();
    // Cancels when all three hits are delivered but the sequence has not ended, so the run counts
    // as stopped and still keeps every row. The raw pointer is valid because the test waits for
    // the run to end.
    service->AfterWalk = [m = model.get()] { m->Cancel(); };
    RunToEnd(*model);
    EXPECT_EQ(model->StatusText(), QStringLiteral("Stopped · 3 matches"));
    EXPECT_EQ(model->Results()->Count(), 3);
}

TEST_F(SearchModelTest, StatusCountsEvery64thHitThenTheFinalText)
{
    AddFiles(200);
    const auto model = Make();
    model->SetNamePattern(QStringLiteral("*.txt"));
    QStringList statuses;
    QObject::connect(model.get(), &SearchViewModel::StatusTextChanged, [&] { statuses << model->StatusText(); });
    RunToEnd(*model);
    // 200 is three times 64 plus 8: updates come at 64, 128 and 192, and the last 8 hits show only
    // in the final text.
    EXPECT_EQ(statuses, QStringList({ "Searching…", "64 matches", "128 matches", "192 matches", "200 matches" }));
}

TEST_F(SearchModelTest, RunWhileSearchingChangesNothing)
{
    AddFiles(2);
    // Holds the first run inside its listing, so the second one is sure to meet a search in
    // progress.
    auto stall = mem->StallOn(Op::Enumerate, QStringLiteral("/data"));
    const auto model = Make();
    QFuture<void> first = model->RunCommand()->Execute();
    ASSERT_TRUE(stall->Reached.Wait());
    EXPECT_TRUE(model->IsSearching());
    const QString status = model->StatusText();
    QFuture<void> second = model->Run();
    // The second call returns a finished future at once, and the engine's call count stays at 1.
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(model->StatusText(), status);
    EXPECT_EQ(service->Calls.load(), 1);
    // The cancel comes before the release. In the opposite order the walk could deliver the two
    // files first, and the count would not be certain.
    model->CancelCommand()->Execute();
    stall->Release();
    ASSERT_EQ(Await(first), nullptr);
    EXPECT_EQ(model->StatusText(), QStringLiteral("Stopped · 0 matches"));
    EXPECT_FALSE(model->IsSearching());
}

TEST_F(SearchModelTest, SnapshotResultsMapsEachRow)
{
    const DateTimeOffset t = DateTimeOffset::FromUnixMilliseconds(1700000000000);
    mem->AddFile(QStringLiteral("/data/a.txt"), "hello", t);
    mem->AddFolder(QStringLiteral("/data/sub"));
    const auto model = Make();
    // With no name pattern set, files and folders both match, so two rows are expected.
    RunToEnd(*model);
    const QList<FileSystemEntry> entries = model->SnapshotResults();
    ASSERT_EQ(entries.size(), 2);
    // The size 5 is the length of "hello". The creation time was never given and stays at its
    // default value.
    EXPECT_EQ(entries[0],
        (FileSystemEntry { QStringLiteral("a.txt"), mem->PathOf(QStringLiteral("/data/a.txt")), 5, t, DateTimeOffset(),
            FileEntryAttributes::None, false, false }));
    EXPECT_TRUE(entries[1].IsDirectory);
    const SearchHitViewModel& dir = model->Results()->At(1);
    EXPECT_EQ(dir.SizeText(), QStringLiteral("<DIR>"));
    EXPECT_EQ(dir.Location(), QStringLiteral("/data"));
    EXPECT_EQ(model->Results()->At(0).SizeText(), SizeFormatter::Humanize(5));
}

TEST_F(SearchModelTest, RowTexts)
{
    // A hit directly at the root has no parent folder to show, and a default time gives an empty
    // text.
    SearchHit zero { VfsPath::FromLocal(QStringLiteral("/")), QStringLiteral("x"), 0, DateTimeOffset(), true, {} };
    const SearchHitViewModel root(zero);
    EXPECT_EQ(root.Location(), QString());
    EXPECT_EQ(root.ModifiedText(), QString());
    EXPECT_FALSE(root.HasPreview());
    zero.Preview = QStringLiteral("line");
    zero.Modified = DateTimeOffset::FromUnixMilliseconds(1700000000000);
    const SearchHitViewModel row(zero);
    EXPECT_TRUE(row.HasPreview());
    // The expected text is built in local time as well, so the test does not depend on the
    // machine's time zone.
    EXPECT_EQ(row.ModifiedText(),
        QLocale().toString(
            QDateTime::fromMSecsSinceEpoch(1700000000000).toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm")));
}

TEST_F(SearchModelTest, UnreadableRootsAreCountedAndOtherRootsKeepTheirRows)
{
    mem->AddFile(QStringLiteral("/data/a.txt"), "x");
    // The second folder is never created. It adds to the count of unreadable locations but does
    // not end the run.
    const auto model = Make(QStringLiteral("/data; /missing"));
    model->SetNamePattern(QStringLiteral("*.txt"));
    RunToEnd(*model);
    EXPECT_EQ(model->StatusText(), QStringLiteral("1 match · 1 location(s) could not be read"));
    EXPECT_EQ(model->Results()->Count(), 1);
}

TEST_F(SearchModelTest, ErrorsEndTheRunWithTheirMessage)
{
    mem->AddFile(QStringLiteral("/data/a.txt"), "x");
    mem->AddFolder(QStringLiteral("/bad"));
    // Unlike a missing folder, this error is not just counted: it ends the run and its message
    // becomes the status. The hit from /data, searched before it, stays in the list.
    mem->FailOn(Op::Enumerate, QStringLiteral("/bad"), [] { throw InvalidDataError(QStringLiteral("broken index")); });
    const auto model = Make(QStringLiteral("/data; /bad"));
    RunToEnd(*model);
    EXPECT_EQ(model->StatusText(), QStringLiteral("broken index"));
    EXPECT_EQ(model->Results()->Count(), 1);
    EXPECT_FALSE(model->IsSearching());

    // The unclosed group makes the expression invalid. The same model is used again, which also
    // shows that a failed run does not block the next one.
    model->SetContentQuery(QStringLiteral("a("));
    model->SetContentIsRegex(true);
    RunToEnd(*model);
    EXPECT_TRUE(model->StatusText().startsWith(QStringLiteral("Invalid content regular expression: ")))
        << model->StatusText().toStdString();
    EXPECT_FALSE(model->IsSearching());

    // Neither a search path nor a current folder gives no roots, so the user gets a hint instead
    // of an empty result.
    const auto none = Make(QString());
    RunToEnd(*none);
    EXPECT_EQ(none->StatusText(), QStringLiteral("Enter at least one folder or drive to search."));
}

TEST(SearchModelSftp, EmptySearchPathSearchesTheRemoteCurrentFolder)
{
    const std::optional<SshTestServer> server = FindSshTestServer();
    // Must come before the first use of *server, as the optional may be empty.
    NORVANE_REQUIRE_SSH_SERVER(server);
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // The known hosts are kept in a temporary folder, apart from the user's own.
    auto store = std::make_shared<FileKnownHostsStore>(settings.path());
    auto sftp = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(store));
    const VfsPath root = ConnectWithKey(*sftp, *store, *server, QStringLiteral("search"));
    // A random name keeps runs that share one server from seeing each other's files.
    const QString folderName = QStringLiteral("search-") + QUuid::createUuid().toString(QUuid::Id128);
    // Takes the authority from the connected root, so the path leads back to the same connection.
    const VfsPath folder(root.Scheme(), server->Home + QLatin1Char('/') + folderName, std::nullopt, root.Authority());
    sftp->CreateDirectory(folder, {});
    sftp->CreateDirectory(folder.Append(QStringLiteral("sub")), {});
    const auto upload = [&](const VfsPath& path, const QByteArray& content) {
        auto stream = sftp->OpenWrite(path, false, {});
        stream->Write(content.constData(), content.size());
        stream->Close();
    };
    // The word is on the second line of a.log, missing from b.log and one folder down in c.log.
    // This covers the preview line, the filter and the descent into subfolders.
    upload(folder.Append(QStringLiteral("a.log")), "first line\nthe needle is here\n");
    upload(folder.Append(QStringLiteral("b.log")), "nothing");
    upload(folder.Append(QStringLiteral("sub")).Append(QStringLiteral("c.log")), "needle");

    auto resolver = [sftp](const VfsPath& path, CancellationToken) {
        if (path.Scheme() != sftp->Scheme())
            return FailedFuture<std::shared_ptr<IFileSystemProvider>>(NotSupportedError(QStringLiteral("no")));
        return QtFuture::makeReadyFuture(std::shared_ptr<IFileSystemProvider>(sftp));
    };
    // The search path is empty, so the remote current folder becomes the only root.
    SearchViewModel model(std::make_shared<SearchEngine>(), resolver, folder, QString(), {});
    // Upper case on purpose: the files hold "needle", and a content search ignores letter case
    // unless told otherwise.
    model.SetContentQuery(QStringLiteral("NEEDLE"));
    ASSERT_EQ(Await(model.Run()), nullptr);
    QStringList found;
    for (const SearchHitViewModel& row : model.Results()->Rows())
        found << row.Name() + QLatin1Char('|') + row.Preview();
    // The folder "sub" gets no row of its own, because with a content query only files that
    // contain the text are hits.
    EXPECT_EQ(found, QStringList({ "a.log|the needle is here", "c.log|needle" }));
    EXPECT_EQ(model.StatusText(), QStringLiteral("2 matches"));
    // A hit keeps the authority of its connection, without which its path would not say which
    // server it belongs to.
    EXPECT_EQ(model.Results()->At(0).Hit().Path.Authority(), root.Authority());
    sftp->Dispose();
    // Deletes through the local file system, so the server's home has to be a folder on this
    // machine.
    QDir(server->Home + QLatin1Char('/') + folderName).removeRecursively();
}

} // namespace
