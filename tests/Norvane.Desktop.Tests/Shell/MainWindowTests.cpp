/*
 * Drives the main window with key presses and action ids, then checks what comes out in the view
 * model, on disk, in the widgets and in the error and prompt lists that `dialogs` records. A test
 * puts its files, toolbar commands and bookmarks in place first, calls Start(), and gives the left
 * list the focus before it sends keys meant for that list. Results that arrive later through the
 * event loop are polled with WaitUntil, so a check placed ahead of its wait could see the old
 * state. Left(...) and Right(...) give paths in the two panels' folders, and the panels are
 * reached through `model`.
 */
#include "Shell/ShellWindowFixture.h"

#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.App/Services/IToolbarService.h"
#include "Norvane.Desktop/Dialogs/BookmarksDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST_F(ShellWindow, F5CopiesTheMarkedFilesThroughTheQueueAndTheTargetShowsThem)
{
    Write(Left("a.txt"), "alpha");
    Write(Left("b.txt"), "beta");
    Start();
    FocusLeftList();
    // Both files have to be marked, as the test expects one F5 to copy the two of them.
    model->LeftPanel()->MarkAll();
    Press(Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Right("a.txt")) && QFile::exists(Right("b.txt")); }));
    QFile copied(Right("b.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("beta"));
    // The target panel lists the copies after the job.
    EXPECT_TRUE(WaitUntil([&] {
        // The count starts at zero on each poll, because the rows may change between polls. Each
        // matching row adds 1, so 2 means a.txt and b.txt are both listed.
        int found = 0;
        for (const FileItemPtr& row : model->RightPanel()->Items()->Rows())
            found += row->Name() == QLatin1String("a.txt") || row->Name() == QLatin1String("b.txt");
        return found == 2;
    }));
    // Checked after the waits, so that an error raised while the copy ran is already in the list.
    EXPECT_EQ(dialogs->Errors, QStringList {});
}

// A folder named like markup: the error bar, the command line's path and its tooltip, a
// toolbar button's tooltip and a list row's tooltip show it as it is, never as a heading.
TEST_F(ShellWindow, OutsideTextThatLooksLikeMarkupIsShownAsItIs)
{
    // Only an opening tag is used: a closing one holds a slash, which cannot be part of a folder
    // name. An opening tag is enough for Qt to take a string for rich text.
    const QString heading = QStringLiteral("<h1>x");
    const QString gone = QStringLiteral("<h1>gone");
    const QString headingPath = Left() + QLatin1Char('/') + heading;
    ASSERT_TRUE(QDir(Left()).mkdir(heading));
    ASSERT_TRUE(QDir(Left()).mkdir(gone));
    // The command and the bookmark are added before Start(), so they are there when the window is
    // built.
    provider->GetRequiredService<IToolbarService>()->AddCommand(
        QStringLiteral("<h1>tool"), QStringLiteral("/bin/true"), QString(), QString());
    provider->GetRequiredService<IBookmarkService>()->Add({ heading, headingPath, QStringLiteral("work") });
    Start();
    // A label can be set to plain text, but a tooltip is a bare string whose format Qt guesses.
    // Labels are therefore checked for their text format, and tooltips for this escaped form of
    // the tag.
    const QString escaped = QStringLiteral("&lt;h1&gt;");

    // The error bar: the folder went away after it was listed, and Enter opens it.
    ASSERT_TRUE(QDir(Left()).rmdir(gone));
    FocusLeftList();
    ASSERT_TRUE(WaitUntil([&] {
        // Selecting is repeated on each poll, since the row can be selected only once the listing
        // has it.
        model->LeftPanel()->SelectByName(gone);
        return model->LeftPanel()->SelectedItem() && model->LeftPanel()->SelectedItem()->Name() == gone;
    }));
    Press(Qt::Key_Return);
    QLabel* error = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        // The labels are searched afresh on each poll and hidden ones are skipped, so a label that
        // exists but is not yet shown does not count.
        for (QLabel* label : window->LeftPanelView()->findChildren<QLabel*>())
            if (label->property("panelPart").toString() == QLatin1String("errortext") && label->isVisible())
                error = label;
        return error != nullptr;
    }));
    EXPECT_TRUE(error->text().contains(gone)) << error->text().toStdString();
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    // The command line's path and its tooltip.
    FocusLeftList();
    ASSERT_TRUE(WaitUntil([&] {
        model->LeftPanel()->SelectByName(heading);
        return model->LeftPanel()->SelectedItem() && model->LeftPanel()->SelectedItem()->Name() == heading;
    }));
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return model->LeftPanel()->CurrentPathText() == headingPath; }));
    auto* path = window->findChild<QLabel*>(QStringLiteral("CommandPath"));
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return path->toolTip().contains(escaped); })) << path->toolTip().toStdString();
    EXPECT_EQ(path->textFormat(), Qt::PlainText);
    // The raw name must be absent as well: "&lt;h1&gt;x" does not contain "<h1>x", so a tooltip
    // that held both forms would pass the check above but fail here.
    EXPECT_FALSE(path->toolTip().contains(heading));

    // The toolbar button's tooltip.
    int tools = 0;
    for (QToolButton* button : window->findChildren<QToolButton*>(QStringLiteral("ToolbarButton"))) {
        EXPECT_FALSE(button->toolTip().contains(QStringLiteral("<h1>"))) << button->toolTip().toStdString();
        // The count proves that the added button was seen. Without it, the loop would also pass if
        // no button were found.
        tools += button->toolTip().contains(escaped + QStringLiteral("tool")) ? 1 : 0;
    }
    EXPECT_EQ(tools, 1);

    // A list row's tooltip: the bookmarks window shows the path under the name.
    FocusLeftList();
    Press(Qt::Key_D, Qt::ControlModifier);
    BookmarksDialog* bookmarks = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        bookmarks = window->findChild<BookmarksDialog*>();
        return bookmarks && bookmarks->isVisible();
    }));
    const QString tip = bookmarks->BookmarksList()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(escaped)) << tip.toStdString();
    EXPECT_FALSE(tip.contains(heading)) << tip.toStdString();
    bookmarks->close();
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
        // Cleared for each case, so the exact comparison below sees this action's errors alone,
        // and a message reported twice fails too.
        dialogs->Errors.clear();
        window->InvokeAction(QString::fromLatin1(c.Id));
        QCoreApplication::processEvents();
        // A null Reported stands for an empty list: the cancelled action and the unknown id must
        // both stay silent.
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
        // Escape ends this round's editing, so that the next round's wait for a focused line edit
        // is not met by the box just used.
        Press(Qt::Key_Escape);
    }
    QCoreApplication::processEvents();
    // The queue is checked as well as the disk, because a copy that was queued but had not yet run
    // would leave no file behind.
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
    // The moves are measured from wherever the cursor starts, so the test does not depend on which
    // row that is. Two Downs need at least two rows below it, which the three files provide.
    const int start = panel->SelectedIndex();
    Press(Qt::Key_X);
    auto* commandBox = window->findChild<QLineEdit*>(QStringLiteral("CommandBox"));
    ASSERT_NE(commandBox, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), commandBox);
    EXPECT_EQ(model->CommandText(), QStringLiteral("x"));
    // The caret must stand after the typed letter; at 0, the next character would go in front of
    // the x.
    EXPECT_EQ(commandBox->cursorPosition(), 1);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    EXPECT_EQ(panel->SelectedIndex(), start + 2);
    Press(Qt::Key_Up);
    EXPECT_EQ(panel->SelectedIndex(), start + 1);
    EXPECT_EQ(model->CommandText(), QStringLiteral("x"));
}

