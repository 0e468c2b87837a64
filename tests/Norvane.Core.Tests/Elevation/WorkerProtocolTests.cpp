/*
 * Pins the JSON text that the worker's requests and responses take, and the line framing that
 * carries them. The first two tests work on bytes alone: they compare serialized text character
 * for character, then feed hand-written JSON to the readers. The other two join two LineSocket
 * objects through a Unix socket pair, so one end reads in the same process what the other end
 * wrote.
 */
#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/Elevation/WorkerProtocol.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/LineSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace Norvane;

TEST(WorkerProtocolTests, GoldenLinesKeepMemberOrderAndNulls)
{
    EXPECT_EQ(WorkerJsonContext::Serialize(
                  WorkerRequest { QStringLiteral("exit"), std::nullopt, std::nullopt, false, false }),
        QByteArray(R"({"Op":"exit","Path":null,"Target":null,"Recursive":false,"Overwrite":false})"));
    EXPECT_EQ(WorkerJsonContext::Serialize(WorkerRequest {
                  QStringLiteral("copy"), QStringLiteral("/a \"q\"\\ä"), QStringLiteral("/b"), false, true }),
        QByteArray(R"({"Op":"copy","Path":"/a \"q\"\\ä","Target":"/b","Recursive":false,"Overwrite":true})"));
    // MaxTicks has 19 digits and lies above 2^53, where a double no longer holds each integer. It
    // has to be written and read as an integer for the round trip below to give an equal value.
    const WorkerResponse listed { true, std::nullopt,
        QList<WorkerEntry> { { QStringLiteral("x"), false, 5, DateTimeOffset::MaxTicks, true } } };
    EXPECT_EQ(WorkerJsonContext::Serialize(listed),
        QByteArray(R"({"Ok":true,"Error":null,"Entries":[{"Name":"x","Dir":false,"Size":5,)"
                   R"("ModifiedTicks":3155378975999999999,"Hidden":true}],"Canceled":false})"));
    EXPECT_EQ(WorkerJsonContext::DeserializeResponse(WorkerJsonContext::Serialize(listed)), listed);
    // In the raw string the break is four characters, backslash r backslash n. A real line end
    // inside a value would cut the message in two, as one message is one line.
    EXPECT_EQ(WorkerJsonContext::Serialize(WorkerResponse { false, QStringLiteral("line\r\nbreak"), std::nullopt }),
        QByteArray(R"({"Ok":false,"Error":"line\r\nbreak","Entries":null,"Canceled":false})"));
}

TEST(WorkerProtocolTests, ReadingIsExactAndStrictAboutTypes)
{
    const auto request = WorkerJsonContext::DeserializeRequest(R"({"Op":"list","Path":"/x","Extra":1})");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (WorkerRequest { QStringLiteral("list"), QStringLiteral("/x"), std::nullopt, false, false }));
    // The text null is valid JSON and yields no request, while the malformed texts further down
    // throw.
    EXPECT_FALSE(WorkerJsonContext::DeserializeRequest("null"));
    // A key in another letter case is unknown, so the member keeps its default.
    EXPECT_EQ(WorkerJsonContext::DeserializeRequest(R"({"op":"list"})")->Op, QString());
    EXPECT_EQ(WorkerJsonContext::DeserializeRequest("\xEF\xBB\xBF{\"Op\":\"stat\"}")->Op, QStringLiteral("stat"));
    // In order: null for a bool, a string for a bool, a number for a string, an object that is not
    // closed, and an array in place of the object.
    for (const char* bad :
        { R"({"Op":"x","Recursive":null})", R"({"Op":"x","Overwrite":"true"})", R"({"Op":1})", R"({"Op":"x")", "[1]" })
        EXPECT_THROW(WorkerJsonContext::DeserializeRequest(bad), FormatError) << bad;
    EXPECT_THROW(WorkerJsonContext::DeserializeResponse(R"({"Ok":true,"Entries":[{"Size":"5"}]})"), FormatError);
}

TEST(WorkerProtocolTests, LinesOverASocketPairAcceptEveryLineEnd)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Platform::LineSocket a(fds[0]);
    Platform::LineSocket b(fds[1]);
    a.WriteLine("one");
    // Written past WriteLine so that the line ends stay as given: a lone CR, a lone LF, and CR LF,
    // which counts as one end. An empty line left over after "four" would be returned below, where
    // the overlong line must throw.
    const QByteArray raw = "\xEF\xBB\xBFtwo\rthree\nfour\r\n";
    ASSERT_EQ(::write(fds[0], raw.constData(), raw.size()), raw.size());
    EXPECT_EQ(b.ReadLine(100), QByteArray("one"));
    // A byte-order mark counts only at the start of the stream.
    EXPECT_EQ(b.ReadLine(100), QByteArray("\xEF\xBB\xBFtwo"));
    EXPECT_EQ(b.ReadLine(100), QByteArray("three"));
    EXPECT_EQ(b.ReadLine(100), QByteArray("four"));
    a.WriteLine(QByteArray(200, 'x'));
    EXPECT_THROW(b.ReadLine(100), InvalidDataError);
    a.Close();
    Platform::LineSocket c;
    EXPECT_THROW(c.WriteLine("x"), IoError);
}

TEST(WorkerProtocolTests, ReadLineTimesOutAndEndsAtEndOfInput)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Platform::LineSocket a(fds[0]);
    Platform::LineSocket b(fds[1]);
    EXPECT_THROW(b.ReadLine(100, 50), TimeoutError);
    CancellationSource source;
    source.request_stop();
    // The stop is requested before the call, and no input is waiting, so the token alone has to
    // end the wait.
    EXPECT_THROW(b.ReadLine(100, -1, source.get_token()), OperationCanceledError);
    a.Close();
    EXPECT_EQ(b.ReadLine(100), std::nullopt);
}
