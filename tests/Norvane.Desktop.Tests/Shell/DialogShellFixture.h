#pragma once

#include "Shell/ShellTestSupport.h"

#include "Norvane.App/Actions/ActionDefinition.h"
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/DefaultActions.h"
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Views/FilePanelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QTest>

#include <atomic>

namespace Norvane::Testing {

// The real main window over the real services, with the settings and every per-user folder
// in a temporary home, the left panel on "left" and the right one on "right". One extra
// action, "test.fail", fails with an I/O error, and counts its runs.
class DialogShell : public ::testing::Test
{
protected:
    DialogShell()
    {
        QDir(user.Home()).mkpath(QStringLiteral("left"));
        QDir(user.Home()).mkpath(QStringLiteral("right"));
        // The shipped texts, as the user's language folder: the test binary has none beside it.
        const QString languages = ConfigPaths::ResolveDirectory() + QStringLiteral("/lang");
        QDir().mkpath(languages);
        QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/lang/en.json"), languages + QStringLiteral("/en.json"));
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        auto failures = failRuns;
        services.AddSingleton<IActionRegistry>([failures](ServiceProvider&) -> std::shared_ptr<IActionRegistry> {
            QList<ActionDefinition> actions = DefaultActions::CreateAll();
            actions << ActionDefinition(
                QStringLiteral("test.fail"), QStringLiteral("Failing test step"), ActionCategory::Tools, 0,
                [failures](const ActionContext&) {
                    ++*failures;
                    return FailedFuture<void>(IoError(QStringLiteral("The test step failed.")));
                },
                false);
            return std::make_shared<ActionRegistry>(actions);
        });
        provider = services.BuildServiceProvider();
        // The process keeps one texts proxy, made over the first language service it saw; the
        // window's start-up makes it again over this test's, so the windows show its texts.
        delete LocalizationProxy::Instance();
        ServiceHost::ResetForTests();
        ServiceHost::Publish(provider);
        NorvaneConfig& config = Settings();
        config.SetLeftPanelPath(Left());
        config.SetRightPanelPath(Right());
    }
    ~DialogShell() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        window.reset();
        provider->Dispose();
        ServiceHost::ResetForTests();
    }

    NorvaneConfig& Settings() { return provider->GetRequiredService<IConfigService>()->Current(); }
    QString Left(const QString& name = {}) const { return Under(QStringLiteral("left"), name); }
    QString Right(const QString& name = {}) const { return Under(QStringLiteral("right"), name); }
    QString Under(const QString& folder, const QString& name) const
    {
        const QString path = user.Home() + QLatin1Char('/') + folder;
        return name.isEmpty() ? path : path + QLatin1Char('/') + name;
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The settings file as it stands on disk.
    QJsonObject StoredConfig() const
    {
        QFile file(ConfigPaths::ResolveDirectory() + QStringLiteral("/config.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QStringList StoredNames(const char* list, const char* member = "name") const
    {
        QStringList names;
        for (const QJsonValue& value : StoredConfig().value(QString::fromLatin1(list)).toArray())
            names << value.toObject().value(QString::fromLatin1(member)).toString();
        return names;
    }

    void Start()
    {
        StartMainWindow(window, model, Left(), Right());
        if (!HasFatalFailure())
            FocusLeftList();
    }

    // After a dialog has closed, the main window is active again (a window manager's doing on
    // a desktop; offscreen, the test's).
    void FocusLeftList()
    {
        window->activateWindow();
        ASSERT_TRUE(WaitForActive(window.get()));
        window->LeftPanelView()->FocusList();
        ASSERT_TRUE(WaitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && window->LeftPanelView()->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus);
        }));
    }

    // Puts the left panel's cursor on the row of that name.
    void CursorTo(const QString& name)
    {
        FilePanelViewModel* panel = model->LeftPanel();
        ASSERT_TRUE(WaitUntil([&] {
            for (const FileItemPtr& row : panel->Items()->Rows())
                if (row->Name() == name)
                    return true;
            return false;
        })) << name.toStdString();
        for (const FileItemPtr& row : panel->Items()->Rows())
            if (row->Name() == name)
                panel->SetSelectedItem(row);
    }

    // The shown dialog of that type, with the keyboard focus inside it.
    template <typename Dialog> Dialog* Shown()
    {
        Dialog* dialog = nullptr;
        const bool found = WaitUntil([&] {
            for (Dialog* candidate : window->findChildren<Dialog*>())
                if (candidate->isVisible())
                    dialog = candidate;
            return dialog && QApplication::activeWindow() == dialog;
        });
        return found ? dialog : nullptr;
    }
    template <typename Dialog> bool Gone() { return NoneShown<Dialog>(window.get()); }

    // Runs a menu item the way a click on it does.
    void ClickMenuItem(const QString& actionId) { Testing::ClickMenuItem(window.get(), actionId); }

    void Grab(QWidget* dialog, const QString& name)
    {
        GrabBothThemes(*provider->GetRequiredService<IThemeService>(), dialog, name);
    }

    TemporaryUser user;
    std::shared_ptr<std::atomic<int>> failRuns = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ServiceProvider> provider;
    std::unique_ptr<MainWindow> window;
    MainWindowViewModel* model = nullptr;
};

} // namespace Norvane::Testing