TEST_F(ShellWindow, TheMainKeyboardsPlusMinusAndStarMarkLikeTheKeypadsUntilTheCommandLineHasText)
{
    for (const char* name : { "a.txt", "b.txt", "c.log" })
        Write(Left(name));
    Start();
    FocusLeftList();
    FilePanelViewModel* panel = model->LeftPanel();
    // Returns the marked names sorted, so the comparisons do not depend on the panel's row order.
    auto marked = [&] {
        QStringList names;
        for (const FileItemPtr& row : panel->Items()->Rows())
            if (row->IsMarked)
                names << row->Name();
        names.sort();
        return names;
    };
    // Shifted on one layout, plain on another: the symbol typed is what counts.
    const struct
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Mask;
        // The whole set expected after the stroke. Marks carry over from stroke to stroke, so the
        // order of the table matters: minus "a*" turns a.txt and b.txt into b.txt, plus "*.log"
        // adds c.log, the first star inverts that to a.txt and sub, and the second star brings
        // b.txt and c.log back.
        QStringList Marked;
    } strokes[] = {
        { Qt::Key_Plus, Qt::ShiftModifier, "*.txt", { "a.txt", "b.txt" } },
        { Qt::Key_Minus, Qt::NoModifier, "a*", { "b.txt" } },
        { Qt::Key_Plus, Qt::NoModifier, "*.log", { "b.txt", "c.log" } },
        { Qt::Key_Asterisk, Qt::ShiftModifier, nullptr, { "a.txt", "sub" } },
        { Qt::Key_Asterisk, Qt::NoModifier, nullptr, { "b.txt", "c.log" } },
    };
    for (const auto& stroke : strokes) {
        dialogs->PromptAnswer = stroke.Mask ? std::optional(QString::fromLatin1(stroke.Mask)) : std::nullopt;
        dialogs->Prompts.clear();
        Press(stroke.Key, stroke.Modifiers);
        EXPECT_TRUE(WaitUntil([&] { return marked() == stroke.Marked; }))
            << stroke.Key << ": " << marked().join(',').toStdString();
        // Plus and minus ask for a mask exactly once, while star asks for nothing.
        EXPECT_EQ(dialogs->Prompts.size(), stroke.Mask ? 1 : 0);
        EXPECT_TRUE(model->CommandText().isEmpty());
    }

    // With text in the command line they are typed, from the list as from the box.
    auto* commandBox = window->findChild<QLineEdit*>(QStringLiteral("CommandBox"));
    Press(Qt::Key_X);
    ASSERT_EQ(QApplication::focusWidget(), commandBox);
    // The focus goes back to the list while the x stays in the command line, so the plus below is
    // pressed in the list and has to move the focus to the box by itself.
    FocusLeftList();
    dialogs->Prompts.clear();
    Press(Qt::Key_Plus, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), commandBox);
    Press(Qt::Key_Minus);
    Press(Qt::Key_Asterisk, Qt::ShiftModifier);
    EXPECT_EQ(model->CommandText(), QStringLiteral("x+-*"));
    EXPECT_TRUE(dialogs->Prompts.isEmpty());
    // The marks are still those the last stroke in the table left, so none of the three symbols
    // acted on the panel.
    EXPECT_EQ(marked(), QStringList({ "b.txt", "c.log" }));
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
        if (row->Name() == QLatin1String("photo.png") || row->Name() == QLatin1String("main.cpp"))
            panel->ToggleMark(row);
    }
    panel->MoveCursor(3);
    FocusLeftList();
    auto job = std::make_shared<HeldJob>();
    jobs << job;
    provider->GetRequiredService<IOperationQueue>()->Enqueue(job);
    ASSERT_TRUE(WaitUntil([&] { return model->OperationQueue()->Operations()->Count() == 1; }));
    // The progress bar is sampled in both grabs, so the job has to be running before the first
    // one.
    ASSERT_TRUE(WaitUntil([&] { return job->State() == OperationState::Running; }));

    const auto theme = provider->GetRequiredService<IThemeService>();
    for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
        theme->Apply(variant);
        // Lets the events queued by the theme change run first, so the grab does not show the
        // previous colours.
        DeliverQueuedEvents();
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
        // Three pixels above the splitter's top edge, halfway across, which lies in the margin and
        // not in a panel.
        const QPoint margin = splitter->mapTo(window.get(), QPoint(splitter->width() / 2, -3));
        EXPECT_EQ(image.pixelColor(margin).name(), resources.Color(QStringLiteral("Brush.Bg.Window")).name())
            << name.toStdString();
        auto* progress = window->findChild<QWidget*>(QStringLiteral("OperationProgress"));
        ASSERT_NE(progress, nullptr);
        // A fifth of the way along the bar, so the job's progress must be beyond 20 percent for
        // this point to have the accent colour.
        const QPoint filled = progress->mapTo(window.get(), QPoint(progress->width() / 5, progress->height() / 2));
        EXPECT_EQ(image.pixelColor(filled).name(), resources.Color(QStringLiteral("Brush.Accent")).name())
            << name.toStdString();
    }
    // The theme colours sit in a shared instance, so the light variant would otherwise outlast
    // this test.
    theme->Apply(AppTheme::Dark);
}

} // namespace
