/*
 * Hands QApplication to NORVANE_TEST_MAIN, because tests here create widgets, which need it.
 */
#include "TestMain.h"

#include <QApplication>

NORVANE_TEST_MAIN(QApplication)
