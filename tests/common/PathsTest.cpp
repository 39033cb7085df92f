/*
 * Tests the path helpers. AddPathDelim appends the platform separator once. ChooseProgramFolder
 * prefers FPRZ_HOME, then an executable folder that holds SysConfig.ini or DataConnect.udl as
 * files, then "fprz" under the data home. The shared data search finds a file beside the
 * executable before one under ../share/fprz. The last test covers XdgDataHome ignoring relative
 * values and FixProgramFolderEnvironment making a relative FPRZ_HOME absolute, and it restores the
 * environment and current folder afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/Paths.h"

TEST(AddPathDelim, AppendsTheSeparatorOnce)
{
    // Taking the separator from QDir keeps the expectations right on each platform.
    const QString sep = QDir::separator();
    const QPair<QString, QString> cases[] = {
        {"", sep},
        {"/opt/fprz", "/opt/fprz" + sep},
        {"/opt/fprz" + sep, "/opt/fprz" + sep},
        {"/opt/发票", "/opt/发票" + sep},  // last character, not last byte
        {sep, sep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, AddPathDelim(c.first)) << c.first.toStdString();
}

namespace {
void touch(const QString& path)
{
    // Parent folders are made first so a nested path can be touched; the empty file is created
    // when f closes.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}  // namespace

// FPRZ_HOME first; then the executable's folder when it is a program folder
// (either file makes it one); else the user's folder under the data home.
TEST(ProgramFolder, ChoosesByTheEnvironmentTheExecutablesFolderAndTheUsersDataHome)
{
    struct Case {
        const char* name;
        bool ini, udl;
        QString home;
        ProgramFolderKind kind;
    };
    const Case cases[] = {
        {"bare executable folder", false, false, "", ProgramFolderKind::User},
        {"settings beside it", true, false, "", ProgramFolderKind::Executable},
        {"data link beside it", false, true, "", ProgramFolderKind::Executable},
        {"FPRZ_HOME over a program folder", true, true, "home", ProgramFolderKind::Environment},
        {"FPRZ_HOME over the user's folder", false, false, "home", ProgramFolderKind::Environment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString exe = tmp.filePath("bin"), data = tmp.filePath("data");
        QDir().mkpath(exe);
        if (c.ini)
            touch(exe + "/SysConfig.ini");
        if (c.udl)
            touch(exe + "/DataConnect.udl");
        // An empty name in the case means FPRZ_HOME is not given, passed on as a null string.
        const QString home = c.home.isEmpty() ? QString() : tmp.filePath(c.home);
        const ProgramFolderChoice choice = ChooseProgramFolder(exe, home, data);
        EXPECT_EQ(choice.kind, c.kind);
        // The expected folder follows the case's kind: the given home, the executable's folder, or
        // "fprz" under the data folder.
        const QString expected = c.kind == ProgramFolderKind::Environment  ? home
                                 : c.kind == ProgramFolderKind::Executable ? exe
                                                                           : data + "/fprz";
        EXPECT_EQ(choice.folder, expected);
    }
    // A folder named SysConfig.ini makes no program folder.
    QTemporaryDir tmp;
    // A folder with the settings file's name must not count, so the choice falls back to the
    // user's folder.
    QDir().mkpath(tmp.filePath("bin/SysConfig.ini"));
    EXPECT_EQ(ChooseProgramFolder(tmp.filePath("bin"), "", tmp.filePath("d")).kind, ProgramFolderKind::User);
}

// A build folder's own copy wins, then ../share/fprz beside the executable.
TEST(SharedData, FoundBesideTheExecutableThenInShareFprzBesideIt)
{
    QTemporaryDir tmp;
    const QString exe = tmp.filePath("usr/bin");
    QDir().mkpath(exe);
    SetSharedDataFolders(DefaultSharedDataFolders(exe));
    const QString name = "manual/never-installed-anywhere.html";
    // A name found in no folder gives an empty string.
    EXPECT_EQ(FindSharedDataFile(name), "");
    touch(tmp.filePath("usr/share/fprz/") + name);
    // Canonical paths are compared because the share folder is reached through ".." from the
    // executable's folder.
    EXPECT_EQ(QFileInfo(FindSharedDataFile(name)).canonicalFilePath(),
              QFileInfo(tmp.filePath("usr/share/fprz/") + name).canonicalFilePath());
    touch(exe + "/" + name);
    // Once a copy exists beside the executable, it wins over the one under share.
    EXPECT_EQ(FindSharedDataFile(name), exe + "/" + name);
    // The last default folder is the system-wide one, whatever the executable's folder.
    EXPECT_EQ(DefaultSharedDataFolders(exe).last(), "/usr/share/fprz");
    // The search list is cleared so later tests do not search this temporary tree.
    SetSharedDataFolders({});
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules
// say; a relative FPRZ_HOME is the current folder's at start, and stays
// that when the program changes its current folder later (the start of the
// certification program does).
TEST(ProgramFolder, RelativeFoldersFromTheEnvironment)
{
    // The destructor restores the current folder and the three variables even when an ASSERT ends
    // the test early.
    struct Restore {
        QString cwd = QDir::currentPath();
        QByteArray fprzHome = qgetenv("FPRZ_HOME"), dataHome = qgetenv("XDG_DATA_HOME"), home = qgetenv("HOME");
        static void put(const char* name, const QByteArray& value)
        {
            // A null value means the variable was unset, so it is unset again instead of being set
            // to empty.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        ~Restore()
        {
            QDir::setCurrent(cwd);
            put("FPRZ_HOME", fprzHome);
            put("XDG_DATA_HOME", dataHome);
            put("HOME", home);
        }
    } restore;
    QTemporaryDir tmp;
    const QString start = tmp.filePath("start"), later = tmp.filePath("later"), user = tmp.filePath("user");
    for (const QString& folder : {start, later, user})
        QDir().mkpath(folder);
    ASSERT_TRUE(QDir::setCurrent(start));
    // HOME points into the temporary folder, so QDir::homePath and the default data home land
    // there.
    qputenv("HOME", QFile::encodeName(user));

    qunsetenv("FPRZ_HOME");
    const struct {
        const char* xdgDataHome;
        QString expected;
    } dataHomes[] = {
        {"rel/data", user + "/.local/share"},
        {"./data", user + "/.local/share"},
        {"", user + "/.local/share"},
    };
    // ProgramFolder is checked against the data home only when the test executable's folder is not
    // itself a program folder, since that choice would win.
    const bool executableIsProgramFolder = ChosenProgramFolder().kind == ProgramFolderKind::Executable;
    for (const auto& c : dataHomes) {
        qputenv("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(XdgDataHome(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()), c.expected) << c.xdgDataHome;
        if (!executableIsProgramFolder) {
            EXPECT_EQ(ProgramFolder(), c.expected + "/fprz") << c.xdgDataHome;
        }
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath("abs")));
    EXPECT_EQ(XdgDataHome(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()), tmp.filePath("abs"));

    qputenv("FPRZ_HOME", "rel/home");
    // With the current folder at start, the relative FPRZ_HOME is made absolute and written back;
    // the move to later on the next line must not change it.
    FixProgramFolderEnvironment();
    ASSERT_TRUE(QDir::setCurrent(later));
    EXPECT_EQ(ProgramFolder(), start + "/rel/home");
    EXPECT_EQ(qEnvironmentVariable("FPRZ_HOME"), start + "/rel/home") << "programs started later inherit it";
    // A second call finds FPRZ_HOME already absolute and leaves it as it is.
    FixProgramFolderEnvironment();  // an absolute one stays as it is
    EXPECT_EQ(ProgramFolder(), start + "/rel/home");
}
