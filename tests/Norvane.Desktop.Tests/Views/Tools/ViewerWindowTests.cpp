/*
 * Opens files from the left panel in the viewer window with F3, or in the quick view pane with
 * Ctrl+Q, and checks what is shown: text, hex dump or picture, with the title, status and buttons.
 * The tests write their files, call Start, put the cursor on a row and then find the widgets by
 * object name. Pictures and text can arrive after the window is visible, so a check waits for the
 * content to be there or for the image to be settled. The view model behind the window is compared
 * with what the widgets display.
 */
#include "Views/Tools/ToolShellFixture.h"

#include "Themes/LookTestSupport.h"

#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/Tools/QuickViewPanel.h"
#include "Norvane.Desktop/Views/Tools/ViewerBody.h"
#include "Norvane.Desktop/Views/Tools/ViewerWindow.h"

#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Encodes a picture of one colour in memory. The tests recognise it by its size, so they give
// different measures.
QByteArray Png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 60));
    QByteArray bytes;
    // The buffer writes straight into bytes, which holds the whole PNG once save has returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ViewerShell : public ToolShell
{
protected:
    // Gives null when no viewer appears in time.
    ViewerWindow* OpenViewer(const QString& name)
    {
        OnRow(name);
        Press(Qt::Key_F3);
        return WaitForWindow<ViewerWindow>();
    }
};

