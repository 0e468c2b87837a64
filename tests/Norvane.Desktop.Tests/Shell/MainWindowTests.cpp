#include "Shell/ShellTestSupport.h"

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

#include <QThread>

#include <atomic>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// A job that runs until the test lets it go, at a fixed point of its progress.
class HeldJob final : public FileOperationBase
{
public:
    QString Title() const override { return QStringLiteral("Copy"); }
    std::atomic<bool> Release { false };

protected:
    void Execute(IConflictResolver&, PauseToken, CancellationToken token) override
    {
        ReportProgress({ QStringLiteral("photo.png"), 1000, 400, 0, 0 }, true);
        while (!Release && !token.stop_requested())
            QThread::msleep(5);
    }
};

ActionDefinition FailingAction(const char* id, std::function<QFuture<void>()> work)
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
        QDir(user.Home()).mkpath(QStringLiteral("left/sub"));
        QDir(user.Home()).mkpath(QStringLiteral("right"));
        dialogs->Automatic = true;
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        services.AddSingleton<IDialogService>(std::static_pointer_cast<IDialogService>(dialogs));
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
        NorvaneConfig& config = provider->GetRequiredService<IConfigService>()->Current();
        config.SetLeftPanelPath(Left());
        config.SetRightPanelPath(Right());
    }
    ~ShellWindow() override
    {
        for (const auto& job : jobs)
            job->Release = true;
        window.reset();
        provider->Dispose();
        ServiceHost::ResetForTests();
    }

    QString Left(const char* name = nullptr) const { return Under(QStringLiteral("left"), name); }
    QString Right(const char* name = nullptr) const { return Under(QStringLiteral("right"), name); }
    QString Under(const QString& folder, const char* name) const
    {
        const QString path = user.Home() + QLatin1Char('/') + folder;
        return name ? path + QLatin1Char('/') + QString::fromUtf8(name) : path;
    }
    void Write(const QString& path, const QByteArray& bytes = QByteArray(1536, 'x'))
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void Start()
    {
        window = App::OnFrameworkInitializationCompleted();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        model = window->DataContext();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(WaitUntil([&] {
            return model->LeftPanel()->CurrentPathText() == Left() && model->RightPanel()->CurrentPathText() == Right()
                && !model->LeftPanel()->IsLoading() && !model->RightPanel()->IsLoading();
        }));
    }

    // The key goes where the user's key would: to the widget with the keyboard focus.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    }

    void FocusLeftList()
    {
        window->LeftPanelView()->FocusList();
        ASSERT_TRUE(WaitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && window->LeftPanelView()->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus);
        }));
    }

    TemporaryUser user;
    std::shared_ptr<ExitDialogs> dialogs = std::make_shared<ExitDialogs>();
    std::shared_ptr<ServiceProvider> provider;
    std::unique_ptr<MainWindow> window;
    MainWindowViewModel* model = nullptr;
    QList<std::shared_ptr<HeldJob>> jobs;
};

