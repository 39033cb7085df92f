#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "common/Paths.h"

// The demo the README's first command starts: its program lies in the
// folder that holds its settings and data link, so the executable's folder
// stays its program folder, whatever the user's own folder holds.
TEST(DemoFolder, HoldsTheProgramBesideItsSettingsAndTheManual)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    QProcess make;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FPRZ_BUILD_DIR"), QStringLiteral(FPRZ_BINARY_DIR));
    make.setProcessEnvironment(env);
    make.start(QStringLiteral("bash"), {QStringLiteral(FPRZ_SOURCE_DIR "/tools/demo-folder.sh"), folder});
    ASSERT_TRUE(make.waitForFinished(300000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/fprz")).isExecutable());
    for (const char* file : {"/SysConfig.ini", "/DataConnect.udl", "/manual/index.html"})
        EXPECT_TRUE(QFileInfo(folder + QString::fromLatin1(file)).isFile()) << file;
    const ProgramFolderChoice choice = ChooseProgramFolder(folder, QString(), dir.filePath(QStringLiteral("data")));
    EXPECT_EQ(choice.kind, ProgramFolderKind::Executable);
    EXPECT_EQ(choice.folder, folder);
}
