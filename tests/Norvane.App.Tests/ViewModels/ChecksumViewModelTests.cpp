/*
 * Checks how the checksum model chooses between computing and verifying, what rows and status a
 * run leaves, and when saving is allowed. A test adds files to the in-memory provider, builds a
 * model over them with Model(), starts Run() and compares the flattened Rows(). Errors and pauses
 * are planted beforehand by operation and path with FailOn() and StallOn(). The waits block the
 * test thread without running an event loop, so a run has to finish without events delivered
 * there. The last test uses the local disk and the sha256sum tool instead.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/ChecksumViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Hashing/ChecksumService.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;
using Op = MemoryFileSystemProvider::Op;

namespace {

// The reference digest, worked out by Qt apart from the service under test. It is lower-case hex,
// and the row comparisons are case-sensitive.
QString Sha(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A plain copy of a row with equality, so whole tables can be compared at once.
struct RowText
{
    QString Name, Hash, Status;
    bool IsError;
    bool operator==(const RowText&) const = default;
    // GoogleTest finds this operator when a comparison fails and prints rows readably, for example
    // "locked||ERROR|1".
    friend std::ostream& operator<<(std::ostream& out, const RowText& r)
    {
        return out << r.Name.toStdString() << "|" << r.Hash.toStdString() << "|" << r.Status.toStdString() << "|"
                   << r.IsError;
    }
};

// Keeps the model's row order, so comparing two lists checks the order as well.
QList<RowText> Rows(const ChecksumViewModel& model)
{
    QList<RowText> rows;
    for (const ChecksumRowViewModel& row : model.Rows()->Rows())
        rows.append({ row.Name(), row.Hash(), row.Status(), row.IsError() });
    return rows;
}

class ChecksumModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<MemoryFileSystemProvider> provider = std::make_shared<MemoryFileSystemProvider>();
    std::shared_ptr<ChecksumService> service = std::make_shared<ChecksumService>();

    // The path must have been added to the provider before, since the entry found is dereferenced.
    // ASSERT macros need a void function, so a missing path is reported with EXPECT.
    FileSystemEntry Entry(const QString& path)
    {
        const auto entry = provider->GetEntry(provider->PathOf(path), {});
        EXPECT_TRUE(entry.has_value()) << path.toStdString();
        return *entry;
    }

    // Looks the targets up first, so their files have to exist by now. The model is shared rather
    // than held by value so that a test can give up its reference during a run.
    std::shared_ptr<ChecksumViewModel> Model(const QStringList& targets, const QString& folder = QStringLiteral("/d"))
    {
        QList<FileSystemEntry> entries;
        for (const QString& target : targets)
            entries.append(Entry(target));
        return std::make_shared<ChecksumViewModel>(service, provider, provider->PathOf(folder), entries);
    }
};

TEST_F(ChecksumModelTest, ModeAndTitleFollowTheSelection)
{
    provider->AddFile(QStringLiteral("/d/disk.ISO.SHA256"), "");
    provider->AddFile(QStringLiteral("/d/x.md5"), "");
    provider->AddFile(QStringLiteral("/d/a.sum"), "");
    provider->AddFile(QStringLiteral("/d/f.txt"), "");
    provider->AddFolder(QStringLiteral("/d/sub"));

    // The upper-case extension must still select verify mode and the algorithm.
    auto verify = Model({ QStringLiteral("/d/disk.ISO.SHA256") });
    EXPECT_TRUE(verify->IsVerifyMode());
    EXPECT_EQ(verify->Algorithm(), ChecksumAlgorithm::Sha256);
    EXPECT_EQ(verify->Title(), QStringLiteral("Verify disk.ISO.SHA256"));
    EXPECT_EQ(verify->RunLabel(), QStringLiteral("Verify"));
    EXPECT_EQ(Model({ QStringLiteral("/d/x.md5") })->Algorithm(), ChecksumAlgorithm::Md5);

    // ".sum" names no algorithm, so the file is treated as ordinary data to be hashed.
    auto sum = Model({ QStringLiteral("/d/a.sum") });
    EXPECT_FALSE(sum->IsVerifyMode());
    EXPECT_EQ(sum->Title(), QStringLiteral("Checksum — a.sum"));
    EXPECT_EQ(sum->RunLabel(), QStringLiteral("Compute"));
    // The folder is not counted: one file remains, so the title names it instead of giving a
    // number.
    EXPECT_EQ(
        Model({ QStringLiteral("/d/sub"), QStringLiteral("/d/f.txt") })->Title(), QStringLiteral("Checksum — f.txt"));

    // With folders alone there is nothing to hash, yet the run must still end normally, with a
    // count of zero and nothing to save.
    auto folders = Model({ QStringLiteral("/d/sub") });
    EXPECT_EQ(folders->Title(), QStringLiteral("Checksums — 0 file(s)"));
    folders->Run().waitForFinished();
    EXPECT_TRUE(Rows(*folders).isEmpty());
    EXPECT_EQ(folders->StatusText(), QStringLiteral("0 file(s) hashed"));
    EXPECT_FALSE(folders->CanSave());
    EXPECT_FALSE(folders->SaveCommand()->CanExecute());
    // A missing service or provider has to be refused at construction, not at the first run.
    EXPECT_THROW(ChecksumViewModel(nullptr, provider, provider->PathOf(QStringLiteral("/d")), {}), ArgumentError);
    EXPECT_THROW(ChecksumViewModel(service, nullptr, provider->PathOf(QStringLiteral("/d")), {}), ArgumentError);
}

TEST_F(ChecksumModelTest, ComputeMarksUnreadableFilesAndSavesOnlyTheGoodOnes)
{
    provider->AddFile(QStringLiteral("/d/a.txt"), "alpha");
    provider->AddFile(QStringLiteral("/d/locked"), "x");
    provider->AddFile(QStringLiteral("/d/odd"), "x");
    provider->AddFolder(QStringLiteral("/d/sub"));
    provider->AddFile(QStringLiteral("/d/d.sha256"), "old list");
    provider->FailOn(Op::OpenRead, QStringLiteral("/d/locked"), [] { throw AccessDeniedError(QStringLiteral("no")); });
    // A failure the Part leaves open is still one file's failure: the run goes on.
    provider->FailOn(Op::OpenRead, QStringLiteral("/d/odd"), [] { throw InvalidDataError(QStringLiteral("odd")); });

    // Four targets but three rows below: the folder gets none, and the two failing files keep
    // their place in the order.
    auto model = Model({ QStringLiteral("/d/a.txt"), QStringLiteral("/d/sub"), QStringLiteral("/d/locked"),
        QStringLiteral("/d/odd") });
    model->Run().waitForFinished();
    EXPECT_EQ(Rows(*model),
        (QList<RowText> { { QStringLiteral("a.txt"), Sha("alpha"), QString(), false },
            { QStringLiteral("locked"), QString(), QStringLiteral("ERROR"), true },
            { QStringLiteral("odd"), QString(), QStringLiteral("ERROR"), true } }));
    // The count covers successful hashes, so the two errors are left out: 1, not 3.
    EXPECT_EQ(model->StatusText(), QStringLiteral("1 file(s) hashed"));
    EXPECT_TRUE(model->CanSave());
    EXPECT_FALSE(model->IsBusy());

    // The list is expected under the folder's name, "/d" giving "d.sha256". That file already
    // holds "old list", so the save has to replace it.
    model->Save().waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Saved d.sha256"));
    // The format is digest, space, asterisk, name and newline. Files that failed have no digest
    // and must not appear.
    EXPECT_EQ(provider->Content(QStringLiteral("/d/d.sha256")), (Sha("alpha") + QStringLiteral(" *a.txt\n")).toUtf8());
    EXPECT_TRUE(provider->Log().contains(QStringLiteral("commit /d/d.sha256")));

    // A store that fails on commit reports the failure and keeps the rows.
    provider->FailOn(Op::Close, QStringLiteral("/d/d.sha256"), [] { throw IoError(QStringLiteral("full")); });
    model->Save().waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Could not save here (read-only location?)"));
    // The rows are still good after a failed save, so another attempt must stay possible.
    EXPECT_TRUE(model->CanSave());

    // Changing the algorithm withdraws the rows and the save.
    model->SetAlgorithm(ChecksumAlgorithm::Md5);
    // The old digests belong to the other algorithm and would be wrong under the new one.
    EXPECT_TRUE(Rows(*model).isEmpty());
    EXPECT_TRUE(model->StatusText().isEmpty());
    EXPECT_FALSE(model->CanSave());
}

TEST_F(ChecksumModelTest, VerifyResolvesInsideTheFolderOnly)
{
    provider->AddFile(QStringLiteral("/d/sub/x.bin"), "x");
    provider->AddFile(QStringLiteral("/d/y.bin"), "y");
    provider->AddFile(QStringLiteral("/d/z.bin"), "z");
    provider->AddFile(QStringLiteral("/d/probe"), "p");
    provider->AddFile(QStringLiteral("/secret"), "s");
    // Makes the existence check itself fail, which must be told apart from a file that is not
    // there: "ERROR" rather than "MISSING".
    provider->FailOn(Op::Exists, QStringLiteral("/d/probe"), [] { throw IoError(QStringLiteral("gone away")); });
    // Each line brings its own difficulty: a byte order mark, upper-case digest, backslash and
    // CRLF; a "./" prefix; a wrong digest; a path out of the folder; a failing check; an absent
    // file. The digest for "../secret" is the right one, so if the file were read the row would
    // say "OK". arg() replaces every occurrence of "%4".
    const QString list = QStringLiteral("\uFEFF%1  sub\\x.bin\r\n"
                                        "%2 *./y.bin\n"
                                        "%3 z.bin\n"
                                        "%4 *../secret\n"
                                        "%4 *probe\n"
                                        "%4 *none.bin\n")
                             .arg(Sha("x").toUpper(), Sha("y"), Sha("not z"), Sha("s"));
    provider->AddFile(QStringLiteral("/d/all.sha256"), list.toUtf8());

    auto model = Model({ QStringLiteral("/d/all.sha256") });
    model->Run().waitForFinished();
    // Names stay as the list wrote them, while the digest shown is the computed one: z.bin shows
    // the hash of "z", not the listed one.
    EXPECT_EQ(Rows(*model),
        (QList<RowText> { { QStringLiteral("sub\\x.bin"), Sha("x"), QStringLiteral("OK"), false },
            { QStringLiteral("./y.bin"), Sha("y"), QStringLiteral("OK"), false },
            { QStringLiteral("z.bin"), Sha("z"), QStringLiteral("MISMATCH"), true },
            { QStringLiteral("../secret"), QString(), QStringLiteral("ERROR"), true },
            { QStringLiteral("probe"), QString(), QStringLiteral("ERROR"), true },
            { QStringLiteral("none.bin"), QString(), QStringLiteral("MISSING"), true } }));
    // Both "ERROR" rows count as missing here: "../secret", "probe" and "none.bin" make 3.
    EXPECT_EQ(model->StatusText(), QStringLiteral("2 OK · 1 mismatch · 3 missing"));
    // The outside path must be turned down before the provider is asked about it, so it may not
    // appear in the log at all.
    for (const QString& line : provider->Log())
        EXPECT_FALSE(line.contains(QStringLiteral("/secret"))) << line.toStdString();
    // "a/.." returns to the folder and the second ".." would leave it, so there is no result.
    EXPECT_FALSE(model->Resolve(QStringLiteral("a/../../b")).has_value());
    // A leading slash does not make the path absolute; empty and "." parts drop out, leaving "a/b"
    // below "/d".
    EXPECT_EQ(model->Resolve(QStringLiteral("/a//./b")), provider->PathOf(QStringLiteral("/d/a/b")));
}

TEST_F(ChecksumModelTest, UnreadableOrHugeListEndsTheVerify)
{
    // One byte over the limit, the smallest size that must be refused.
    provider->AddFile(QStringLiteral("/d/big.md5"), QByteArray(ChecksumViewModel::MaxListBytes + 1, '#'));
    provider->AddFile(QStringLiteral("/d/locked.md5"), "");
    provider->FailOn(
        Op::OpenRead, QStringLiteral("/d/locked.md5"), [] { throw AccessDeniedError(QStringLiteral("no")); });
    // Both failures concern the list itself, so the run ends with one message, no rows and the
    // busy state cleared.
    for (const char* list : { "/d/big.md5", "/d/locked.md5" }) {
        auto model = Model({ QString::fromLatin1(list) });
        model->Run().waitForFinished();
        EXPECT_EQ(model->StatusText(), QStringLiteral("Could not read the checksum file")) << list;
        EXPECT_TRUE(Rows(*model).isEmpty());
        EXPECT_FALSE(model->IsBusy());
    }
}

TEST_F(ChecksumModelTest, CancelKeepsTheRowsSoFar)
{
    provider->AddFile(QStringLiteral("/d/a"), "a");
    provider->AddFile(QStringLiteral("/d/b"), "b");
    // Holds the run inside the second file, when the first is already hashed.
    auto stall = provider->StallOn(Op::Read, QStringLiteral("/d/b"));
    auto model = Model({ QStringLiteral("/d/a"), QStringLiteral("/d/b") });
    QFuture<void> run = model->Run();
    // Can be checked without a race: the stall keeps the run from finishing before the cancel.
    EXPECT_TRUE(model->IsBusy());
    EXPECT_EQ(model->StatusText(), QStringLiteral("Computing…"));
    // Cancelling before this point might come before "a" is hashed, and the expected row would be
    // missing.
    ASSERT_TRUE(stall->Reached.Wait());
    // The stall is not released here, so the cancel itself has to end the pending read for the
    // wait below to return.
    model->CancelCommand()->Execute();
    run.waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Cancelled"));
    EXPECT_EQ(Rows(*model), (QList<RowText> { { QStringLiteral("a"), Sha("a"), QString(), false } }));
    // A partial result must not be saved as if it were the full list.
    EXPECT_FALSE(model->CanSave());
    EXPECT_FALSE(model->IsBusy());
}

TEST_F(ChecksumModelTest, ARunKeepsItsModelAlive)
{
    provider->AddFile(QStringLiteral("/d/a"), "a");
    auto stall = provider->StallOn(Op::Read, QStringLiteral("/d/a"));
    auto model = Model({ QStringLiteral("/d/a") });
    // Observes the model without keeping it alive.
    std::weak_ptr<ChecksumViewModel> watch = model;
    QFuture<void> run = model->Run();
    // The run must really be under way before the test drops its reference.
    ASSERT_TRUE(stall->Reached.Wait());
    model.reset(); // the window closed
    EXPECT_FALSE(watch.expired());
    stall->Release();
    run.waitForFinished();
    // Once the run is finished its own reference must be gone too, or the model would leak.
    EXPECT_TRUE(watch.expired());
}

// Lists as the usual command-line tools write them verify against real files.
TEST(ChecksumInterop, ListsOfSha256sumVerify)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    // The tool is not present on every machine, so its absence skips the test instead of failing
    // it.
    if (tool.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    QTemporaryDir dir;
    // The space in "a b.txt" checks that the name is taken up to the end of the line, not cut at
    // the next blank.
    for (const auto& [name, data] : { std::pair { "a b.txt", "first" }, { "c.bin", "second" } }) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    auto local = std::make_shared<LocalFileSystemProvider>();
    // Covers both line forms of the tool: two spaces before the name by default, a space and an
    // asterisk with --binary.
    for (const QStringList& options : { QStringList {}, QStringList { QStringLiteral("--binary") } }) {
        QProcess process;
        // Makes the tool write bare names, which the model then resolves against the same folder.
        process.setWorkingDirectory(dir.path());
        // The output file is truncated at each start, so the second round does not append to the
        // first list.
        process.setStandardOutputFile(dir.filePath(QStringLiteral("list.sha256")));
        process.start(tool, options + QStringList { QStringLiteral("a b.txt"), QStringLiteral("c.bin") });
        // Also false when the process could not start; the exit code below means something only
        // after it has finished.
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0);
        const VfsPath folder = VfsPath::FromLocal(dir.path());
        // Looked up after the tool has ended, so the entry describes the complete list.
        const auto list = local->GetEntry(folder.AppendName(QStringLiteral("list.sha256")), {});
        ASSERT_TRUE(list.has_value());
        auto model = std::make_shared<ChecksumViewModel>(
            std::make_shared<ChecksumService>(), local, folder, QList<FileSystemEntry> { *list });
        model->Run().waitForFinished();
        EXPECT_EQ(model->StatusText(), QStringLiteral("2 OK · 0 mismatch · 0 missing"))
            << options.join(' ').toStdString();
    }
}

} // namespace
