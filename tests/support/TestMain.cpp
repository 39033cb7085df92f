#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// One QApplication for the whole test executable: widget tests need it and
// the rest do not mind. The platform comes from QT_QPA_PLATFORM (offscreen
// for the window tests, xcb under Xvfb for the desktop tests).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the executable without the test's environment;
    // with no display and no platform chosen, Qt would abort at start.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
