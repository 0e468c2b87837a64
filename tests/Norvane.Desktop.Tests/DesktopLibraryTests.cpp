/*
 * Checks that a plain widget reports itself visible after show().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

TEST(DesktopLibrary, OffscreenWidgetCanBeShown)
{
    QWidget w;
    w.resize(100, 50);
    w.show();
    EXPECT_TRUE(w.isVisible());
}
