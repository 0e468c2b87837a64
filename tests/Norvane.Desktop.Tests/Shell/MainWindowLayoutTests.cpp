/*
 * Opens the real main window on a small folder tree, drives it with resizes, keys and clicks, and
 * checks what is then on the screen. The layout tests share helpers that compare widget geometry,
 * panel by panel, with the cells the row delegate computes; the key tests work through the view
 * model and look at focus, rows and the disk. Most steps finish later in the event loop, so a test
 * first waits for a condition or delivers queued events and measures after that. Some tests also
 * save pictures beside the test program, for a person to look at.
 */
#include "Shell/ShellWindowFixture.h"

#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/ColumnState.h"

#include "Norvane.Desktop/Shell/FunctionKeyButton.h"
#include "Norvane.Desktop/Shell/OperationQueueView.h"
#include "Norvane.Desktop/Views/FilePanelWidgets.h"
#include "Norvane.Desktop/Views/FileRowDelegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// A job that fails the way a copy into a folder the user may not write fails.
class DeniedJob final : public FileOperationBase
{
public:
    explicit DeniedJob(QString message)
        : m_message(std::move(message))
    {
    }
    QString Title() const override { return QStringLiteral("Copy"); }

protected:
    // Throws at once, so the job fails without touching the disk. The message travels in the
    // exception, and the test later expects the status text to end with it.
    void Execute(IConflictResolver&, PauseToken, CancellationToken) override { throw AccessDeniedError(m_message); }

private:
    QString m_message;
};

class MainWindowLayout : public ShellWindow
{
protected:
    // Makes the rows as crowded as they get, since the tree and the optional columns take width
    // from the names. Nothing here hides them again, so whatever runs later in the same test keeps
    // them.
    void ShowEverything()
    {
        model->SetShowFolderTree(true);
        for (FilePanelViewModel* panel : { model->LeftPanel(), model->RightPanel() })
            for (ColumnState* column : panel->Columns()->Optional())
                column->SetVisible(true);
    }
    // Every row's name cell holds ten characters, and each shown header starts where its
    // cells start.
    void ExpectNamesReadableAndHeadersAligned(FilePanelView* view, const QString& where)
    {
        auto* list = view->findChild<QListView*>(QStringLiteral("FileList"));
        ASSERT_NE(list, nullptr);
        // The cell positions below are derived from row 0, so an empty list would leave nothing to
        // measure.
        ASSERT_GT(list->model()->rowCount(), 0);
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Asks the delegate for its cells with the padding taken off both ends. QRect::right() is
        // the last pixel inside, hence the + 1: a row at 0 that is 300 wide has right() 299 and
        // ends at 300.
        const QList<FileRowDelegate::Slot> cells = FileRowDelegate::Layout(view->Panel()->Columns(),
            row.left() + FileRowDelegate::RowPadding, row.right() + 1 - FileRowDelegate::RowPadding);
        EXPECT_GE(cells.first().Width, 10 * list->fontMetrics().averageCharWidth()) << where.toStdString();
        // The last cell has to end inside the viewport, or the columns would be cut off at the
        // right edge.
        EXPECT_LE(cells.last().Left + cells.last().Width, list->viewport()->width()) << where.toStdString();
        const QList<FilePanelHeaderButton*> headers = view->findChildren<FilePanelHeaderButton*>();
        // findChildren also returns hidden headers, so the count is the same whichever columns are
        // on; the loop skips the hidden ones.
        ASSERT_EQ(headers.size(), 7);
        int shown = 0;
        for (const FilePanelHeaderButton* header : headers) {
            if (!header->isVisible())
                continue;
            ++shown;
            // Header and list have separate coordinate systems, so both origins go through global
            // coordinates. The difference is the header's x as seen from the list's viewport.
            const int left = header->mapToGlobal(QPoint(0, 0)).x() - list->viewport()->mapToGlobal(QPoint(0, 0)).x();
            // A header belongs two pixels left of its cell, give or take one: for a cell at 100,
            // headers at 97, 98 and 99 match.
            const bool matches = std::any_of(cells.begin(), cells.end(),
                [&](const FileRowDelegate::Slot& cell) { return std::abs(cell.Left - 2 - left) <= 1; });
            EXPECT_TRUE(matches) << where.toStdString() << ": a header at " << left;
        }
        // The loop judges just the headers that are shown. This count catches a column that has
        // cells but no header.
        EXPECT_EQ(shown, cells.size()) << where.toStdString();
    }
    // Finds the rightmost path segment and checks that it names the current folder and lies fully
    // in view. A long path may lose its start at the left, but not its end.
    void ExpectPathEndInView(FilePanelView* view, const QString& where)
    {
        auto* bar = view->findChild<QScrollArea*>();
        ASSERT_NE(bar, nullptr);
        QList<QToolButton*> segments;
        // The segments are recognised by their "class" property. isHidden() drops those hidden
        // explicitly, while one that is merely scrolled out of view stays in the list and can fail
        // the check below.
        for (QToolButton* button : bar->findChildren<QToolButton*>())
            if (button->property("class").toString() == QLatin1String("crumb") && !button->isHidden())
                segments << button;
        ASSERT_FALSE(segments.isEmpty());
        QToolButton* last = segments.first();
        // The order of findChildren follows the object tree, not the screen, so the last segment
        // is picked by its x.
        for (QToolButton* button : segments)
            if (button->x() > last->x())
                last = button;
        EXPECT_EQ(last->text(), QDir(view->Panel()->CurrentPathText()).dirName()) << where.toStdString();
        // The same button in two frames: against the viewport it shows whether the bar is scrolled
        // to the end, against the panel whether the bar itself sticks out.
        const QRect shown(last->mapTo(bar->viewport(), QPoint(0, 0)), last->size());
        const QRect inPanel(last->mapTo(view, QPoint(0, 0)), last->size());
        EXPECT_TRUE(view->rect().contains(inPanel)) << where.toStdString();
        EXPECT_TRUE(bar->viewport()->rect().contains(shown))
            << where.toStdString() << ": the last segment at " << shown.x() << "+" << shown.width() << " in "
            << bar->viewport()->width();
    }
    void SaveGrab(const QString& name)
    {
        // Layout and paint work still queued after a resize or a theme change has to run first, or
        // the picture would show the state before it.
        DeliverQueuedEvents();
        const QImage image = window->grab().toImage();
        EXPECT_TRUE(image.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name));
    }
};

