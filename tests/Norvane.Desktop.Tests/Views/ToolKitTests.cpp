/*
 * Tests three separate view helpers: an adapter that gathers row insertions, a filter that shows
 * keys to the window first, and a text view for very long lines. They share no state; each test
 * builds its own widgets or models and reads the effect from signals, from the text that arrives
 * or from the number of characters painted.
 */
#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/ThrottledRowsAdapter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Norvane;

namespace {

TEST(ThrottledRowsAdapter, ManyAppendedBatchesReachTheViewAsFewInsertionsAndResetsPassAtOnce)
{
    BulkObservableCollection<int> rows({ RowRole<int> { "value", [](const int& v) { return QVariant(v); } } });
    ThrottledRowsAdapter adapter(&rows);
    QSignalSpy inserted(&adapter, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&adapter, &QAbstractItemModel::modelReset);
    QElapsedTimer clock;
    clock.start();
    int batches = 0;
    // Appends two rows about every 5 ms, so at most some 90 batches fit into 450 ms. The bounds
    // below ask for more than 20 batches but only 3 to 7 insertions, which shows that batches were
    // joined.
    while (clock.elapsed() < 450) {
        rows.AddRange({ batches * 2, batches * 2 + 1 });
        ++batches;
        QTest::qWait(5);
    }
    // The last batches may still be held back when the loop ends, so the adapter gets time to
    // catch up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return adapter.rowCount() == rows.Count(); }));
    EXPECT_GT(batches, 20);
    EXPECT_LE(inserted.count(), 7);
    EXPECT_GE(inserted.count(), 3);
    EXPECT_EQ(adapter.rowCount(), rows.Count());
    EXPECT_EQ(adapter.data(adapter.index(3), Qt::DisplayRole).toInt(), 3);

    rows.Clear();
    // No events run between Clear and this check, so the reset can't have waited for a timer.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(adapter.rowCount(), 0);
    rows.AddRange({ 7 });
    // Flush hands on the held rows at once; without it the count could still be 0 here.
    adapter.Flush();
    EXPECT_EQ(adapter.rowCount(), 1);
}

TEST(KeyPreviewFilter, TheWindowSeesAKeyBeforeTheFocusedBoxButNotWhileAPopupIsOpen)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QLineEdit(&window);
    layout->addWidget(box);
    QStringList seen;
    // Returning true consumes the key. A and Escape stop here, while B is seen and still reaches
    // the box, which therefore reads just "b".
    KeyPreviewFilter::Install(&window, [&](QKeyEvent* key) {
        seen << QKeySequence(key->key()).toString();
        return key->key() == Qt::Key_Escape || key->key() == Qt::Key_A;
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A);
    QTest::keyClick(box, Qt::Key_B);
    EXPECT_EQ(box->text(), QStringLiteral("b"));
    EXPECT_EQ(seen, (QStringList { QStringLiteral("A"), QStringLiteral("B") }));

    QMenu menu(&window);
    menu.addAction(QStringLiteral("item"));
    menu.popup(window.mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    seen.clear();
    // Escape would be recorded and consumed by the callback if it came by. It has to reach the
    // menu instead and close it.
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_EQ(seen, QStringList {});
    EXPECT_FALSE(menu.isVisible());
}

TEST(TextContent, ALongLineCostsOnlyItsVisibleSliceAndWrapsIntoRowsOfTheWidth)
{
    // Three lines with both kinds of line end and a tab, so that the selection check below also
    // proves that none of them is normalised.
    const QString longLine = QString(2'000'000, QLatin1Char('x')) + QStringLiteral("\nshort\tline\r\nlast");
    TextContent view;
    view.resize(400, 300);
    view.SetText(longLine);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.LineCount(), 3);
    view.viewport()->repaint();
    // The first line alone has two million characters; a view 400 pixels wide may draw only the
    // part that fits.
    EXPECT_LT(view.LastPaintedCharacters(), 400);
    EXPECT_GT(view.LastPaintedCharacters(), 10);

    view.SetWrap(true);
    view.viewport()->repaint();
    EXPECT_LT(view.LastPaintedCharacters(), 2000);
    // Two million characters at a few dozen a row make tens of thousands of rows.
    EXPECT_GT(view.verticalScrollBar()->maximum(), 10000);
    // At the far end the view has to find its rows deep inside the long line, and painting must
    // cost no more there than at the top.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.viewport()->repaint();
    EXPECT_LT(view.LastPaintedCharacters(), 2000);

    view.SelectAll();
    EXPECT_EQ(view.SelectedText(), longLine);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // Compares lengths only, 2,000,017 characters, so a failure doesn't print the whole text.
    EXPECT_EQ(QApplication::clipboard()->text().size(), longLine.size());
}

} // namespace
