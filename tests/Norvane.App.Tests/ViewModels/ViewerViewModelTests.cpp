/*
 * Loads files from an in-memory file system into a ViewerViewModel and checks what is then on
 * show: mode, text, image bytes, title, encoding name and status line. The fixture's Load waits
 * for LoadAsync and hands back its error, so a test can read the model straight after. The model
 * is kept for a whole test, so each load starts from the state the one before it left. Overtaking
 * is tested by stalling a read inside the provider, and change notices by recording property names
 * in a ChangeLog.
 */
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Support/MemoryFileSystemProvider.h"
#include "ViewModels/ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The alphabet repeats every 26 bytes, so a byte lost or doubled on the way changes the text as
// well as its length. The buffer may start uninitialized because the loop writes every byte.
QByteArray Letters(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// Copies the code units as they lie in memory, which is little-endian order on a little-endian
// host. There is no byte order mark and no terminator: "hi" gives 68 00 69 00.
QByteArray Utf16LE(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Reads hand out one byte at a time, as a slow server's might.
class OneByteStream final : public ReadStream
{
public:
    explicit OneByteStream(std::unique_ptr<ReadStream> inner)
        : m_inner(std::move(inner))
    {
    }
    // A request for 0 bytes stays 0, and the inner stream's result is passed on unchanged. A
    // caller has to keep reading until it has enough.
    qint64 Read(char* buffer, qint64 maxSize) override { return m_inner->Read(buffer, std::min<qint64>(maxSize, 1)); }

private:
    std::unique_ptr<ReadStream> m_inner;
};

class TricklingProvider final : public MemoryFileSystemProvider
{
public:
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override
    {
        return std::make_unique<OneByteStream>(MemoryFileSystemProvider::OpenRead(path, token));
    }
};

class ViewerViewModelTest : public testing::Test
{
protected:
    std::shared_ptr<MemoryFileSystemProvider> m_provider = std::make_shared<MemoryFileSystemProvider>();
    ViewerViewModel m_model;
    EnglishCulture m_culture;

    // Null means the load succeeded, hence ASSERT_FALSE(Load(...)). m_provider is read at the time
    // of the call, so a test may replace it first.
    std::exception_ptr Load(
        const QString& path, int maxBytes = ViewerViewModel::ViewerCap, CancellationToken token = {})
    {
        return Await(m_model.LoadAsync(m_provider, m_provider->PathOf(path), maxBytes, token));
    }
};

// Kept counts bytes of the file, not characters shown, so in the largest case the expected text is
// shorter than Kept.
struct CapCase
{
    qsizetype Size;
    int MaxBytes;
    bool Trickle;
    qsizetype Kept;
    bool Truncated;
    const char* Status;
};

} // namespace

TEST_F(ViewerViewModelTest, ReadsUpToTheCapAndSaysWhenItStopped)
{
    // The requested cap is held between 4,096 and 8,388,608 bytes: 0 and -5 both keep 4,096, and
    // 100,000,000 keeps 8,388,608. A file of exactly 4,096 bytes is not truncated but one of 4,097
    // is, so the model has to find out whether anything follows the cap. The trickled case passes
    // only if reads are repeated until the cap is full.
    const CapCase cases[] = {
        { 4'095, 4'096, false, 4'095, false, "4,095 bytes \u00B7 UTF-8" },
        { 4'096, 4'096, false, 4'096, false, "4,096 bytes \u00B7 UTF-8" },
        { 4'097, 4'096, false, 4'096, true, "4,096 bytes \u00B7 UTF-8 \u00B7 showing first 4 KB" },
        { 5'000, 0, false, 4'096, true, "4,096 bytes \u00B7 UTF-8 \u00B7 showing first 4 KB" },
        { 5'000, -5, true, 4'096, true, "4,096 bytes \u00B7 UTF-8 \u00B7 showing first 4 KB" },
        { 262'145, ViewerViewModel::QuickViewCap, false, 262'144, true,
            "262,144 bytes \u00B7 UTF-8 \u00B7 showing first 256 KB" },
        { 8'388'609, 100'000'000, false, 8'388'608, true,
            "8,388,608 bytes \u00B7 UTF-8 \u00B7 showing first 2,097,152 characters" },
        { 0, 100, false, 0, false, "0 bytes \u00B7 UTF-8" },
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size << " bytes, maxBytes " << c.MaxBytes);
        m_provider = c.Trickle ? std::make_shared<TricklingProvider>() : std::make_shared<MemoryFileSystemProvider>();
        m_provider->AddFile(QStringLiteral("/f.log"), Letters(c.Size));
        ASSERT_FALSE(Load(QStringLiteral("/f.log"), c.MaxBytes));
        EXPECT_EQ(m_model.IsTruncated(), c.Truncated);
        // The largest case reports 8,388,608 bytes but names the character limit, the tighter of
        // the two. The middle dot is two bytes in UTF-8, so the narrow literal has to be decoded.
        EXPECT_EQ(m_model.StatusText(), QString::fromUtf8(c.Status));
        // The text stops at 2,097,152 characters, whatever the cap.
        EXPECT_EQ(m_model.Content().toLatin1(), Letters(std::min<qsizetype>(c.Kept, 2'097'152)));
        EXPECT_EQ(m_model.Mode(), ViewerMode::Text);
        EXPECT_EQ(m_model.Title(), QStringLiteral("f.log"));
        EXPECT_EQ(m_model.Path(), m_provider->PathOf(QStringLiteral("/f.log")));
    }
}

TEST_F(ViewerViewModelTest, ShowsEachKindInItsMode)
{
    const QByteArray cutUtf8 = QByteArray(4'095, 'x') + "\xE2\x82\xAC" + QByteArray(300'000, 'y');
    m_provider->AddFile(QStringLiteral("/bom16.txt"), QByteArray("\xFF\xFE", 2) + Utf16LE(QStringLiteral("hi")));
    m_provider->AddFile(QStringLiteral("/bare16.txt"), Utf16LE(QStringLiteral("hi")));
    m_provider->AddFile(QStringLiteral("/photo.PNG"), QByteArray("not really a picture"));
    m_provider->AddFile(QStringLiteral("/.png"), QByteArray("dot file"));
    m_provider->AddFile(QStringLiteral("/cut.log"), cutUtf8);
    m_provider->AddFile(QStringLiteral("/old.txt"), QByteArray("caf\xE9"));

    ASSERT_FALSE(Load(QStringLiteral("/bom16.txt")));
    EXPECT_EQ(m_model.Mode(), ViewerMode::Text);
    EXPECT_EQ(m_model.Content(), QStringLiteral("hi"));
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("6 bytes \u00B7 UTF-16 LE"));

    // The same letters without the mark contain zero bytes and are shown as a hex dump, with 68
    // for h and 69 for i.
    ASSERT_FALSE(Load(QStringLiteral("/bare16.txt")));
    EXPECT_EQ(m_model.Mode(), ViewerMode::Hex);
    EXPECT_TRUE(m_model.Content().startsWith(QStringLiteral("00000000  68 00 69 00")));
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("4 bytes \u00B7 hex"));

    ASSERT_FALSE(Load(QStringLiteral("/photo.PNG")));
    EXPECT_EQ(m_model.Mode(), ViewerMode::Image);
    EXPECT_TRUE(m_model.IsImage());
    EXPECT_EQ(m_model.ImageBytes(), QByteArray("not really a picture"));
    EXPECT_TRUE(m_model.Content().isEmpty());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("20 bytes \u00B7 image"));

    // A name that is nothing but .png does not count as an image. IsImage is what tells whether a
    // picture is on show, since ImageBytes may still hold an earlier one.
    ASSERT_FALSE(Load(QStringLiteral("/.png")));
    EXPECT_EQ(m_model.Mode(), ViewerMode::Text);
    EXPECT_FALSE(m_model.IsImage());
    EXPECT_EQ(m_model.ImageBytes(), QByteArray("not really a picture")); // a text load leaves it

    // The cap cuts after E2 82, two bytes into a three-byte character. That must not make the text
    // look like another encoding: the two leftover bytes become one replacement character after
    // the 4,095 x's.
    ASSERT_FALSE(Load(QStringLiteral("/cut.log"), 4'097));
    EXPECT_TRUE(m_model.IsTruncated());
    EXPECT_EQ(m_model.EncodingName(), QStringLiteral("UTF-8"));
    EXPECT_EQ(m_model.Content(), QString(4'095, QLatin1Char('x')) + QChar::ReplacementCharacter);

    // A lone E9 at the end is not valid UTF-8, so the text is read as Latin-1 instead.
    ASSERT_FALSE(Load(QStringLiteral("/old.txt")));
    EXPECT_EQ(m_model.EncodingName(), QStringLiteral("Latin-1"));
    EXPECT_EQ(m_model.Content(), QStringLiteral("caf\u00E9"));
}

TEST_F(ViewerViewModelTest, ALoadOvertakenByAnotherNeverShows)
{
    m_provider->AddFile(QStringLiteral("/a.bin"), QByteArray(300'000, '\0'));
    m_provider->AddFile(QStringLiteral("/b.txt"), QByteArray("bee"));
    const auto stall = m_provider->StallOn(MemoryFileSystemProvider::Op::Read, QStringLiteral("/a.bin"));
    // The quick view's own token for A is never cancelled here: its read has already
    // returned by the time the outcome would be shown.
    QFuture<void> a
        = m_model.LoadAsync(m_provider, m_provider->PathOf(QStringLiteral("/a.bin")), ViewerViewModel::QuickViewCap);
    ASSERT_TRUE(stall->Reached.Wait());
    ASSERT_FALSE(Load(QStringLiteral("/b.txt"), ViewerViewModel::QuickViewCap));
    ChangeLog log(m_model);
    stall->Release();
    // No token was cancelled. The result is dropped because a newer load began, and the caller
    // learns of it through OperationCanceledError.
    EXPECT_TRUE(Is<OperationCanceledError>(Await(a)));
    EXPECT_TRUE(log.Names().isEmpty());
    EXPECT_EQ(m_model.Title(), QStringLiteral("b.txt"));
    EXPECT_EQ(m_model.Content(), QStringLiteral("bee"));
    EXPECT_EQ(m_model.Mode(), ViewerMode::Text);
    EXPECT_FALSE(m_model.IsTruncated());
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("3 bytes \u00B7 UTF-8"));

    // A Clear overtakes a running load the same way.
    const auto again = m_provider->StallOn(MemoryFileSystemProvider::Op::Read, QStringLiteral("/b.txt"));
    QFuture<void> b = m_model.LoadAsync(m_provider, m_provider->PathOf(QStringLiteral("/b.txt")), 4'096);
    ASSERT_TRUE(again->Reached.Wait());
    m_model.Clear();
    again->Release();
    EXPECT_TRUE(Is<OperationCanceledError>(Await(b)));
    EXPECT_TRUE(m_model.Title().isEmpty());
    EXPECT_TRUE(m_model.Content().isEmpty());
}

TEST_F(ViewerViewModelTest, ErrorsAndCancellationReachTheCaller)
{
    // Calls LoadAsync directly because Load passes m_provider. The error has to arrive in the
    // future: thrown by the call itself, it would escape before Await ran.
    EXPECT_TRUE(Is<ArgumentError>(Await(m_model.LoadAsync(nullptr, m_provider->PathOf(QStringLiteral("/x")), 4'096))));
    EXPECT_EQ(m_model.Title(), QStringLiteral("Viewer"));
    EXPECT_TRUE(Is<FileNotFoundError>(Load(QStringLiteral("/missing"))));
    m_provider->AddFile(QStringLiteral("/f"), QByteArray("x"));
    m_provider->FailOn(MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/f"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    EXPECT_TRUE(Is<AccessDeniedError>(Load(QStringLiteral("/f"))));
    CancellationSource cancelled;
    cancelled.request_stop();
    EXPECT_TRUE(Is<OperationCanceledError>(Load(QStringLiteral("/f"), 4'096, cancelled.get_token())));
}

TEST_F(ViewerViewModelTest, ClearEmptiesTheViewButKeepsEncodingAndWrap)
{
    m_provider->AddFile(QStringLiteral("/p.png"), QByteArray("\x89PNG"));
    ASSERT_FALSE(Load(QStringLiteral("/p.png")));
    // 89 is not valid UTF-8 on its own. An image load sets the encoding name too, and Clear then
    // leaves it alone.
    EXPECT_EQ(m_model.EncodingName(), QStringLiteral("Latin-1"));
    m_model.SetWordWrap(false);
    m_model.Clear();
    // The title becomes empty and does not return to the initial "Viewer", while Path goes on
    // naming the last file loaded.
    EXPECT_TRUE(m_model.Title().isEmpty());
    EXPECT_FALSE(m_model.IsImage());
    EXPECT_FALSE(m_model.ImageBytes().has_value());
    EXPECT_TRUE(m_model.Content().isEmpty());
    EXPECT_TRUE(m_model.StatusText().isEmpty());
    EXPECT_EQ(m_model.Mode(), ViewerMode::Text);
    EXPECT_FALSE(m_model.IsTruncated());
    EXPECT_EQ(m_model.EncodingName(), QStringLiteral("Latin-1"));
    EXPECT_FALSE(m_model.WordWrap());
    EXPECT_EQ(m_model.Path(), m_provider->PathOf(QStringLiteral("/p.png")));
}

TEST_F(ViewerViewModelTest, TogglesAnnounceOnlyRealChangesAndEffectiveWrapAfterTheirCause)
{
    m_provider->AddFile(QStringLiteral("/p.png"), QByteArray("\x89PNG"));
    // The literal is split because B is a hex digit and would be taken into the \x00 escape. The
    // length is given so that the zero byte does not end the data.
    m_provider->AddFile(QStringLiteral("/b.bin"),
        QByteArray("A\x00"
                   "B",
            3));
    m_provider->AddFile(QStringLiteral("/t.txt"), QByteArray("text"));
    ASSERT_FALSE(Load(QStringLiteral("/p.png")));
    ChangeLog log(m_model);
    m_model.ToggleHexCommand()->Execute();
    EXPECT_EQ(m_model.Mode(), ViewerMode::Image);
    EXPECT_TRUE(log.Names().isEmpty());

    ASSERT_FALSE(Load(QStringLiteral("/t.txt")));
    log.Reset();
    ASSERT_FALSE(Load(QStringLiteral("/b.bin")));
    EXPECT_EQ(m_model.Mode(), ViewerMode::Hex);
    EXPECT_FALSE(m_model.EffectiveWrap());
    // EffectiveWrap depends on Mode as well as WordWrap, so its notice comes directly after that
    // of Mode, which here went from text to hex.
    EXPECT_EQ(log.Names().indexOf(QStringLiteral("EffectiveWrap")), log.Names().indexOf(QStringLiteral("Mode")) + 1);
    EXPECT_EQ(log.Names().count(QStringLiteral("ImageBytes")), 0);

    log.Reset();
    ASSERT_FALSE(Load(QStringLiteral("/b.bin")));
    EXPECT_TRUE(log.Names().isEmpty()) << log.Names().join(u',').toStdString();

    m_model.ToggleHexCommand()->Execute();
    EXPECT_EQ(m_model.Mode(), ViewerMode::Text);
    EXPECT_EQ(m_model.Content(), QStringLiteral("A\0B"));
    EXPECT_EQ(m_model.StatusText(), QStringLiteral("3 bytes \u00B7 UTF-8"));
    EXPECT_TRUE(m_model.EffectiveWrap());
    EXPECT_EQ(log.Names(),
        (QStringList { QStringLiteral("Mode"), QStringLiteral("EffectiveWrap"), QStringLiteral("Content"),
            QStringLiteral("StatusText") }));

    log.Reset();
    m_model.ToggleWrapCommand()->Execute();
    EXPECT_EQ(log.Names(), (QStringList { QStringLiteral("WordWrap"), QStringLiteral("EffectiveWrap") }));
    log.Reset();
    m_model.ToggleHex();
    m_model.ToggleWrap(); // wrap back on while in hex: EffectiveWrap stays false, so it stays quiet
    EXPECT_FALSE(log.Names().contains(QStringLiteral("EffectiveWrap")));
    // Wrap was turned on while in hex, so leaving hex is what makes EffectiveWrap true. The log
    // still holds the earlier toggles, hence the look at its last two names only.
    m_model.ToggleHex();
    EXPECT_TRUE(m_model.EffectiveWrap());
    EXPECT_EQ(log.Names().last(2), (QStringList { QStringLiteral("Content"), QStringLiteral("StatusText") }));
}
