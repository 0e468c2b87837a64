// The server side of the log filter against the loopback sshd of tests/servers/ (GNU grep,
// mawk, dash). Each test skips when servers.env names no sshd.

#include "FileSystem/Remote/SshServerTest.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/LogFilter/LocalIndexedSource.h"
#include "Norvane.Core/LogFilter/LogFilterService.h"
#include "Norvane.Core/LogFilter/RemoteExecFilterSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Writes files straight to disk and reads them back through the SSH connection under the same
// path, which works because the server runs on this machine.
class RemoteGrepServerTest : public SshServerTest
{
protected:
    RemoteGrepServerTest()
        : SshServerTest(QStringLiteral("lf-"))
    {
    }

    void SetUp() override
    {
        SshServerTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // looked for here before m_server is dereferenced.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_root = ConnectWithKey(*m_provider, *m_store, *m_server, QStringLiteral("c1"));
    }

    QString Write(const QString& name, const QByteArray& content) const
    {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        Own(path);
        return path;
    }

    // Takes scheme and authority from m_root, so the path leads to the connection made in SetUp;
    // without that connection m_root is empty and must not be dereferenced.
    VfsPath At(const QString& serverPath) const
    {
        return VfsPath(m_root->Scheme(), serverPath, std::nullopt, m_root->Authority());
    }

    static QList<MatchedLine> Run(ILogFilterSource& source, const LineMatchOptions& options)
    {
        QList<MatchedLine> lines;
        source.Filter(options, 0, {},
            [&](const QList<MatchedLine>& block) {
                lines.append(block);
                return true;
            },
            {});
        return lines;
    }

    // Lines without their offsets: the server reports none.
    static QList<MatchedLine> WithoutOffsets(QList<MatchedLine> lines)
    {
        // Equality of MatchedLine covers the offset, so local results are set to the server's -1
        // before the two are compared.
        for (MatchedLine& l : lines)
            l.ByteOffset = -1;
        return lines;
    }

    bool MarkerExists() const
    {
        // The patterns run touch on a relative name, so a command that did run would leave M in
        // its working folder; both likely places are looked at.
        return QFile::exists(m_server->Home + QStringLiteral("/M")) || QFile::exists(m_folder + QStringLiteral("/M"));
    }

    std::optional<VfsPath> m_root;
};

TEST_F(RemoteGrepServerTest, HostilePatternsAndPathsMatchLiterally)
{
    // Each text means something to the shell, to awk or to grep: a quote, a backslash, an option,
    // a substitution or a command separator.
    const QStringList patterns
        = { "it's", "a\"b\\c", "-v", "$(touch M)", "`touch M`", ";touch M", "'; touch M; echo '", "a\\'b" };
    QByteArray content = "plain line\n";
    for (const QString& p : patterns)
        content += "x " + p.toUtf8() + " y\n";
    for (const QString& name : { QStringLiteral("-lead.log"), QStringLiteral("a b.log"), QStringLiteral("q'uote.log"),
             QStringLiteral("q'; touch M; echo '.log") }) {
        const VfsPath path = At(Write(name, content));
        const auto source = LogFilterService::Open(m_provider, path, {});
        // Without this check a fall back to streaming would find the same lines and the quoting
        // would go untested.
        ASSERT_EQ(source->Mode(), QStringLiteral("server"));
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            LineMatchOptions o;
            o.Patterns = { patterns[i] };
            o.MatchCase = true;
            EXPECT_EQ(Run(*source, o), (QList<MatchedLine> { { int(i) + 2, -1, "x " + patterns[i] + " y", false } }))
                << name.toStdString() << " / " << patterns[i].toStdString();
        }
    }
    EXPECT_FALSE(MarkerExists());
}

TEST_F(RemoteGrepServerTest, ServerAndLocalScansGiveTheSameLines)
{
    QByteArray content;
    for (int i = 1; i <= 60; ++i) {
        content += QByteArray::number(i)
            + (i % 7 == 0        ? " ERROR disk full"
                    : i % 5 == 0 ? " error: timeout db"
                                 : " info ok")
            + (i % 11 == 0 ? " caf\xC3\xA9 Timeout" : "") + (i % 13 == 0 ? "\r" : "") + "\n";
    }
    content += "last error without newline";
    const QString local = Write(QStringLiteral("same.log"), content);
    const auto server = LogFilterService::Open(m_provider, At(local), {});
    ASSERT_EQ(server->Mode(), QStringLiteral("server"));
    LocalIndexedSource here(local, DetectedEncoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false });

    const auto opts = [](QStringList p, bool matchCase, bool regex = false, bool invert = false, bool word = false,
                          PatternCombine combine = PatternCombine::Or, int context = 0) {
        // The values follow the member order of LineMatchOptions, where regex stands before
        // matchCase, the reverse of the parameters above. The one context count serves both sides.
        return LineMatchOptions { std::move(p), regex, matchCase, invert, word, combine, context, context };
    };
    // The And row goes through awk and the rest through grep. "err" as a whole word occurs
    // nowhere, so both sides must give an empty list. The pattern with é matches case, as ignoring
    // it would send the scan to the stream.
    const QList<LineMatchOptions> table = {
        opts({ "error" }, true),
        opts({ "error" }, false),
        opts({ "ERROR", "timeout" }, true),
        opts({ "error" }, false, false, true),
        opts({ "err" }, false, false, false, true),
        opts({ "disk" }, true, false, false, false, PatternCombine::Or, 2),
        opts({ "error", "db" }, false, false, false, false, PatternCombine::And),
        opts({ "e[a-z]+r: t" }, true, true),
        opts({ "caf\u00e9" }, true),
    };
    for (const LineMatchOptions& o : table) {
        EXPECT_EQ(Run(*server, o), WithoutOffsets(Run(here, o))) << o.Patterns.join(",").toStdString();
    }
}

TEST_F(RemoteGrepServerTest, UnreadableFileGivesTheServersErrorText)
{
    const QString local = Write(QStringLiteral("secret.log"), "error\n");
    const auto source = LogFilterService::Open(m_provider, At(local), {});
    // Taken away after Open has succeeded, so it is the filter run that meets the refusal.
    ASSERT_TRUE(QFile::setPermissions(local, QFileDevice::Permissions()));
    // Giving a file to user 0 takes root's rights, so the step is left out for other users.
    if (getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(local).constData(), 0, 0), 0);
    }
    LineMatchOptions o;
    o.Patterns = { "error" };
    o.MatchCase = true;
    try {
        Run(*source, o);
        FAIL() << "no error";
    } catch (const RemoteCommandFailedError& e) {
        // The server's text also names the program and the path, so only the telling part is
        // looked for.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Permission denied"))) << e.what();
    }
    LineMatchOptions missing = o;
    // Built directly, with an opener that yields no stream, so the error has to come from the
    // server. A missing file must not pass for a file without matches.
    const auto gone = std::make_shared<RemoteExecFilterSource>(
        m_provider, At(m_folder + QStringLiteral("/none.log")),
        [](CancellationToken) -> std::unique_ptr<ReadStream> { return nullptr; },
        DetectedEncoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false }, 0);
    EXPECT_THROW(Run(*gone, missing), RemoteCommandFailedError);
}

} // namespace
