// The windowed program's end: the services and every remote session go before main returns,
// while the libraries they use are still there. A session freed by the exit handlers runs
// libssh after OpenSSL's own clean-up, which crashes; so the run happens in a child process
// and the parent looks at how it ended.
#include "Shell/ShellTestSupport.h"

#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core.Tests/FileSystem/Remote/SshTestServer.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"

#include <QCoreApplication>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Builds and publishes the services as the program does, opens the main window, lists the
// sftp server's home folder in the left panel, closes the window and tears the services
// down as the program does before main returns. The rest is the exit handlers'.
TEST(ProgramExitChild, DISABLED_QuitsAfterAnSftpSession)
{
    const auto server = FindSshTestServer();
    ASSERT_TRUE(server);
    TemporaryUser user;
    QDir(user.Home()).mkpath(QStringLiteral("left"));
    QDir(user.Home()).mkpath(QStringLiteral("right"));
    ServiceCollection services;
    AddNorvaneCore(services);
    AddNorvaneApp(services);
    AddDesktopServices(services);
    ServiceHost::ResetForTests();
    ServiceHost::Publish(services.BuildServiceProvider());
    ServiceProvider& provider = *ServiceHost::Provider();
    NorvaneConfig& config = provider.GetRequiredService<IConfigService>()->Current();
    config.SetLeftPanelPath(user.Home() + QStringLiteral("/left"));
    config.SetRightPanelPath(user.Home() + QStringLiteral("/right"));
    {
        std::unique_ptr<MainWindow> window;
        MainWindowViewModel* model = nullptr;
        StartMainWindow(window, model, user.Home() + QStringLiteral("/left"), user.Home() + QStringLiteral("/right"));
        ASSERT_NE(model, nullptr);
        std::shared_ptr<RemoteFileSystemProvider> sftp;
        for (const auto& remote : provider.GetServices<RemoteFileSystemProvider>())
            if (remote->Scheme() == QLatin1String("sftp"))
                sftp = remote;
        ASSERT_NE(sftp, nullptr);
        const VfsPath root
            = ConnectWithKey(*sftp, *provider.GetRequiredService<IHostKeyStore>(), *server, QStringLiteral("exit-id"));
        model->LeftPanel()->NavigateCoreAsync(
            VfsPath(QStringLiteral("sftp"), server->Home, std::nullopt, root.Authority()), true);
        ASSERT_TRUE(WaitUntil([&] {
            const auto& path = model->LeftPanel()->CurrentPath();
            return path && path->Scheme() == QLatin1String("sftp") && !model->LeftPanel()->IsLoading();
        }));
        window->close();
    }
    ServiceHost::Shutdown();
}

TEST(ProgramExit, QuittingAfterAnSftpSessionEndsCleanly)
{
    const auto server = FindSshTestServer();
    NORVANE_REQUIRE_SSH_SERVER(server);
    ExpectChildTestEndsCleanly(QStringLiteral("ProgramExitChild.DISABLED_QuitsAfterAnSftpSession"));
}

} // namespace