TEST_F(MainWindowLayout, NamesStayReadableAndHeadersLineUpAtEverySize)
{
    for (const char* name : { "a-rather-long-file-name-of-a-report.txt", "b.txt" })
        Write(Left(name));
    // The right panel is measured too, and the helper needs a row there.
    Write(Right("readme.md"));
    Start();
    struct Case
    {
        QSize Size;
        bool Everything;
    };
    // The order matters: ShowEverything is not undone, so the two plain cases come first. The last
    // case is the tightest, the smallest size with everything shown.
    for (const Case& c : { Case { { 760, 440 }, false }, Case { { 800, 500 }, false }, Case { { 1100, 680 }, true },
             Case { { 760, 440 }, true } }) {
        if (c.Everything)
            ShowEverything();
        window->resize(c.Size);
        DeliverQueuedEvents();
        const QString where = QStringLiteral("%1x%2%3")
                                  .arg(c.Size.width())
                                  .arg(c.Size.height())
                                  .arg(c.Everything ? QStringLiteral(" with tree and all columns") : QString());
        // A fatal assertion inside a helper ends that helper alone, so the other panel and the
        // later sizes are still checked; the text in where tells the failures apart.
        for (FilePanelView* view : { window->LeftPanelView(), window->RightPanelView() }) {
            ExpectNamesReadableAndHeadersAligned(view, where);
            ExpectPathEndInView(view, where);
        }
    }
}

TEST_F(MainWindowLayout, AFailedJobShowsItsReasonAndTheWholeTextAsTooltip)
{
    Start();
    window->resize(1100, 680);
    // The deep path makes the text too long for the status line, and the <b> tags show whether the
    // tooltip escapes what it is given.
    const QString message = QStringLiteral("Could not create '%1/a/rather/deep/folder/of/the/project/<b>x</b>/"
                                           "with/a/long/name/report-2026-12-17.txt': Permission denied")
                                .arg(user.Home());
    provider->GetRequiredService<IOperationQueue>()->Enqueue(std::make_shared<DeniedJob>(message));
    // The label is looked up on each try, so the wait also works if it does not exist yet when the
    // job is queued.
    ASSERT_TRUE(WaitUntil([&] {
        auto* status = window->findChild<OperationStatusLabel*>(QStringLiteral("OperationStatus"));
        return status && status->Status().endsWith(message) && status->isVisible();
    }));
    DeliverQueuedEvents();
    auto* status = window->findChild<OperationStatusLabel*>(QStringLiteral("OperationStatus"));
    // The shown text may lose its middle, but has to keep both ends: "Error" at the front and the
    // reason at the back. Status() still holds the full text.
    EXPECT_TRUE(status->ShownText().endsWith(QStringLiteral("Permission denied"))) << status->ShownText().toStdString();
    EXPECT_TRUE(status->ShownText().startsWith(QStringLiteral("Error"))) << status->ShownText().toStdString();
    // The tooltip is the whole text, literally, tags included.
    QTextDocument tip;
    // Reads the tooltip as rich text, as Qt would show it. Unescaped tags would be taken as markup
    // and be missing from the plain text, and the comparison would fail.
    tip.setHtml(status->toolTip());
    EXPECT_EQ(tip.toPlainText(), status->Status());
    EXPECT_TRUE(tip.toPlainText().endsWith(message));
}

