/*
 * Gives tests a running main window over a temporary home with a left and a right folder, and a
 * guard that makes large writes fail. A test writes its files, calls Start, which builds the
 * services unless Build was called before, then uses OnRow to place the cursor and presses keys;
 * WaitForWindow picks up the tool window that appears. These steps share the provider, the window
 * and the model, and the destructor takes them down from the windows inwards to the services.
 */
#pragma once

#include "Shell/ShellTestSupport.h"

#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Views/FilePanelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace Norvane::Testing {

// While it lives, the process writes no file beyond `bytes` (the write fails with EFBIG).
class FileSizeLimit
{
public:
    // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ
    // ends the process. Ignored, it lets the write return an error instead.
    explicit FileSizeLimit(rlim_t bytes)
        : m_previousSignal(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Restored after the limit, so that no write can meet the small limit with the old signal
        // action in force.
        std::signal(SIGXFSZ, m_previousSignal);
    }

private:
    // The signal action and the limit belong to the whole process, so guards that overlap must end
    // in the reverse order of their making.
    void (*m_previousSignal)(int);
    rlimit m_saved {};
};

// The real main window over the real services in a temporary home, with the questions
// answered by the test: tool windows are opened as a person opens them, by keys on a row.
class ToolShell : public ::testing::Test
{
protected:
    // The folders exist from construction on, so a test can write files before Start.
    ToolShell()
    {
        QDir(user.Home()).mkpath(QStringLiteral("left"));
        QDir(user.Home()).mkpath(QStringLiteral("right"));
    }
    // Extra registrations (a stand-in elevation) go in before the provider is built.
    void Build(const std::function<void(ServiceCollection&)>& extra = {})
    {
        dialogs->Automatic = true;
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        // The provider and the fixture share this one object, so a test reaches the dialogs the
        // window uses through its own member.
        services.AddSingleton<IDialogService>(std::static_pointer_cast<IDialogService>(dialogs));
        // The program's own texts, so messages read as the user reads them.
        services.AddSingleton<ILocalizationService>(std::make_shared<JsonLocalizationService>(
            QStringList { QStringLiteral(NORVANE_SOURCE_DIR "/lang") }, QStringLiteral("en")));
        // An empty function, the default, tests false and is skipped.
        if (extra)
            extra(services);
        provider = services.BuildServiceProvider();
        // The host is reached through static calls, so whatever an earlier test in this process
        // published is cleared first.
        ServiceHost::ResetForTests();
        ServiceHost::Publish(provider);
        // Must be a reference: the setters have to change the service's own settings, and before
        // the window is made from them.
        NorvaneConfig& config = provider->GetRequiredService<IConfigService>()->Current();
        config.SetLeftPanelPath(Left());
        config.SetRightPanelPath(Right());
        config.SetConfirmExit(false);
    }
    ~ToolShell() override
    {
        // Tool windows go first, then the main window, then the services they were using. The
        // window is null when a test ends without a successful Start.
        if (window) {
            for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Picks the separate windows among the direct children; ordinary child widgets are
                // left to the main window's own destruction.
                if (child->isWindow())
                    delete child;
            }
        }
        window.reset();
        if (provider)
            provider->Dispose();
        ServiceHost::ResetForTests();
    }

    // Left() is <home>/left, and Left("a.txt") is <home>/left/a.txt.
    QString Left(const QString& name = {}) const
    {
        return user.Home() + QStringLiteral("/left") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    QString Right(const QString& name = {}) const
    {
        return user.Home() + QStringLiteral("/right") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    // Replaces existing content. A failed ASSERT leaves just this helper: the failure is recorded,
    // but the calling test goes on.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // The marker tells a file that can't be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void Start()
    {
        // A test that needs extra registrations calls Build itself beforehand; its provider is
        // then kept.
        if (!provider)
            Build();
        StartMainWindow(window, model, Left(), Right());
    }

    // Puts the left panel's cursor on a row and the keyboard focus in its list.
    void OnRow(const QString& name)
    {
        window->activateWindow();
        ASSERT_TRUE(WaitForActive(window.get()));
        ASSERT_TRUE(WaitUntil([&] {
            // Selected anew at each poll, since the row may not be listed yet when the wait
            // begins.
            model->LeftPanel()->SelectByName(name);
            return model->LeftPanel()->SelectedItem() && model->LeftPanel()->SelectedItem()->Name() == name;
        }));
        window->LeftPanelView()->FocusList();
        ASSERT_TRUE(WaitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            // The focus must be inside the left panel but not in a line edit, which would take the
            // keys as typing.
            return focus && window->LeftPanelView()->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus);
        }));
    }

    // Looks at visible direct children of the main window, so one that was closed but not yet
    // deleted is passed over. Gives null when the wait runs out; callers check for it.
    template <typename W> W* WaitForWindow()
    {
        W* found = nullptr;
        WaitUntil([&] {
            for (W* candidate : window->findChildren<W*>(Qt::FindDirectChildrenOnly)) {
                if (candidate->isVisible())
                    found = candidate;
            }
            return found != nullptr;
        });
        return found;
    }

    // Grabs the widget in the dark and the light theme beside the test executable.
    void GrabBothThemes(QWidget* widget, const QString& name)
    {
        Testing::GrabBothThemes(*provider->GetRequiredService<IThemeService>(), widget, name);
    }

    // Declared first and so destroyed last: the temporary home outlasts the services and the
    // window.
    TemporaryUser user;
    std::shared_ptr<ExitDialogs> dialogs = std::make_shared<ExitDialogs>();
    std::shared_ptr<ServiceProvider> provider;
    std::unique_ptr<MainWindow> window;
    // Not owned here. It is null until Start has filled it in.
    MainWindowViewModel* model = nullptr;
};

} // namespace Norvane::Testing
