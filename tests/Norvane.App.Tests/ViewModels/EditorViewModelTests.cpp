#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Support/MemoryFileSystemProvider.h"
#include "ViewModels/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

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

    void Open(const QByteArray& content)
    {
        m_provider->AddFile(FilePath, content);
        ASSERT_FALSE(Await(m_model.LoadAsync(m_provider, m_provider->PathOf(FilePath))));
    }
    std::exception_ptr Save(CancellationToken token = {}) { return Await(m_model.SaveAsync(token)); }
    QByteArray OnDisk() const { return m_provider->Content(FilePath).value_or(QByteArray("<gone>")); }
};

} // namespace

TEST_F(EditorViewModelTest, SixteenMiBOpensEditableOneByteMoreReadOnly)
{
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
    EXPECT_EQ(large.Text().size(), 16 * 1'048'576);
    EXPECT_EQ(large.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (file larger than 16 MiB)"));
}

TEST_F(EditorViewModelTest, ALocationThatCannotWriteOpensReadOnly)
{
    auto archive = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("zip"), ProviderCapabilities {});
    archive->AddFile(FilePath, QByteArray("text"));
    ASSERT_FALSE(Await(m_model.LoadAsync(archive, archive->PathOf(FilePath))));
    EXPECT_FALSE(m_model.CanSave());
    EXPECT_FALSE(m_model.SaveCommand()->CanExecute());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (inside archive)"));

    EditorViewModel both;
    archive->AddFile(QStringLiteral("/big"), QByteArray(16 * 1'048'576 + 1, 'a'));
    ASSERT_FALSE(Await(both.LoadAsync(archive, archive->PathOf(QStringLiteral("/big")))));
    EXPECT_EQ(both.StatusText(), QStringLiteral("UTF-8 \u00B7 read-only (file larger than 16 MiB)"));
}

TEST_F(EditorViewModelTest, SavesInTheFileOwnEncodingAndMark)
{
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
        m_provider->AddFile(FilePath, QByteArray("changed meanwhile"));
        ASSERT_FALSE(Save()); // saving an unchanged file writes it again, byte for byte
        EXPECT_EQ(OnDisk(), c.Bytes);
        m_model.SetText(m_model.Text() + QStringLiteral("!"));
        ASSERT_FALSE(Save());
        EXPECT_EQ(OnDisk(), c.Bytes + (c.Bytes.startsWith("\xFF\xFE") ? QByteArray("!\x00", 2) : QByteArray("!")));
    }
}

TEST_F(EditorViewModelTest, TheTitleCarriesTheModifiedMark)
{
    Open(QByteArray("hello"));
    ChangeLog log(m_model);
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt"));
    m_model.SetText(QStringLiteral("hello"));
    EXPECT_TRUE(log.Names().isEmpty());
    m_model.SetText(QStringLiteral("hello!"));
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt *"));
    EXPECT_EQ(
        log.Names(), (QStringList { QStringLiteral("Text"), QStringLiteral("IsModified"), QStringLiteral("Title") }));
    m_model.SetText(QStringLiteral("hello"));
    EXPECT_TRUE(m_model.IsModified()); // typed back, still changed
    ASSERT_FALSE(Await(m_model.SaveCommand()->Execute()));
    EXPECT_EQ(m_model.Title(), QStringLiteral("notes.txt"));
}

TEST_F(EditorViewModelTest, RefusesSavesThatWouldChangeBytesNobodyTouched)
{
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
    m_provider->DropAfter(MemoryFileSystemProvider::Op::Write, FilePath, 4);
    QSignalSpy failed(m_model.SaveCommand(), &AsyncCommand::Failed);
    ASSERT_FALSE(Await(m_model.SaveCommand()->Execute()));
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
    ASSERT_TRUE(stall->Reached.Wait());
    source.request_stop();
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
    m_model.SetText(QStringLiteral("three"));
    stall->Release();
    ASSERT_FALSE(Await(saving));
    EXPECT_EQ(OnDisk(), QByteArray("two"));
    EXPECT_TRUE(m_model.IsModified());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("UTF-8"));
}

TEST_F(EditorViewModelTest, LoadErrorsReachTheCallerAndSaveBeforeALoadDoesNothing)
{
    ASSERT_FALSE(Save());
    EXPECT_TRUE(m_provider->Log().isEmpty());
    EXPECT_TRUE(Is<ArgumentError>(Await(m_model.LoadAsync(nullptr, m_provider->PathOf(FilePath)))));
    EXPECT_TRUE(Is<FileNotFoundError>(Await(m_model.LoadAsync(m_provider, m_provider->PathOf(FilePath)))));
}