TEST_F(ShellWindow, F5CopiesTheMarkedFilesThroughTheQueueAndTheTargetShowsThem)
{
    Write(Left("a.txt"), "alpha");
    Write(Left("b.txt"), "beta");
    Start();
    FocusLeftList();
    model->LeftPanel()->MarkAll();
    Press(Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Right("a.txt")) && QFile::exists(Right("b.txt")); }));
    QFile copied(Right("b.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("beta"));
    // The target panel lists the copies after the job.
    EXPECT_TRUE(WaitUntil([&] {
        int found = 0;
        for (const FileItemPtr& row : model->RightPanel()->Items()->Rows())
            found += row->Name == QLatin1String("a.txt") || row->Name == QLatin1String("b.txt");
        return found == 2;
    }));
    EXPECT_EQ(dialogs->Errors, QStringList {});
}

TEST_F(ShellWindow, EveryFailedActionButACancelledOneIsReported)
{
    Start();
    const struct
    {
        const char* Id;
        const char* Reported;
    } cases[] = { { "test.denied", "Access denied." }, { "test.timeout", "Timed out." }, { "test.cancel", nullptr },
        { "test.throws", "Bad data." }, { "no.such.action", nullptr } };
    for (const auto& c : cases) {
        dialogs->Errors.clear();
        window->InvokeAction(QString::fromLatin1(c.Id));
        QCoreApplication::processEvents();
        const QStringList expected = c.Reported ? QStringList { QString::fromLatin1(c.Reported) } : QStringList {};
        EXPECT_EQ(dialogs->Errors, expected) << c.Id;
    }
}

TEST_F(ShellWindow, F5InThePathAndFilterBoxesIsTheBoxesOwnKey)
{
    Write(Left("a.txt"));
    Start();
    FocusLeftList();
    for (int box = 0; box < 2; ++box) {
        if (box == 0)
            window->BeginPathEdit();
        else
            window->BeginFilter();
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        Press(Qt::Key_F5);
        Press(Qt::Key_Escape);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(model->OperationQueue()->Operations()->Count(), 0);
    EXPECT_FALSE(QFile::exists(Right("a.txt")));
}

TEST_F(ShellWindow, UpAndDownInTheCommandBoxMoveTheCursorAndTypingStartsTheCommandLine)
{
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        Write(Left(name));
    Start();
    FocusLeftList();
    FilePanelViewModel* panel = model->LeftPanel();
    const int start = panel->SelectedIndex();
    Press(Qt::Key_X);
    auto* commandBox = window->findChild<QLineEdit*>(QStringLiteral("CommandBox"));
    ASSERT_NE(commandBox, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), commandBox);
    EXPECT_EQ(model->CommandText(), QStringLiteral("x"));
    EXPECT_EQ(commandBox->cursorPosition(), 1);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    EXPECT_EQ(panel->SelectedIndex(), start + 2);
    Press(Qt::Key_Up);
    EXPECT_EQ(panel->SelectedIndex(), start + 1);
    EXPECT_EQ(model->CommandText(), QStringLiteral("x"));
}

TEST_F(ShellWindow, GrabsInDarkAndLightShowTheThemeTokens)
{
    QDir(Left()).mkdir(QStringLiteral("src"));
    for (const char* name :
        { "backup.zip", "photo.png", "song.mp3", "movie.mkv", "run.sh", "main.cpp", "notes.txt", "report.pdf" })
        Write(Left(name));
    Write(Right("readme.md"));
    Start();
    window->resize(1100, 680);
    FilePanelViewModel* panel = model->LeftPanel();
    for (const FileItemPtr& row : panel->Items()->Rows()) {
        if (row->Name == QLatin1String("photo.png") || row->Name == QLatin1String("main.cpp"))
            panel->ToggleMark(row);
    }
    panel->MoveCursor(3);
    FocusLeftList();
    auto job = std::make_shared<HeldJob>();
    jobs << job;
    provider->GetRequiredService<IOperationQueue>()->Enqueue(job);
    ASSERT_TRUE(WaitUntil([&] { return model->OperationQueue()->Operations()->Count() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return job->State() == OperationState::Running; }));

    const auto theme = provider->GetRequiredService<IThemeService>();
    for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
        theme->Apply(variant);
        QTest::qWait(200);
        const QImage image = window->grab().toImage();
        const QString name = variant == AppTheme::Dark ? QStringLiteral("main-window-dark.png")
                                                       : QStringLiteral("main-window-light.png");
        EXPECT_TRUE(image.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name));
        const ThemeResources& resources = ThemeResources::Instance();
        // The function-key strip is panel coloured; the margin around the panels is the window's.
        auto* keys = window->findChild<QWidget*>(QStringLiteral("FunctionKeyBar"));
        ASSERT_NE(keys, nullptr);
        const QPoint inKeys = keys->mapTo(window.get(), QPoint(1, 1));
        EXPECT_EQ(image.pixelColor(inKeys).name(), resources.Color(QStringLiteral("Brush.Bg.Panel")).name())
            << name.toStdString();
        auto* splitter = window->findChild<QWidget*>(QStringLiteral("PanelSplitter"));
        const QPoint margin = splitter->mapTo(window.get(), QPoint(splitter->width() / 2, -3));
        EXPECT_EQ(image.pixelColor(margin).name(), resources.Color(QStringLiteral("Brush.Bg.Window")).name())
            << name.toStdString();
        auto* progress = window->findChild<QWidget*>(QStringLiteral("OperationProgress"));
        ASSERT_NE(progress, nullptr);
        const QPoint filled = progress->mapTo(window.get(), QPoint(progress->width() / 5, progress->height() / 2));
        EXPECT_EQ(image.pixelColor(filled).name(), resources.Color(QStringLiteral("Brush.Accent")).name())
            << name.toStdString();
    }
    theme->Apply(AppTheme::Dark);
}

} // namespace