TEST_F(ViewerShell, F3OpensTheFileAndEscapeOrF3FromTheTextCloseItButOtherKeysDoNot)
{
    Write(Left(QStringLiteral("notes.txt")), "first line\nsecond <b>x</b> line\n");
    Start();
    // The file is opened twice, and each round closes it with the other key.
    for (const int closing : { Qt::Key_Escape, Qt::Key_F3 }) {
        ViewerWindow* viewer = OpenViewer(QStringLiteral("notes.txt"));
        ASSERT_NE(viewer, nullptr);
        // Turns null when the window is deleted, where the plain pointer would be left dangling.
        QPointer<ViewerWindow> alive = viewer;
        auto* text = viewer->findChild<TextContent*>(QStringLiteral("TextContent"));
        ASSERT_NE(text, nullptr);
        // The tags must come through as characters: the content is shown as plain text, not as
        // markup.
        EXPECT_EQ(text->Text(), QStringLiteral("first line\nsecond <b>x</b> line\n"));
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("notes.txt"));
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == text; }));
        for (const int other : { Qt::Key_Down, Qt::Key_F4, Qt::Key_A, Qt::Key_Return })
            Press(other);
        // Lets a close that one of these keys might have queued take effect before the window is
        // looked at.
        QCoreApplication::processEvents();
        EXPECT_TRUE(alive && alive->isVisible());
        Press(closing);
        // The window may be deleted as soon as it closes, so the pointer is tested before it is
        // used.
        EXPECT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); })) << closing;
        // Runs a deletion queued by deleteLater now, without waiting for control to go back to the
        // event loop. The null pointer then shows that closing deletes the viewer and does not
        // merely hide it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(ViewerShell, HexAndWrapButtonsSwitchTheTextAndTheImageModeDisablesThem)
{
    // 12 + 3000 = 3012 characters on a single line, most of them one unbroken word, so wrapping
    // makes a visible difference.
    Write(Left(QStringLiteral("a.txt")), QByteArray("hello world ") + QByteArray(3000, 'w'));
    Write(Left(QStringLiteral("dot.png")), Png(40, 30));
    Start();
    ViewerWindow* viewer = OpenViewer(QStringLiteral("a.txt"));
    ASSERT_NE(viewer, nullptr);
    auto* text = viewer->findChild<TextContent*>(QStringLiteral("TextContent"));
    auto* hex = viewer->findChild<QPushButton*>(QStringLiteral("HexButton"));
    auto* wrap = viewer->findChild<QPushButton*>(QStringLiteral("WrapButton"));
    // Wrapping starts on, goes off with the hex dump and comes back with the text. The wrap button
    // is tried after that, from a known state.
    EXPECT_TRUE(text->Wrap());
    QTest::mouseClick(hex, Qt::LeftButton);
    EXPECT_EQ(viewer->DataContext()->Mode(), ViewerMode::Hex);
    // "hello" is 68 65 6C 6C 6F in ASCII; either case of the hex digits is accepted.
    EXPECT_TRUE(text->Text().contains(QStringLiteral("68 65 6C 6C 6F")) || text->Text().contains("68 65 6c 6c 6f"));
    EXPECT_FALSE(text->Wrap());
    QTest::mouseClick(hex, Qt::LeftButton);
    EXPECT_TRUE(text->Wrap());
    QTest::mouseClick(wrap, Qt::LeftButton);
    EXPECT_FALSE(text->Wrap());
    GrabBothThemes(viewer, QStringLiteral("viewer-text"));
    QTest::mouseClick(hex, Qt::LeftButton);
    GrabBothThemes(viewer, QStringLiteral("viewer-hex"));
    // Closed before the next file is opened, as WaitForWindow takes any visible viewer and could
    // hand back this one.
    viewer->close();

    ViewerWindow* image = OpenViewer(QStringLiteral("dot.png"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->DataContext()->IsImage());
    // These three act on text, so a picture disables them, while Close stays usable.
    for (const char* name : { "HexButton", "WrapButton", "LogFilterButton" })
        EXPECT_FALSE(image->findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(image->findChild<QPushButton*>(QStringLiteral("CloseButton"))->isEnabled());
    // The window can be visible before its picture is ready; the pixmap is worth checking only
    // from here on.
    ASSERT_TRUE(WaitUntil([&] { return image->Body()->IsImageSettled(); }));
    auto* picture = image->findChild<QLabel*>(QStringLiteral("ImageContent"));
    // The pixmap keeps the file's own size: a small picture is not enlarged to fill the window.
    EXPECT_EQ(picture->pixmap().size(), QSize(40, 30));
    EXPECT_TRUE(image->findChild<QScrollArea*>(QStringLiteral("ImageScroll"))->isVisible());
    GrabBothThemes(image, QStringLiteral("viewer-image"));
}

// A log longer than the text the viewer shows: the status says how much is shown, in the
// text and in the hex dump, never the bytes read when fewer are on screen.
TEST_F(ViewerShell, TheStatusOfALongLogSaysHowMuchIsShown)
{
    QByteArray log;
    // Each line has 5 + 9 + 1 = 15 bytes, so the loop stops after 146,667 lines with 2,200,005
    // bytes. It is all ASCII, which makes the number of characters equal to the number of bytes.
    for (int i = 0; log.size() < 2'200'000; ++i)
        log += "line " + QByteArray::number(i).rightJustified(9, '0') + '\n';
    Write(Left(QStringLiteral("big.log")), log);
    Start();
    ViewerWindow* viewer = OpenViewer(QStringLiteral("big.log"));
    ASSERT_NE(viewer, nullptr);
    auto* status = viewer->findChild<ElidedLabel*>(QStringLiteral("StatusText"));
    ASSERT_NE(status, nullptr);
    auto* text = viewer->findChild<TextContent*>(QStringLiteral("TextContent"));
    ASSERT_TRUE(WaitUntil([&] { return !text->Text().isEmpty(); }));
    QLocale culture;
    // The C locale omits group separators by default. With the option cleared, 2200005 is written
    // with them, as 2,200,005 where the separator is a comma, and the expected status has to be
    // formatted that way.
    culture.setNumberOptions(culture.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString bytes = culture.toString(static_cast<qlonglong>(log.size()));
    // The text stops at 2 * 1,048,576 characters, so the last 102,853 of this log are not shown.
    EXPECT_EQ(text->Text().size(), 2'097'152);
    EXPECT_EQ(status->Text(),
        bytes + QStringLiteral(" bytes \u00B7 UTF-8 \u00B7 showing first ")
            + culture.toString(static_cast<qlonglong>(2'097'152)) + QStringLiteral(" characters"));

    QTest::mouseClick(viewer->findChild<QPushButton*>(QStringLiteral("HexButton")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return viewer->DataContext()->Mode() == ViewerMode::Hex; }));
    // The hex dump has a smaller cap of its own, yet the status still begins with the size of the
    // whole file.
    EXPECT_EQ(status->Text(), bytes + QStringLiteral(" bytes \u00B7 hex \u00B7 showing first 256 KB"));
    viewer->close();
}

TEST_F(ViewerShell, TextOrATruncatedImageUnderAnImageNameShowsNoPictureAndKeepsTheStatus)
{
    const QByteArray png = Png(64, 64);
    Write(Left(QStringLiteral("photo.png")), "this is plain text, not a picture");
    // Half a PNG still begins with the PNG signature, so it looks like a picture at its start but
    // cannot be decoded whole. photo.png lacks even the signature.
    Write(Left(QStringLiteral("cut.png")), png.left(png.size() / 2));
    Start();
    for (const QString& name : { QStringLiteral("photo.png"), QStringLiteral("cut.png") }) {
        ViewerWindow* viewer = OpenViewer(name);
        ASSERT_NE(viewer, nullptr);
        // A failed picture settles too. Without this wait, an empty pixmap could simply mean that
        // decoding had not finished.
        ASSERT_TRUE(WaitUntil([&] { return viewer->Body()->IsImageSettled(); }));
        EXPECT_TRUE(viewer->findChild<QLabel*>(QStringLiteral("ImageContent"))->pixmap().isNull())
            << name.toStdString();
        const QString status = viewer->findChild<ElidedLabel*>(QStringLiteral("StatusText"))->Text();
        // The label must agree with the model after the failure, and the mode below stays Image:
        // there is no falling back to text.
        EXPECT_EQ(status, viewer->DataContext()->StatusText());
        EXPECT_FALSE(status.isEmpty());
        EXPECT_EQ(viewer->DataContext()->Mode(), ViewerMode::Image);
        viewer->close();
    }
}

TEST_F(ViewerShell, TheQuickViewPaneFollowsTheCursorAndDropsTheOldContent)
{
    Write(Left(QStringLiteral("a-picture.png")), Png(20, 20));
    Write(Left(QStringLiteral("b-text.txt")), "<b>x</b> shown as it stands");
    QDir(Left()).mkdir(QStringLiteral("c-folder"));
    Start();
    OnRow(QStringLiteral("a-picture.png"));
    Press(Qt::Key_Q, Qt::ControlModifier);
    // The left panel has the cursor, so the pane opens on the opposite side and the left one stays
    // hidden.
    QuickViewPanel* pane = window->RightQuickView();
    ASSERT_TRUE(WaitUntil([&] { return pane->isVisible(); }));
    EXPECT_FALSE(window->LeftQuickView()->isVisible());
    auto* picture = pane->findChild<QLabel*>(QStringLiteral("ImageContent"));
    ASSERT_TRUE(WaitUntil([&] { return !picture->pixmap().isNull(); }));
    EXPECT_EQ(picture->pixmap().size(), QSize(20, 20));

    // Moving the cursor is enough; the pane follows without another key.
    OnRow(QStringLiteral("b-text.txt"));
    auto* text = pane->findChild<TextContent*>(QStringLiteral("TextContent"));
    ASSERT_TRUE(WaitUntil([&] { return text->Text() == QStringLiteral("<b>x</b> shown as it stands"); }));
    // The old picture must be dropped, not just covered by the text.
    EXPECT_TRUE(picture->pixmap().isNull());
    // Unlike the viewer window, the pane starts with wrapping off.
    EXPECT_FALSE(text->Wrap());
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(pane->findChild<ElidedLabel*>(QStringLiteral("QuickViewTitle"))->Text(), QStringLiteral("b-text.txt"));
    GrabBothThemes(window.get(), QStringLiteral("quick-view"));

    OnRow(QStringLiteral("c-folder"));
    // A folder has no text to show, so the previous file's must be cleared away.
    EXPECT_TRUE(WaitUntil([&] { return text->Text().isEmpty(); }));
    Press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return !pane->isVisible(); }));
}

