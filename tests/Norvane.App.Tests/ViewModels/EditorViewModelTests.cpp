/*
 * Checks a text editor model from loading to saving: which files open read-only, whether bytes
 * survive a round trip, and what happens when a save fails, is cancelled or meets a file changed
 * by someone else. The first fixture keeps one file in a memory provider that can fail or stall on
 * demand; the second uses a real folder, because inode numbers and permission bits exist only
 * there. Await hands back the exception of a finished future, so ASSERT_FALSE around it means that
 * nothing was thrown. A save that is refused or fails also ends without an exception and gives its
 * reason in the status text, which is why tests look at the stored bytes and the status as well.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Support/MemoryFileSystemProvider.h"
#include "ViewModels/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Copies the string's own 16-bit units as they lie in memory, which is little-endian only on a
// little-endian machine. It adds no byte order mark; callers put one in front where they need it.
QByteArray Utf16LE(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

const QString FilePath = QStringLiteral("/notes.txt");

class EditorViewModelTest : public testing::Test
{
protected:
    std::shared_ptr<MemoryFileSystemProvider> m_provider = std::make_shared<MemoryFileSystemProvider>();
    EditorViewModel m_model;

    // Replaces the file's content and loads it into the shared model, so a test can call it
    // repeatedly to start over with other bytes.
    void Open(const QByteArray& content)
    {
        m_provider->AddFile(FilePath, content);
        ASSERT_FALSE(Await(m_model.LoadAsync(m_provider, m_provider->PathOf(FilePath))));
    }
    std::exception_ptr Save(CancellationToken token = {}) { return Await(m_model.SaveAsync(token)); }
    // A missing file gives a marker text, so a failed comparison shows that the file was gone and
    // not merely empty.
    QByteArray OnDisk() const { return m_provider->Content(FilePath).value_or(QByteArray("<gone>")); }
    // Every question about writing over a changed file is answered `overwrite` and kept.
    void Answer(bool overwrite)
    {
        // Later calls replace the earlier answer, while the collected questions carry on until a
        // test clears them.
        m_model.SetOverwriteQuestion([this, overwrite](const QString& title, const QString& message) {
            m_questions << title + QStringLiteral(": ") + message;
            return QtFuture::makeReadyFuture(overwrite);
        });
    }
    QStringList m_questions;
};

} // namespace

TEST_F(EditorViewModelTest, SixteenMiBOpensEditableOneByteMoreReadOnly)
{
    // The limit is inclusive: 16,777,216 bytes can still be edited, and one more makes the file
    // read-only.
    Open(QByteArray(16 * 1'048'576, 'a'));
    EXPECT_TRUE(m_model.CanSave());
    EXPECT_FALSE(m_model.IsTruncated());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("UTF-8"));
    EXPECT_TRUE(m_model.SaveCommand()->CanExecute());

    EditorViewModel large;
    m_provider->AddFile(QStringLiteral("/large.txt"), QByteArray(16 * 1'048'576 + 1, 'a'));
    ASSERT_FALSE(Await(large.LoadAsync(m_provider, m_provider->PathOf(QStringLiteral("/large.txt")))));
    EXPECT_TRUE(large.IsTruncated());
    EXPECT_FALSE(large.CanSave());
    EXPECT_FALSE(large.SaveCommand()->CanExecute());
    // Only the first 16 MiB are kept as text, so saving it would cut off the rest of the file. One
    // character stands for one byte here, as the content is plain ASCII.
    EXPECT_EQ(large.Text().size(), 16 * 1'048'576);
    EXPECT_EQ(large.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (file larger than 16 MiB)"));
}

TEST_F(EditorViewModelTest, ALocationThatCannotWriteOpensReadOnly)
{
    // Empty capabilities mean that the provider offers no writing.
    auto archive = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("zip"), ProviderCapabilities {});
    archive->AddFile(FilePath, QByteArray("text"));
    ASSERT_FALSE(Await(m_model.LoadAsync(archive, archive->PathOf(FilePath))));
    EXPECT_FALSE(m_model.CanSave());
    EXPECT_FALSE(m_model.SaveCommand()->CanExecute());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (inside archive)"));

    // Two reasons for read-only apply here, and the status names the size, not the archive.
    EditorViewModel both;
    archive->AddFile(QStringLiteral("/big"), QByteArray(16 * 1'048'576 + 1, 'a'));
    ASSERT_FALSE(Await(both.LoadAsync(archive, archive->PathOf(QStringLiteral("/big")))));
    EXPECT_EQ(both.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (file larger than 16 MiB)"));
}

TEST_F(EditorViewModelTest, SavesInTheFileOwnEncodingAndMark)
{
    // Each case must come back byte for byte. The first literal is split because "caf" are hex
    // digits and would be read as part of the escape before them. In the second, the first two
    // bytes are the mark and the U+FEFF after it is text, so only one of them may be stripped. The
    // third is not valid UTF-8 and is read as Latin-1, where each byte is one character.
    const struct
    {
        QByteArray Bytes;
        const char* Encoding;
        QString Text;
    } cases[] = {
        { QByteArray("\xEF\xBB\xBF"
                     "caf\xC3\xA9\r\n"),
            "UTF-8 (BOM)", QStringLiteral("caf\u00E9\r\n") },
        { QByteArray("\xFF\xFE", 2) + Utf16LE(QStringLiteral("\uFEFFzwnbsp")), "UTF-16 LE",
            QStringLiteral("\uFEFFzwnbsp") },
        { QByteArray("caf\xE9\x01\xFF"), "Latin-1", QStringLiteral("caf\u00E9\u0001\u00FF") },
        { QByteArray("plain"), "UTF-8", QStringLiteral("plain") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Encoding);
        Open(c.Bytes);
        EXPECT_EQ(m_model.EncodingName().toStdString(), c.Encoding);
        EXPECT_EQ(m_model.Text(), c.Text);
        // Without other bytes in the file, an unchanged text that was never written would pass the
        // next check as well.
        m_provider->AddFile(FilePath, QByteArray("changed meanwhile"));
        Answer(true); // the change meanwhile is asked about first
        ASSERT_FALSE(Save()); // saving an unchanged text writes it again, byte for byte
        EXPECT_EQ(OnDisk(), c.Bytes);
        m_model.SetText(m_model.Text() + QStringLiteral("!"));
        ASSERT_FALSE(Save());
        // The added "!" takes two bytes, 21 00, in the UTF-16 file and one byte in the others.
        EXPECT_EQ(OnDisk(), c.Bytes + (c.Bytes.startsWith("\xFF\xFE") ? QByteArray("!\x00", 2) : QByteArray("!")));
    }
}

TEST_F(EditorViewModelTest, TheTitleCarriesTheModifiedMark)
{
    Open(QByteArray("hello"));
    // Started after the load, so the load's own notifications are not in the log.
    ChangeLog log(m_model);
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt"));
    m_model.SetText(QStringLiteral("hello"));
    EXPECT_TRUE(log.Names().isEmpty());
    m_model.SetText(QStringLiteral("hello!"));
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt *"));
    // The order matters too: the text is announced first, then the flag, then the title that shows
    // the flag.
    EXPECT_EQ(
        log.Names(), (QStringList { QStringLiteral("Text"), QStringLiteral("IsModified"), QStringLiteral("Title") }));
    m_model.SetText(QStringLiteral("hello"));
    // The flag records that an edit took place; it is not worked out by comparing with the loaded
    // text. Only the save that follows clears it.
    EXPECT_TRUE(m_model.IsModified()); // typed back, still changed
    ASSERT_FALSE(Await(m_model.SaveCommand()->Execute()));
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt"));
}

TEST_F(EditorViewModelTest, RefusesSavesThatWouldChangeBytesNobodyTouched)
{
    // The first file is five bytes long: the mark, a whole "A", and "B" without its second byte.
    // Its literal is split so that A and B are not taken as hex digits. The second file is
    // Latin-1, and the euro sign typed into it has no byte there.
    const struct
    {
        QByteArray Bytes;
        QString Typed;
        const char* Status;
    } cases[] = {
        { QByteArray("\xFF\xFE"
                     "A\x00"
                     "B",
              5),
            QStringLiteral("x"),
            "Save failed: the file holds bytes that are not valid UTF-16 LE; saving would change them" },
        { QByteArray("caf\xE9"), QStringLiteral("\u20AC"),
            "Save failed: the text holds characters that Latin-1 cannot store" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        Open(c.Bytes);
        m_model.SetText(m_model.Text() + c.Typed);
        // A refusal is not an exception. It shows in the status, and the text stays marked as
        // modified so that nothing typed is lost.
        ASSERT_FALSE(Save());
        EXPECT_EQ(OnDisk(), c.Bytes);
        EXPECT_TRUE(m_model.IsModified());
        EXPECT_EQ(m_model.StatusText(), QString::fromUtf8(c.Status));
    }
    // An encoded surrogate only looks like UTF-8: the file is Latin-1 and keeps its bytes.
    Open(QByteArray("a\xED\xA0\x80z"));
    m_model.SetText(m_model.Text() + QStringLiteral("x"));
    ASSERT_FALSE(Save());
    EXPECT_EQ(OnDisk(), QByteArray("a\xED\xA0\x80zx"));
}

TEST_F(EditorViewModelTest, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    Open(QByteArray("original"));
    m_model.SetText(QStringLiteral("replacement text"));
    // Makes the write break off part of the way through, when a file written in place would
    // already have lost its old content.
    m_provider->DropAfter(MemoryFileSystemProvider::Op::Write, FilePath, 4);
    QSignalSpy failed(m_model.SaveCommand(), &AsyncCommand::Failed);
    ASSERT_FALSE(Await(m_model.SaveCommand()->Execute()));
    // The model deals with the error itself and reports it in its status, so the command has no
    // failure to signal.
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(OnDisk(), QByteArray("original"));
    EXPECT_TRUE(m_model.StatusText().startsWith(QStringLiteral("Save failed: ")));
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt *"));

    // A failure of another kind (a lost connection) is reported the same way.
    m_provider->FailOn(MemoryFileSystemProvider::Op::OpenWrite, FilePath,
        [] { throw TimeoutError(QStringLiteral("The server stopped answering.")); });
    ASSERT_FALSE(Save());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("Save failed: The server stopped answering."));
    EXPECT_EQ(OnDisk(), QByteArray("original"));
}

TEST_F(EditorViewModelTest, ACancelledSaveLeavesTheFileAndSaysSo)
{
    Open(QByteArray("original"));
    m_model.SetText(QStringLiteral("replacement"));
    const auto stall = m_provider->StallOn(MemoryFileSystemProvider::Op::Write, FilePath);
    CancellationSource source;
    QFuture<void> saving = m_model.SaveAsync(source.get_token());
    // Waits until the save is really inside the write. Cancelling earlier could end it before any
    // writing began and prove less.
    ASSERT_TRUE(stall->Reached.Wait());
    source.request_stop();
    // Unlike a failed write, a cancelled one does reach the caller as an exception, and the status
    // is set as well.
    EXPECT_TRUE(Is<OperationCanceledError>(Await(saving)));
    EXPECT_EQ(OnDisk(), QByteArray("original"));
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("Save cancelled; the file was not changed."));
    EXPECT_TRUE(m_model.IsModified());
}

TEST_F(EditorViewModelTest, AnEditDuringASaveKeepsTheModifiedMark)
{
    Open(QByteArray("one"));
    m_model.SetText(QStringLiteral("two"));
    const auto stall = m_provider->StallOn(MemoryFileSystemProvider::Op::Write, FilePath);
    QFuture<void> saving = m_model.SaveAsync();
    ASSERT_TRUE(stall->Reached.Wait());
    // The save under way goes on with the text it started from, so "two" is written and "three" is
    // still unsaved.
    m_model.SetText(QStringLiteral("three"));
    stall->Release();
    ASSERT_FALSE(Await(saving));
    EXPECT_EQ(OnDisk(), QByteArray("two"));
    EXPECT_TRUE(m_model.IsModified());
    // The save itself succeeded, so the status is back to the plain encoding although the title
    // keeps its mark.
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("UTF-8"));
}

TEST_F(EditorViewModelTest, LoadErrorsReachTheCallerAndSaveBeforeALoadDoesNothing)
{
    ASSERT_FALSE(Save());
    // An empty log shows that saving without a loaded file never gets as far as the provider.
    EXPECT_TRUE(m_provider->Log().isEmpty());
    // Load errors are thrown to the caller, while save errors end up in the status text.
    EXPECT_TRUE(Is<ArgumentError>(Await(m_model.LoadAsync(nullptr, m_provider->PathOf(FilePath)))));
    EXPECT_TRUE(Is<FileNotFoundError>(Await(m_model.LoadAsync(m_provider, m_provider->PathOf(FilePath)))));
}

TEST_F(EditorViewModelTest, AFileChangedSinceItWasReadIsAskedAboutAndNoLeavesIt)
{
    const DateTimeOffset later = DateTimeOffset::UtcNow();
    // The first change shows in the size alone. The second keeps the eight bytes of "original", so
    // only the newer time gives it away.
    const struct
    {
        const char* Change;
        QByteArray Outside;
        DateTimeOffset Modified;
    } cases[] = {
        { "more bytes", QByteArray("original\nEXTERNAL change\n"), {} },
        { "same size, a newer time", QByteArray("ORIGINAL"), later },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Change);
        // Both cases share one fixture, and the counts below start from zero for each.
        m_questions.clear();
        Open(QByteArray("original"));
        m_model.SetText(QStringLiteral("typed"));
        m_provider->AddFile(FilePath, c.Outside, c.Modified);

        Answer(false);
        ASSERT_FALSE(Save());
        EXPECT_EQ(m_questions,
            QStringList { QStringLiteral("Save: 'notes.txt' was changed since it was opened. Overwrite it?") });
        // Answering no leaves the other program's bytes in place and keeps the typed text, so the
        // user can still decide otherwise.
        EXPECT_EQ(OnDisk(), c.Outside);
        EXPECT_TRUE(m_model.IsModified());
        EXPECT_EQ(m_model.Text(), QStringLiteral("typed"));

        Answer(true);
        ASSERT_FALSE(Save());
        // The refusal did not make the model accept the changed file as known, so the second save
        // asks again.
        EXPECT_EQ(m_questions.size(), 2);
        EXPECT_EQ(OnDisk(), QByteArray("typed"));
        EXPECT_FALSE(m_model.IsModified());
        // What it wrote is what it remembers: the next save asks nothing.
        m_model.SetText(QStringLiteral("typed again"));
        ASSERT_FALSE(Save());
        EXPECT_EQ(m_questions.size(), 2);
        EXPECT_EQ(OnDisk(), QByteArray("typed again"));
    }
}

TEST_F(EditorViewModelTest, WithoutAnyoneToAskAChangedFileIsLeftAndAGoneOneIsWrittenAnew)
{
    Open(QByteArray("original"));
    m_model.SetText(QStringLiteral("typed"));
    m_provider->AddFile(FilePath, QByteArray("outside"));
    // No question has been set in this test, and a model that cannot ask must not overwrite.
    ASSERT_FALSE(Save());
    EXPECT_EQ(OnDisk(), QByteArray("outside"));
    EXPECT_TRUE(m_model.IsModified());

    Answer(false);
    // With the file gone there is nothing to overwrite, so the save goes ahead without asking,
    // even though the answer would have been no.
    m_provider->Delete(m_provider->PathOf(FilePath), true, {});
    ASSERT_FALSE(Save());
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(OnDisk(), QByteArray("typed"));
    EXPECT_FALSE(m_model.IsModified());
}

namespace {

// A real local folder for what only a local file has: an identity and a mode.
class LocalEditorTest : public testing::Test
{
protected:
    QTemporaryDir m_folder;
    std::shared_ptr<LocalFileSystemProvider> m_local = std::make_shared<LocalFileSystemProvider>();
    EditorViewModel m_model;
    QStringList m_questions;

    QString PathOf(const QString& name) const { return m_folder.filePath(name); }
    // Truncates an existing file in place, which keeps its inode. The test that needs a new
    // identity has to rename another file over it.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Uses EXPECT because the ASSERT macros return without a value and only work in void
    // functions. On failure the caller gets the zeroed structure.
    static struct stat Stat(const QString& path)
    {
        struct stat info = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info;
    }
};

} // namespace

TEST_F(LocalEditorTest, AFileReplacedByAnotherOfTheSameSizeAndTimeIsAskedAbout)
{
    const QString path = PathOf(QStringLiteral("a.txt"));
    Write(path, "original");
    ASSERT_FALSE(Await(m_model.LoadAsync(m_local, VfsPath::FromLocal(path))));
    m_model.SetOverwriteQuestion([this](const QString&, const QString& message) {
        m_questions << message;
        return QtFuture::makeReadyFuture(false);
    });
    m_model.SetText(QStringLiteral("typed"));
    // Another program saves its own way: a new file, renamed over, with the old time put back.
    const struct stat before = Stat(path);
    const QString other = PathOf(QStringLiteral("other.tmp"));
    Write(other, "OUTSIDE!");
    // The order is the one utimensat expects, access time first and then modification time. They
    // are set before the rename, which leaves both as they are.
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    // Confirms the setup: both texts are eight bytes and the times match, so the inode is what
    // tells the files apart. Both files existed together, so they cannot have shared a number.
    ASSERT_NE(Stat(path).st_ino, before.st_ino);

    ASSERT_FALSE(Await(m_model.SaveAsync()));
    EXPECT_EQ(m_questions, QStringList { QStringLiteral("'a.txt' was changed since it was opened. Overwrite it?") });
    EXPECT_EQ(Read(path), QByteArray("OUTSIDE!"));
    EXPECT_TRUE(m_model.IsModified());
}

TEST_F(LocalEditorTest, AFileWithoutWritePermissionOpensReadOnlyAndIsNeverWritten)
{
    // As root (as CI runs) no mode refuses a write; a file without any write bit still opens
    // read-only, as editors show it. Any other user meets its own missing permission.
    const QString path = PathOf(QStringLiteral("locked.txt"));
    Write(path, "keep me\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const struct stat before = Stat(path);
    ASSERT_FALSE(Await(m_model.LoadAsync(m_local, VfsPath::FromLocal(path))));
    EXPECT_FALSE(m_model.CanSave());
    EXPECT_FALSE(m_model.SaveCommand()->CanExecute());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (no permission to write the file)"));
    m_model.SetText(QStringLiteral("typed"));
    // Running a disabled command does nothing and raises no error, even with changed text waiting.
    ASSERT_FALSE(Await(m_model.SaveCommand()->Execute()));
    EXPECT_EQ(Read(path), QByteArray("keep me\n"));
    // The same inode shows that the file was not swapped for a new one either. A rename needs
    // write permission on the folder, not on the file, so the mode alone would not have stopped
    // it.
    EXPECT_EQ(Stat(path).st_ino, before.st_ino);

    // One write bit is enough for the owner's editor to be writable again.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner));
    EditorViewModel writable;
    ASSERT_FALSE(Await(writable.LoadAsync(m_local, VfsPath::FromLocal(path))));
    EXPECT_TRUE(writable.CanSave());
    EXPECT_EQ(writable.StatusText(), QStringLiteral("UTF-8"));
}
