/*
 * Writes through a session log into a temporary folder and reads the resulting files back from
 * disk. The log is given a settings folder and puts session.log in "logs" below it, so each test
 * builds its own settings path and then judges line format, rotation by size, or behaviour when
 * nothing can be created. Nothing is mocked, so the checks cover the bytes as they were stored.
 */
#include "Norvane.Core/Diagnostics/FileSessionLog.h"
#include "Norvane.Core/Errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Opens without the Text flag, so "\r\n" reaches the checks unchanged. The marker text keeps a
// file that cannot be opened apart from an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FileSessionLogTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The settings folder does not exist yet: the first line creates it with "logs".
    QString Settings() const { return m_dir.filePath(QStringLiteral("settings")); }
    QTemporaryDir m_dir;
};

TEST_F(FileSessionLogTest, WritesOneLineWithLocalTimeCategoryAndMessage)
{
    FileSessionLog log(Settings());
    EXPECT_EQ(log.FilePath(), Settings() + QStringLiteral("/logs/session.log"));
    // Building the log touches no disk; the first Write makes the folders.
    EXPECT_FALSE(QFile::exists(Settings()));

    // The stamp carries milliseconds, so the window is widened by one on each side to keep the
    // bounds from being too tight.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    log.Write(QStringLiteral("connect"), QStringLiteral("x"));
    log.Write(QStringLiteral("trust"), QStringLiteral("h:22 \u2014 host key trusted by user (SHA256:abc)"));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

    const QString text = QString::fromUtf8(ReadFile(log.FilePath()));
    // Anchored at the start and the end, so a header or a third line would fail the match.
    const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) \\[connect\\] x\\r\\n"
                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[trust\\] h:22 \u2014 host key trusted by "
                       "user \\(SHA256:abc\\)\\r\\n$"));
    const auto match = pattern.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const QDateTime stamp = QLocale::c().toDateTime(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
}

TEST_F(FileSessionLogTest, RotatesOnlyPastOneMebibyte)
{
    FileSessionLog log(Settings());
    ASSERT_TRUE(QDir().mkpath(Settings() + QStringLiteral("/logs")));
    struct Case
    {
        qint64 size;
        bool rotates;
    };
    // The size is judged before the new line is added: 1048576 bytes is still accepted and grows
    // past the limit, while 1048577 is moved to ".1" and a new file begins.
    for (const Case c : { Case { 1048576, false }, Case { 1048577, true } }) {
        QFile::remove(log.FilePath() + QStringLiteral(".1"));
        QFile file(log.FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        log.Write(QStringLiteral("connect"), QStringLiteral("next"));
        if (c.rotates) {
            EXPECT_EQ(QFileInfo(log.FilePath() + QStringLiteral(".1")).size(), c.size);
            EXPECT_TRUE(ReadFile(log.FilePath()).endsWith(" [connect] next\r\n"));
            // A fresh file holds just the new line: 23 characters of time plus 17 for " [connect]
            // next\r\n" makes 40 bytes.
            EXPECT_LT(QFileInfo(log.FilePath()).size(), 100);
        } else {
            EXPECT_FALSE(QFile::exists(log.FilePath() + QStringLiteral(".1")));
            EXPECT_GT(QFileInfo(log.FilePath()).size(), c.size);
        }
    }
}

TEST_F(FileSessionLogTest, FailuresAreSwallowed)
{
    // "logs" is a file, so neither the folder nor the log can be made.
    ASSERT_TRUE(QDir().mkpath(Settings()));
    QFile blocker(Settings() + QStringLiteral("/logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileSessionLog log(Settings());
    EXPECT_NO_THROW(log.Write(QStringLiteral("error"), QStringLiteral("lost")));
    // A null settings path is the caller's mistake and does throw, unlike a failed write.
    EXPECT_THROW(FileSessionLog { QString() }, ArgumentError);
}

} // namespace