TEST_F(ViewerShell, TheQuickViewShowsItsWholeStatusBesideTheNameWhereThereIsRoom)
{
    Write(Left(QStringLiteral("photo.png")), Png(64, 64));
    Start();
    OnRow(QStringLiteral("photo.png"));
    Press(Qt::Key_Q, Qt::ControlModifier);
    QuickViewPanel* pane = window->RightQuickView();
    ASSERT_TRUE(WaitUntil([&] { return pane->isVisible(); }));
    auto* status = pane->findChild<ElidedLabel*>(QStringLiteral("QuickViewStatus"));
    auto* title = pane->findChild<ElidedLabel*>(QStringLiteral("QuickViewTitle"));
    auto* picture = pane->findChild<QLabel*>(QStringLiteral("ImageContent"));
    // Both are awaited because the status is measured below, and an empty one would say nothing
    // about the room it gets.
    ASSERT_TRUE(WaitUntil([&] { return !picture->pixmap().isNull() && !status->Text().isEmpty(); }));
    // A roomy window and a small one: the status and the title share a row, and neither may be
    // shortened in favour of the other.
    for (const QSize size : { QSize(1400, 900), QSize(760, 440) }) {
        window->resize(size);
        // The new size has to pass through the layout before the labels are measured.
        DeliverQueuedEvents();
        const QString where = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // The name is short: the status has all the room it needs.
        EXPECT_TRUE(DrawsWhole(status, status->Text())) << where.toStdString() << ": " << status->Text().toStdString();
        EXPECT_TRUE(DrawsWhole(title, QStringLiteral("photo.png"))) << where.toStdString();
        GrabBothThemes(window.get(), QStringLiteral("quick-view-status-") + where);
    }
}

} // namespace
