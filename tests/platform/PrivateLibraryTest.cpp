#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/PrivateLibrary.h"

// The build folder is a place only for a program inside it, and only while
// it exists; the installed folders are looked at by their absolute paths.
TEST(PrivateLibrary, LooksInTheBuildFolderOnlyForAProgramInsideIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* folder : {"build/tools/tour", "build2", "demo", "other/bin"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(folder))));
    ASSERT_TRUE(QFile::link(dir.filePath("build"), dir.filePath("link-to-build")));
    const struct {
        const char* program;
        const char* buildFolder;
        bool buildLooked;
    } cases[] = {
        {"build", "build", true},
        {"build/tools/tour", "build", true},
        {"link-to-build/tools/tour", "build", true},
        {"build2", "build", false},  // a name that only begins like it
        {"demo", "build", false},
        {"demo", "missing-build", false},   // a build folder that is not there holds nothing
        {"missing/bin", "missing", false},  // nor does it hold a program folder that is not there
        {"other/bin", "other/bin/..", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " in " + c.buildFolder);
        const PrivateLibraryPlaces places{"lib",
                                          "x86_64-linux-gnu",
                                          {"/opt/x/lib/fprz", "/usr/lib/fprz"},
                                          dir.filePath(QString::fromLatin1(c.buildFolder))};
        const QString program = dir.filePath(QString::fromLatin1(c.program));
        const QStringList candidates = PrivateLibraryCandidates(program, "libp.so", places);
        EXPECT_EQ(candidates.value(0), program + "/libp.so");
        EXPECT_TRUE(candidates.contains("/opt/x/lib/fprz/libp.so"));
        EXPECT_TRUE(candidates.contains("/usr/lib/fprz/libp.so"));
        EXPECT_EQ(candidates.contains(places.buildFolder + "/libp.so"), c.buildLooked);
    }
}