TEST_F(MainWindowLayout, GrabsAtTheSmallestAndALargeSizeWithTreeAndAllColumns)
{
    for (const char* name : { "a-rather-long-file-name-of-a-report.txt", "b.txt", "c.txt" })
        Write(Left(name));
    Write(Right("readme.md"));
    Start();
    ShowEverything();
    const auto theme = provider->GetRequiredService<IThemeService>();
    // Two sizes in two themes give four pictures, the first named main-window-760x440-dark.png.
    // The sole check is that they could be written; nothing compares their content.
    for (const QSize size : { QSize(760, 440), QSize(1400, 900) }) {
        window->resize(size);
        for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
            theme->Apply(variant);
            SaveGrab(QStringLiteral("main-window-%1x%2-%3.png")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(variant == AppTheme::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    // The loop ends on Light, so without this the test would finish in the light theme.
    theme->Apply(AppTheme::Dark);
}

} // namespace

namespace {

using MainWindowKeys = ShellWindow;

TEST_F(MainWindowKeys, EscapeLeavesTheCommandLineAndEnterOnAnEmptyLineOpensTheCursorRow)
{
    Write(Left("a.txt"));
    Start();
    FocusLeftList();
    auto* commandBox = window->findChild<QLineEdit*>(QStringLiteral("CommandBox"));
    ASSERT_NE(commandBox, nullptr);
    // A letter typed in the list moves the focus to the command line within the key press itself,
    // so no wait is needed before the check.
    Press(Qt::Key_X);
    ASSERT_EQ(QApplication::focusWidget(), commandBox);
    Press(Qt::Key_Escape);
    EXPECT_EQ(model->CommandText(), QString());
    EXPECT_EQ(commandBox->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), commandBox);
    // The first Escape emptied the line and kept the focus there. The second finds it empty and
    // goes back to the panel.
    Press(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && window->LeftPanelView()->isAncestorOf(focus);
    }));

    // The cursor on "sub", the focus in the empty command line: Enter opens "sub".
    FilePanelViewModel* panel = model->LeftPanel();
    // This test writes just a.txt, so "sub" has to come from the fixture; the assertion below
    // guards the dereference of the iterator.
    const auto sub = std::find_if(panel->Items()->Rows().begin(), panel->Items()->Rows().end(),
        [](const FileItemPtr& row) { return row->Name() == QLatin1String("sub"); });
    ASSERT_NE(sub, panel->Items()->Rows().end());
    panel->SetSelectedItem(*sub);
    commandBox->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == commandBox; }));
    Press(Qt::Key_Return);
    // Reaching the path is not enough: the wait also covers the end of the load, so the focus is
    // checked on a folder that has been read.
    EXPECT_TRUE(WaitUntil([&] { return panel->CurrentPathText() == Left("sub") && !panel->IsLoading(); }));
    EXPECT_TRUE(WaitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && window->LeftPanelView()->isAncestorOf(focus);
    }));
}

TEST_F(MainWindowKeys, AfterF8TheCursorStandsOnTheRowThatTookTheDeletedRowsPlace)
{
    for (int i = 0; i < 10; ++i)
        Write(Left(qPrintable(QStringLiteral("file%1.txt").arg(i))));
    Start();
    FocusLeftList();
    FilePanelViewModel* panel = model->LeftPanel();
    // Reads the rows afresh on every call, so it can be polled while the list changes. A missing
    // name gives -1.
    const auto indexOf = [&](const QString& name) {
        for (int i = 0; i < panel->Items()->Count(); ++i)
            if (panel->Items()->At(i)->Name() == name)
                return i;
        return -1;
    };
    const int third = indexOf(QStringLiteral("file2.txt"));
    // Being greater than 0 rules out both -1, a row not found, and the very first row.
    ASSERT_GT(third, 0);
    panel->SetSelectedItem(panel->Items()->At(third));
    // First F8 removes file2 and file3 moves up to the same index; then Shift+F8 removes file3 and
    // file4 moves up. The index stays put while the name under it changes.
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
        // The name is kept before the key is pressed, because the selection is on another row once
        // the delete is done.
        const QString doomed = panel->SelectedItem()->Name();
        Press(Qt::Key_F8, modifiers);
        ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(Left(qPrintable(doomed))) && indexOf(doomed) < 0; }));
        ASSERT_TRUE(WaitUntil([&] { return panel->SelectedIndex() == third; }))
            << "the cursor is on " << (panel->SelectedItem() ? panel->SelectedItem()->Name().toStdString() : "nothing");
    }
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("file4.txt"));
}

