#pragma once

#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Desktop/Views/DesktopLifetime.h"

#include <QApplication>
#include <QFuture>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace Norvane::Testing {

// A listed file (or folder) for conflict questions.
inline FileSystemEntry TestEntry(
    const QString& name, qint64 size = 0, DateTimeOffset modified = DateTimeOffset(), bool folder = false)
{
    return FileSystemEntry { name, VfsPath::FromLocal(QStringLiteral("/x/") + name), size, modified, DateTimeOffset(),
        FileEntryAttributes::None, folder };
}

// Long enough for a loaded machine; a wait that runs out fails the test that asked.
constexpr int WaitMs = 20000;

// A shown stand-in for the main window, made the owner of every question while it lives.
class ScopedMainWindow
{
public:
    ScopedMainWindow()
        : m_window(std::make_unique<QWidget>())
    {
        m_window->setObjectName(QStringLiteral("MainWindow"));
        m_window->resize(900, 640);
        m_window->show();
        DesktopLifetime::SetMainWindow(m_window.get());
    }
    ~ScopedMainWindow() { DesktopLifetime::SetMainWindow(nullptr); }

    QWidget* Window() const { return m_window.get(); }
    // The window goes away, as at shut-down.
    void Destroy() { m_window.reset(); }

private:
    std::unique_ptr<QWidget> m_window;
};

// The open dialog of that type over the owner, once the UI loop has shown it.
template <typename Dialog> Dialog* WaitForDialog(QWidget* owner)
{
    Dialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (Dialog* dialog : owner->findChildren<Dialog*>())
                if (dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        },
        WaitMs);
    return found;
}

template <typename Dialog> int VisibleDialogs(QWidget* owner)
{
    int count = 0;
    for (Dialog* dialog : owner->findChildren<Dialog*>())
        count += dialog->isVisible() ? 1 : 0;
    return count;
}

// Presses a key the instant a window of that type first takes the keyboard focus, ahead of
// anything else queued: a key typed ahead (the Enter after a password) or a held one, which
// the platform has waiting behind the window's activation. The key goes to the window as the
// platform's would, so it reaches whatever the window has focused then. It is sent from an
// event of the highest priority, not from inside the activation, which a real key never
// interrupts.
template <typename Window> class KeyAtActivation : private QObject
{
public:
    explicit KeyAtActivation(Qt::Key key)
        : m_key(key)
    {
        m_connection = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            auto* window = now ? qobject_cast<Window*>(now->window()) : nullptr;
            if (m_window || !window)
                return;
            m_window = window;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        });
    }
    ~KeyAtActivation() override { QObject::disconnect(m_connection); }
    KeyAtActivation(const KeyAtActivation&) = delete;
    KeyAtActivation& operator=(const KeyAtActivation&) = delete;

    bool Pressed() const { return m_pressed; }
    // The focused widget the key met: its object name, else its class.
    const QString& Focus() const { return m_focus; }
    const QString& Title() const { return m_title; }

private:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (m_window && m_window->windowHandle()) {
            QWidget* focus = m_window->focusWidget() ? m_window->focusWidget() : m_window.data();
            m_focus = focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                                    : focus->objectName();
            m_title = m_window->windowTitle();
            m_pressed = true;
            QTest::keyClick(m_window->windowHandle(), m_key);
        }
        return true;
    }

    Qt::Key m_key;
    QMetaObject::Connection m_connection;
    QPointer<Window> m_window;
    bool m_pressed = false;
    QString m_focus;
    QString m_title;
};

template <typename T> bool WaitFinished(const QFuture<T>& future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, WaitMs);
}

} // namespace Norvane::Testing
