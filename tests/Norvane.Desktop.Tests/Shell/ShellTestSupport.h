#pragma once

#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/PasswordPromptResult.h"
#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>
#include <tuple>

namespace Norvane::Testing {

// A ZIP archive holding one empty file, written byte by byte (an empty file's CRC is 0).
inline QByteArray EmptyEntryZip(const QByteArray& name)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const auto header = [&](quint32 signature, bool central) {
        out << signature;
        if (central)
            out << quint16(20);
        out << quint16(20) << quint16(0) << quint16(0) << quint16(0) << quint16(0x21) << quint32(0) << quint32(0)
            << quint32(0) << quint16(name.size()) << quint16(0);
        if (central)
            out << quint16(0) << quint16(0) << quint16(0) << quint32(0) << quint32(0);
        out.writeRawData(name.constData(), static_cast<int>(name.size()));
    };
    header(0x04034b50, false);
    const quint32 centralStart = static_cast<quint32>(bytes.size());
    header(0x02014b50, true);
    const quint32 centralSize = static_cast<quint32>(bytes.size()) - centralStart;
    out << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(1) << quint16(1) << centralSize << centralStart
        << quint16(0);
    return bytes;
}

// How long a wait for an event may last before the test calls it hung. A loaded machine
// (sanitizers, a test process per core) may take seconds for what takes milliseconds alone.
constexpr int HangGuardMs = 30000;

template <typename Condition> bool WaitUntil(Condition condition)
{
    QDeadlineTimer deadline(HangGuardMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Waits until the window is the active one (Qt's own wait gives up after five seconds).
inline bool WaitForActive(QWidget* window)
{
    return QTest::qWaitForWindowActive(window, HangGuardMs);
}

// Delivers what a resize, a theme change or a tab switch has queued (polish, layout requests,
// repaints) and what that queues in turn, so a look at the widgets sees them settled.
inline void DeliverQueuedEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The key goes where the user's key would: to the widget with the keyboard focus.
inline void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}
inline void Type(const QString& text)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
}

// Opens the main window as the program's start-up does and waits until it is active and its
// panels show these folders, read.
template <typename Window, typename Model>
void StartMainWindow(std::unique_ptr<Window>& window, Model*& model, const QString& left, const QString& right)
{
    window = App::OnFrameworkInitializationCompleted();
    window->activateWindow();
    ASSERT_TRUE(WaitForActive(window.get()));
    model = window->DataContext();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        return model->LeftPanel()->CurrentPathText() == left && model->RightPanel()->CurrentPathText() == right
            && !model->LeftPanel()->IsLoading() && !model->RightPanel()->IsLoading();
    }));
}

// Runs the menu bar item of that action the way a click on it does.
inline void ClickMenuItem(QWidget* window, const QString& actionId)
{
    auto* menu = window->findChild<QMenuBar*>(QStringLiteral("TopMenu"));
    ASSERT_NE(menu, nullptr);
    for (QAction* item : menu->findChildren<QAction*>())
        if (item->data().toString() == actionId) {
            item->trigger();
            return;
        }
    FAIL() << "no menu item " << actionId.toStdString();
}

// Waits until the owner shows no window of that type.
template <typename Window> bool NoneShown(QWidget* owner)
{
    return WaitUntil([&] {
        for (Window* candidate : owner->findChildren<Window*>())
            if (candidate->isVisible())
                return false;
        return true;
    });
}

// Runs one disabled test of this executable in a child process, which ends as the program
// does (teardown included), and expects it to pass and the process to end cleanly: exit 0 and
// no sanitizer report.
inline void ExpectChildTestEndsCleanly(const QString& disabledTest)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + disabledTest });
    ASSERT_TRUE(child.waitForStarted(60000));
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished(10000);
        FAIL() << "the child did not end: " << child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("Sanitizer")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Grabs the widget in the dark and the light theme beside the test executable
// ("<name>-dark.png", "<name>-light.png") and leaves the dark theme on.
inline void GrabBothThemes(IThemeService& theme, QWidget* widget, const QString& name)
{
    for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
        theme.Apply(variant);
        DeliverQueuedEvents();
        const QString file = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name
            + (variant == AppTheme::Dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        EXPECT_TRUE(widget->grab().toImage().save(file)) << file.toStdString();
    }
    theme.Apply(AppTheme::Dark);
}

// Points every per-user folder of the program at a temporary one for the test's life.
class TemporaryUser
{
public:
    TemporaryUser()
    {
        for (const char* name : Names)
            m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/cache")).toUtf8());
        QDir(m_home.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(RuntimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", RuntimeDir().toUtf8());
    }
    ~TemporaryUser()
    {
        for (const auto& [name, value, set] : m_saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        StartupTrace::Reinitialize();
    }
    QString RuntimeDir() const { return m_home.path() + QStringLiteral("/run"); }
    QString Home() const { return m_home.path(); }

private:
    static constexpr const char* Names[]
        = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "NORVANE_STARTUP_TRACE" };
    QTemporaryDir m_home;
    QList<std::tuple<const char*, QByteArray, bool>> m_saved;
};

// Answers the exit question when the test says so and counts the questions.
class ExitDialogs final : public IDialogService
{
public:
    QFuture<std::optional<QString>> PromptAsync(const QString& title, const QString&, const QString&) override
    {
        Prompts << title;
        return QtFuture::makeReadyFuture(PromptAnswer);
    }
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(const QString&, const QString&, bool) override
    {
        return QtFuture::makeReadyFuture(std::optional<PasswordPromptResult>());
    }
    QFuture<bool> ConfirmAsync(const QString& title, const QString& message) override
    {
        Questions << title + QLatin1Char('|') + message;
        if (Automatic)
            return QtFuture::makeReadyFuture(*Automatic);
        Pending = std::make_shared<QPromise<bool>>();
        Pending->start();
        return Pending->future();
    }
    QFuture<void> ShowErrorAsync(const QString&, const QString& message) override
    {
        Errors << message;
        return QtFuture::makeReadyFuture();
    }
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo&) override
    {
        return QtFuture::makeReadyFuture(std::optional<ConflictDecision>());
    }
    void Answer(bool yes)
    {
        Pending->addResult(yes);
        Pending->finish();
    }

    // Answers every question at once when set; otherwise the test answers through Answer.
    std::optional<bool> Automatic;
    // What every prompt answers (none: cancelled), and the prompts' titles.
    std::optional<QString> PromptAnswer;
    QStringList Prompts;
    QStringList Questions;
    QStringList Errors;
    std::shared_ptr<QPromise<bool>> Pending;
};

} // namespace Norvane::Testing
