#include "TestMain.h"

#include <QCoreApplication>

NORVANE_TEST_MAIN(QCoreApplication)