TEST_F(MainWindowKeys, AFunctionKeyShowsItsWholeCaptionAndAClickRunsItsAction)
{
    Write(Left("doomed.txt"));
    Start();
    FocusLeftList();
    FilePanelViewModel* panel = model->LeftPanel();
    const auto doomed = [&]() -> FileItemPtr {
        for (int i = 0; i < panel->Items()->Count(); ++i)
            if (panel->Items()->At(i)->Name() == QLatin1String("doomed.txt"))
                return panel->Items()->At(i);
        // Null means the row is not in the list. The test waits for a row to appear at first, and
        // for null after the click.
        return nullptr;
    };
    ASSERT_TRUE(WaitUntil([&] { return doomed() != nullptr; }));
    panel->SetSelectedItem(doomed());
    auto* f8 = window->findChild<FunctionKeyButton*>(QStringLiteral("FunctionKeyF8"));
    ASSERT_NE(f8, nullptr);
    EXPECT_EQ(f8->Key(), QStringLiteral("F8"));
    EXPECT_EQ(f8->Caption(), QStringLiteral("Delete"));
    // At the smallest window every key still has room for its name and caption.
    window->resize(window->minimumSize());
    // The window system may apply a resize later, so the widths are read once the new size is in
    // effect.
    ASSERT_TRUE(WaitUntil([&] { return window->size() == window->minimumSize(); }));
    for (const FunctionKeyButton* key : window->findChildren<FunctionKeyButton*>())
        EXPECT_GE(key->width(), key->minimumSizeHint().width()) << key->Key().toStdString();
    QTest::mouseClick(f8, Qt::LeftButton);
    // Until the panel has dropped the row, the job's wait and refresh are still under way.
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(Left("doomed.txt")) && doomed() == nullptr; }));
}

TEST_F(MainWindowKeys, TheNextCommandClearsAnEarlierFailureFromThePanel)
{
    Start();
    FocusLeftList();
    FilePanelViewModel* panel = model->LeftPanel();
    panel->SetErrorText(QStringLiteral("Could not rename 'a' to 'b': the name is taken."));
    // A new folder whose name prompt is cancelled ends without a word.
    Press(Qt::Key_F7);
    // No error is an optional without a value; an empty string would not pass.
    EXPECT_TRUE(WaitUntil([&] { return !panel->ErrorText().has_value(); }));
}

} // namespace

namespace {

TEST_F(MainWindowLayout, TheWindowHasTheProgramsIconDrawnAtSixteenPixels)
{
    Start();
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage small = icon.pixmap(16, 16).toImage();
    // QIcon may hand out a smaller pixmap than asked for when it has no larger one, so the size is
    // checked before the pixels are read.
    ASSERT_EQ(small.size(), QSize(16, 16));
    // Drawn, not blank: the frame's colour in the corner region and the panels' in the middle.
    QSet<QRgb> colours;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            colours.insert(small.pixel(x, y));
    // At least five different colours among the 256 pixels; a blank or single-coloured icon would
    // give one.
    EXPECT_GT(colours.size(), 4);
    // A null image cannot be saved, so this also shows that the icon can be drawn large.
    EXPECT_TRUE(icon.pixmap(256, 256).toImage().save(
        QCoreApplication::applicationDirPath() + QStringLiteral("/varnock-256.png")));
}

} // namespace

namespace {

TEST_F(MainWindowLayout, APressBesideTheSegmentsStartsEditingThePath)
{
    Start();
    window->resize(1100, 680);
    DeliverQueuedEvents();
    FilePanelView* view = window->LeftPanelView();
    auto* bar = view->findChild<QScrollArea*>();
    ASSERT_NE(bar, nullptr);
    // The far end of the bar, right of the last separator; and a separator itself.
    QWidget* target = bar->childAt(QPoint(bar->width() - 3, bar->height() / 2));
    // childAt gives null where no child lies under the point; the click then goes to the viewport.
    if (!target)
        target = bar->viewport();
    // mouseClick expects a point in the target's own coordinates. In a bar 400 wide and 24 high
    // the press is at (397, 12), converted from there.
    const QPoint at = target->mapFrom(bar, QPoint(bar->width() - 3, bar->height() / 2));
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(WaitUntil([&] { return model->LeftPanel()->IsEditingPath(); }));
}

} // namespace
