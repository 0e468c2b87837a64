/*
 * Checks a folder watcher against real temporary folders: which changes it reports, how it reports
 * the loss of the folder, and which paths it refuses. The watcher's callback puts each change into
 * a Recorder, and the test body waits there for changes or takes what has arrived. File system
 * events can arrive late and in groups, so a test drains the Recorder before its next step;
 * otherwise old events would be taken for new ones.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/DirectoryWatcher.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

using namespace Norvane;
using namespace Norvane::Platform;

namespace {

// Hands changes from the watcher's callback to the test. The list is touched only under the mutex,
// so the callback may run on another thread.
class Recorder
{
public:
    void Add(DirectoryChange change)
    {
        std::lock_guard lock(m_mutex);
        m_changes.push_back(change);
        m_changed.notify_all();
    }
    // Waits (long grace, only against a hang) until some change arrived.
    std::vector<DirectoryChange> WaitForAny()
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a change that came before this call is not
        // missed. On a timeout the returned list is empty.
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_changes.empty(); });
        return std::exchange(m_changes, {});
    }
    std::vector<DirectoryChange> Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_changes, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DirectoryChange> m_changes;
};

void Write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    file.write(bytes);
}

TEST(DirectoryWatcherEvents, NamesAndWritesAreChangesAttributesAreNot)
{
    QTemporaryDir temp;
    const QString existing = temp.filePath(QStringLiteral("a.txt"));
    Write(existing, "1");
    Recorder recorder;
    // The recorder is declared first and so destroyed after the watcher, whose callback refers to
    // it.
    DirectoryWatcher watcher(temp.path(), [&](DirectoryChange c) { recorder.Add(c); });

    // A change of mode or times only is nothing a listing would show differently.
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0644), 0);
    // Nothing to wait for: any event would be queued before the next one is.
    Write(temp.filePath(QStringLiteral("b.txt")), "2");
    const auto created = recorder.WaitForAny();
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), DirectoryChange::Changed);
    // One write can cause several events, such as the creation and then the content. The pause
    // lets the rest arrive and Take drops them, so that the next wait answers to the append.
    QThread::msleep(100);
    recorder.Take();

    Write(existing, "more", QIODevice::Append);
    EXPECT_EQ(recorder.WaitForAny().front(), DirectoryChange::Changed);
    QThread::msleep(100);
    recorder.Take();

    // Inside a subfolder is not watched; a burst of chmods is still nothing.
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("sub")));
    recorder.WaitForAny();
    for (int i = 0; i < 20; ++i)
        ::chmod(QFile::encodeName(existing).constData(), i % 2 ? 0600 : 0644);
    Write(temp.filePath(QStringLiteral("sub/inner.txt")), "x");
    // There is no event to wait for here; only a fixed pause can show that nothing was reported.
    QThread::msleep(300);
    EXPECT_TRUE(recorder.Take().empty());
}

TEST(DirectoryWatcherEvents, TheFolderGoingAwayIsReportedAsGone)
{
    QTemporaryDir temp;
    for (const char* how : { "remove", "move" }) {
        const QString folder = temp.filePath(QString::fromLatin1(how));
        ASSERT_TRUE(QDir().mkpath(folder));
        Recorder recorder;
        DirectoryWatcher watcher(folder, [&](DirectoryChange c) { recorder.Add(c); });
        if (QByteArray(how) == "remove")
            ASSERT_TRUE(QDir(folder).removeRecursively());
        else
            ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("-moved")));
        std::vector<DirectoryChange> seen;
        const QDeadlineTimer deadline(30000);
        // Other changes may come before Gone, so batches are collected until it appears. One wait
        // can itself last 30 seconds, so a failing round ends after about 60 at the latest.
        while (std::find(seen.begin(), seen.end(), DirectoryChange::Gone) == seen.end() && !deadline.hasExpired()) {
            const auto more = recorder.WaitForAny();
            seen.insert(seen.end(), more.begin(), more.end());
        }
        EXPECT_NE(std::find(seen.begin(), seen.end(), DirectoryChange::Gone), seen.end()) << how;
    }
}

TEST(DirectoryWatcherEvents, AFolderThatCannotBeWatchedThrows)
{
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("plain.txt"));
    Write(file, "x");
    for (const QString& path : { temp.filePath(QStringLiteral("missing")), file })
        EXPECT_THROW(DirectoryWatcher(path, [](DirectoryChange) {}), IoError) << path.toStdString();
}

} // namespace
