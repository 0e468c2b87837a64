/*
 * Builds the complete program inside a temporary user's home for tests that need a real main
 * window. The fixture's constructor registers the real services, swaps in canned dialogs and extra
 * failing actions, publishes the provider and points both panels at temporary folders. No window
 * exists until a test calls Start, so settings and files can still be changed before that. The
 * destructor undoes this in reverse: held jobs, window, services.
 */
#pragma once

#include "Shell/ShellTestSupport.h"

#include "Norvane.Core.Tests/Support/Signal.h"

#include "Norvane.App/Actions/ActionDefinition.h"
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/DefaultActions.h"
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/FileOperationBase.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/FilePanelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

namespace Norvane::Testing {

// A job that runs until the test lets it go, at a fixed point of its progress.
class HeldJob final : public FileOperationBase
{
public:
    QString Title() const override { return QStringLiteral("Copy"); }
    Signal Release;

protected:
    // Reports one fixed progress and then blocks its thread until Release is set or the job is
    // cancelled, so a test can look at a running job whose figures do not move.
    void Execute(IConflictResolver&, PauseToken, CancellationToken token) override
    {
        ReportProgress({ QStringLiteral("photo.png"), 1000, 400, 0, 0 }, true);
        Release.WaitOrCancel(token);
    }
};

// The id doubles as the second text of the definition. The work may return a failed future or
// throw before there is any future; the actions below cover both ways.
inline ActionDefinition FailingAction(const char* id, std::function<QFuture<void>()> work)
{
    return ActionDefinition(
        QString::fromLatin1(id), QString::fromLatin1(id), ActionCategory::Tools, 0,
        [work](const ActionContext&) { return work(); }, false);
}

class ShellWindow : public ::testing::Test
{
protected:
    ShellWindow()
    {
        // The user member is already constructed here, so Home() is the temporary folder. mkpath
        // creates left on the way to left/sub.
        QDir(user.Home()).mkpath(QStringLiteral("left/sub"));
        QDir(user.Home()).mkpath(QStringLiteral("right"));
        // Every confirmation is answered Yes at once, so no test hangs on a question it does not
        // expect.
        dialogs->Automatic = true;
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        services.AddSingleton<IDialogService>(std::static_pointer_cast<IDialogService>(dialogs));
        // The program's own actions stay in the list; the four failing ones are added behind them.
        services.AddSingleton<IActionRegistry>([](ServiceProvider&) -> std::shared_ptr<IActionRegistry> {
            QList<ActionDefinition> actions = DefaultActions::CreateAll();
            actions << FailingAction("test.denied", [] {
                return FailedFuture<void>(AccessDeniedError(QStringLiteral("Access denied.")));
            }) << FailingAction("test.timeout", [] {
                return FailedFuture<void>(TimeoutError(QStringLiteral("Timed out.")));
            }) << FailingAction("test.cancel", [] {
                return FailedFuture<void>(OperationCanceledError(QStringLiteral("Cancelled.")));
            }) << FailingAction("test.throws", []() -> QFuture<void> {
                throw InvalidDataError(QStringLiteral("Bad data."));
            });
            return std::make_shared<ActionRegistry>(actions);
        });
        provider = services.BuildServiceProvider();
        ServiceHost::ResetForTests();
        ServiceHost::Publish(provider);
        // Start waits until the panels show exactly these two folders, so they have to be in the
        // settings before the window is built.
        NorvaneConfig& config = provider->GetRequiredService<IConfigService>()->Current();
        config.SetLeftPanelPath(Left());
        config.SetRightPanelPath(Right());
    }
    ~ShellWindow() override
    {
        // A held job would otherwise keep waiting while the services are being disposed of. Only
        // jobs put into the list are released here.
        for (const auto& job : jobs)
            job->Release.Set();
        // The window goes while the services it works with still exist.
        window.reset();
        provider->Dispose();
        ServiceHost::ResetForTests();
    }

    QString Left(const char* name = nullptr) const { return Under(QStringLiteral("left"), name); }
    QString Right(const char* name = nullptr) const { return Under(QStringLiteral("right"), name); }
    // With no name the result is the folder itself: Left() ends in /left, Left("a.txt") in
    // /left/a.txt.
    QString Under(const QString& folder, const char* name) const
    {
        const QString path = user.Home() + QLatin1Char('/') + folder;
        return name ? path + QLatin1Char('/') + QString::fromUtf8(name) : path;
    }
    void Write(const QString& path, const QByteArray& bytes = QByteArray(1536, 'x'))
    {
        QFile file(path);
        // A failed assertion leaves only this method; the test itself goes on unless it checks
        // HasFatalFailure.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void Start() { StartMainWindow(window, model, Left(), Right()); }

    void FocusLeftList()
    {
        window->LeftPanelView()->FocusList();
        // Focus in a line edit of the panel does not count, since keys sent there would be typed
        // as text instead of reaching the list.
        ASSERT_TRUE(WaitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && window->LeftPanelView()->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus);
        }));
    }

    // Declared first so that the environment is redirected before the other members exist and
    // restored after they are gone.
    TemporaryUser user;
    std::shared_ptr<ExitDialogs> dialogs = std::make_shared<ExitDialogs>();
    std::shared_ptr<ServiceProvider> provider;
    std::unique_ptr<MainWindow> window;
    // Null until Start has fetched it from the window.
    MainWindowViewModel* model = nullptr;
    QList<std::shared_ptr<HeldJob>> jobs;
};

} // namespace Norvane::Testing
