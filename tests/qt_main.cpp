// Entry point of the widget tests: one QApplication on the offscreen platform
// for every test of the program.
#include <QApplication>

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");  // as the console does: texts with a decimal point
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
