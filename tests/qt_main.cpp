// Entry point of the widget tests: one QApplication on the offscreen platform
// for every test of the program.
#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
