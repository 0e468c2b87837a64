#pragma once

#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Desktop/Views/DesktopLifetime.h"

#include <QFuture>
#include <QPointer>
#include <QTest>
#include <QWidget>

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

template <typename T> bool WaitFinished(const QFuture<T>& future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, WaitMs);
}

} // namespace Norvane::Testing
