#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// One QApplication for the whole test executable: widget tests need it and
// the rest do not mind. The platform comes from QT_QPA_PLATFORM (offscreen
// for the window tests, xcb under Xvfb for the desktop tests).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
