#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
    // The receiving program under the name fprz looks for, with e-invoices of every format to import.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/发票接收.exe")).isExecutable());
    for (const char* file : {"/电子发票/数电发票-1.xml", "/电子发票/数电发票-1.ofd", "/电子发票/电子发票-1.ofd",
                             "/电子发票/电子发票-1.pdf"})
        EXPECT_GT(QFileInfo(folder + QString::fromUtf8(file)).size(), 0) << file;
    QProcess receive;
    receive.setProcessEnvironment(env);
    receive.start(folder + QStringLiteral("/发票接收.exe"),
                  {QStringLiteral("--folder"), folder + QStringLiteral("/电子发票")});
    ASSERT_TRUE(receive.waitForFinished(120000));
    const QString received = QString::fromUtf8(receive.readAllStandardOutput());
    EXPECT_TRUE(received.contains(QStringLiteral("数电发票-1.xml\t")) && received.contains(QStringLiteral("已导入")))
        << received.toStdString();
    EXPECT_TRUE(received.contains(QStringLiteral("\t重复\t"))) << received.toStdString();
    const ProgramFolderChoice choice = ChooseProgramFolder(folder, QString(), dir.filePath(QStringLiteral("data")));
    EXPECT_EQ(choice.kind, ProgramFolderKind::Executable);
    EXPECT_EQ(choice.folder, folder);
}

// The demo folder as the run command leaves it, driven by the tour run from
// inside it (not from the build folder, where the plugins also lie): the
// export finds the office plugin and the statistics window its chart
// plugin beside the program.
TEST(DemoFolder, ExportsAndDrawsTheChartWithThePluginsBesideTheProgram)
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
    for (const char* plugin : {"/libfprz_office.so", "/libfprz_taxchart.so"})
        EXPECT_TRUE(QFileInfo(folder + QString::fromLatin1(plugin)).isFile()) << plugin;

    const QString tour = folder + QStringLiteral("/fprz-tour");
    ASSERT_TRUE(QFile::copy(QStringLiteral(FPRZ_BINARY_DIR "/tools/tour/fprz-tour"), tour));
    ASSERT_TRUE(QFile::setPermissions(tour, QFile::ReadOwner | QFile::ExeOwner));
    const QString pictures = dir.filePath(QStringLiteral("tour"));
    QProcess run;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.start(tour, {folder, pictures});
    ASSERT_TRUE(run.waitForFinished(280000));
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("no chart"))) << errors.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("message: 发票数据导出成功"))) << output.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(pictures).filePath(QStringLiteral("发票数据导出.xls"))).size() > 0);
}
