#include "Norvane.Core/Compare/TextLines.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <iterator>

#include <optional>

using namespace Norvane;

namespace {

// Every way of making the lines gives the same lines, each a string of its own: terminated,
// alive after the set is gone, and changed without touching its neighbours.
TEST(TextLines, LinesAreWholeStringsThatOutliveTheirSet)
{
    const QByteArray utf8("\xC3\xA9t\xC3\xA9\r\nsecond\rthird\n\nlast");
    const QStringList expected { QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "second", "third", "", "last" };
    for (int way = 0; way < 4; ++way) {
        std::optional<TextLines> lines;
        if (way == 0) {
            lines = TextLines::Split(QString::fromUtf8(utf8));
        } else if (way == 1) {
            lines = TextLines::FromList(expected);
        } else {
            lines = TextLines::FromUtf8(utf8, 0);
            if (way == 3) {
                EXPECT_TRUE(lines->Decode());
            }
        }
        ASSERT_EQ(lines->ToList(), expected) << way;
        QString first = lines->Line(0);
        const QString third = lines->Line(2);
        lines.reset();
        EXPECT_EQ(first.utf16()[first.size()], u'\0') << way;
        EXPECT_EQ(third, QStringLiteral("third")) << way;
        first.append(QStringLiteral("!"));
        EXPECT_EQ(first, QString::fromUtf8("\xC3\xA9t\xC3\xA9!")) << way;
        EXPECT_EQ(third, QStringLiteral("third")) << way;
    }
}

// The bytes are searched sixteen at a time: breaks, pairs and multi-byte sequences fall on
// every side of those blocks, and the lines must be those of the text split by itself.
TEST(TextLines, Utf8SplitsAsTheTextDoes)
{
    QRandomGenerator random(17);
    const QByteArray pieces[] = { "a", "bc", "\r", "\n", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "0123456789abcdef" };
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int count = int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            bytes += pieces[random.bounded(int(std::size(pieces)))];
        const QStringList expected = TextLines::Split(QString::fromUtf8(bytes)).ToList();
        TextLines lazy = TextLines::FromUtf8(bytes, 0);
        ASSERT_TRUE(lazy.DecodesCleanly());
        ASSERT_EQ(lazy.ToList(), expected) << bytes.toHex().toStdString();
        TextLines decoded = TextLines::FromUtf8(bytes, 0);
        ASSERT_TRUE(decoded.Decode());
        ASSERT_EQ(decoded.ToList(), expected) << bytes.toHex().toStdString();
    }
}

TEST(TextLines, KeysOfBothKindsCompareTheSameLines)
{
    TextLines bytes = TextLines::FromUtf8(QByteArray("a\r\nb\n"), 0);
    EXPECT_TRUE(bytes.DecodesCleanly());
    const TextLines text = TextLines::Split(QStringLiteral("a\nb"));
    ASSERT_EQ(bytes.Count(), 2);
    EXPECT_EQ(bytes.Keys(), TextLines::KeyKind::Utf8);
    EXPECT_EQ(bytes.Key(1), QByteArrayView("b"));
    bytes.UseTextKeys();
    EXPECT_EQ(bytes.Keys(), TextLines::KeyKind::Utf16);
    EXPECT_EQ(bytes.Key(0), text.Key(0));
    EXPECT_EQ(bytes.Key(1), text.Key(1));

    // A byte that is no UTF-8, on the first line or the last, and cut off at the end.
    for (const QByteArray& broken : { QByteArray("\xFF\nb"), QByteArray("a\n\xC3"), QByteArray("a\xE2\x82\nb") }) {
        EXPECT_FALSE(TextLines::FromUtf8(broken, 0).DecodesCleanly()) << broken.toHex().toStdString();
        TextLines decoded = TextLines::FromUtf8(broken, 0);
        EXPECT_FALSE(decoded.Decode()) << broken.toHex().toStdString();
    }
}

} // namespace
