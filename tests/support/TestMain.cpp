#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

// One QApplication for the whole test executable: widget tests need it and
// the rest do not mind. Each test executable is built with the platform,
// display and database cluster of its area (see tests/CMakeLists.txt), so
// it runs the same from CTest and by hand; values already in the
// environment win.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;

#ifdef FPRZ_TEST_DISPLAY
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("DISPLAY", FPRZ_TEST_DISPLAY);
#endif
#ifdef FPRZ_TEST_PG_DIR
    // Only while the cluster runs (its stop removes the pointer file), so
    // a test executable run by hand later skips its PostgreSQL cases.
    if (qEnvironmentVariableIsEmpty("FPRZ_PG_DIR") && QFileInfo::exists(QStringLiteral(FPRZ_TEST_PG_DIR "/socketdir")))
        qputenv("FPRZ_PG_DIR", FPRZ_TEST_PG_DIR);
#endif
#ifdef FPRZ_TEST_PG_PORT
    if (qEnvironmentVariableIsEmpty("FPRZ_PG_PORT"))
        qputenv("FPRZ_PG_PORT", QByteArray::number(FPRZ_TEST_PG_PORT));
#endif
#ifdef FPRZ_TEST_MAIL_DIR
    if (qEnvironmentVariableIsEmpty("FPRZ_MAIL_DIR"))
        qputenv("FPRZ_MAIL_DIR", FPRZ_TEST_MAIL_DIR);
    if (qEnvironmentVariableIsEmpty("FPRZ_MAIL_PORT_BASE"))
        qputenv("FPRZ_MAIL_PORT_BASE", QByteArray::number(FPRZ_TEST_MAIL_PORT_BASE));
#endif
    // Listing the tests happens before any fixture (X server, cluster) is up.
    if (listing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", FPRZ_TEST_QPA);

    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    // What the windows keep per user (folders, sizes) goes to a folder of
    // the run's own, never into the settings of whoever runs the tests.
    QTemporaryDir userSettings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
    return RUN_ALL_TESTS();
}
