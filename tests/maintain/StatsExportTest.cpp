// The files of the statistics export: a file another office holds open,
// and the CSV as the office's import reads it back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include "maintain/ExcelExport.h"
#include "maintain/InvoiceStatsLogic.h"
#include "maintain/StatsWorkbook.h"
#include "platform/desktop/DialogService.h"
#include "platform/office/OfficeProcess.h"

namespace {

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QVector<QStringList> kRows = {
    {"用户", "发票代码", "发票号码", "销方税号", "金额"},
    {"admin", "044001900111", "00012345", "0913201001234567", "12.50"},
    {"=cmd", "3200191130", "00000001", "91320100MA1X", "7"},
};
const QVector<int> kNumbers = {4};

class StatsExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DialogService::setInstance(&dialogs);
    }
    void TearDown() override { DialogService::setInstance(nullptr); }

    QTemporaryDir dir;
    ScriptedDialogService dialogs;
};

// A file another office holds open is refused before anything is written,
// for CSV and for a workbook, and the box names who holds it where; the
// stale lock of a killed export of ours is removed and the export goes on
// and says where it wrote.
TEST_F(StatsExport, RefusesAFileHeldElsewhereAndSaysWhereItWrote)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    ended.close();
    for (int i = 0; i < 100 && !ProcessIsGone(gone); ++i)
        QThread::msleep(20);  // reaped a moment after it finished
    ASSERT_TRUE(ProcessIsGone(gone));
    const QString me = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
    const QString stale = QStringLiteral(",%1,%2,17.12.2026 08:00,file:///tmp/fprz-office-%3-XyZabc/user;")
                              .arg(me, QSysInfo::machineHostName())
                              .arg(gone);
    const struct {
        const char* name;
        QString lock;
        bool held;
    } cases[] = {
        {"月报.csv", "张三,zhangsan,finance-pc,17.12.2026 08:00,file:///home/zhangsan/.config/office;", true},
        {"月报.xls", "张三,zhangsan,finance-pc,17.12.2026 08:00,file:///home/zhangsan/.config/office;", true},
        {"旧锁.csv", stale, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        const QString lockFile = dir.filePath(QStringLiteral(".~lock.") + QString::fromUtf8(c.name) + u'#');
        WriteFile(path, "their work");
        WriteFile(lockFile, c.lock.toUtf8());
        dialogs.clear();
        ExportStatsTable(nullptr, path, kRows, kNumbers);
        ASSERT_EQ(dialogs.texts().size(), 1);
        const QString box = dialogs.texts()[0];
        if (c.held) {
            for (const char* named : {"张三（zhangsan）", "finance-pc"})
                EXPECT_TRUE(box.contains(QString::fromUtf8(named))) << box.toStdString();
            EXPECT_EQ(dialogs.shown()[0].icon, DialogService::Icon::Critical);
            EXPECT_EQ(Contents(path), QByteArray("their work"));
            EXPECT_TRUE(QFile::exists(lockFile));
        } else {
            EXPECT_EQ(box, QString::fromUtf8(StatsExportedText).arg(path));
            EXPECT_TRUE(Contents(path).contains("00012345"));
            EXPECT_FALSE(QFile::exists(lockFile));
        }
    }
}

// Read back through the office's CSV import (quoted fields as text), the
// codes, numbers and tax ids keep their leading zeros, a text stays a text
// and not a formula, and the amounts are numbers.
TEST_F(StatsExport, CsvReadBackByTheOfficeKeepsCodesAsTexts)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "no office to read the file back";
    const QString csv = dir.filePath(QStringLiteral("删除.csv"));
    QString error;
    ASSERT_TRUE(WriteCsvFile(csv, kRows, kNumbers, &error)) << error.toStdString();

    // Imported as UTF-8 comma-separated text, quoted fields as text; written
    // again with every text cell quoted, so texts and numbers tell apart.
    QProcess office;
    office.start(soffice, {"--headless", "--invisible", "--norestore", "--nolockcheck",
                           "-env:UserInstallation=file://" + dir.filePath("profile"),
                           "--infilter=CSV:44,34,76,1,,0,true", "--convert-to",
                           "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true", "--outdir", dir.filePath("out"), csv});
    ASSERT_TRUE(office.waitForFinished(180000));
    const QString back = QString::fromUtf8(Contents(dir.filePath(QStringLiteral("out/删除.csv"))));
    const QStringList lines = back.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kRows.size()) << back.toStdString() << office.readAllStandardError().toStdString();
    EXPECT_EQ(lines[1].trimmed(), QStringLiteral("\"admin\",\"044001900111\",\"00012345\",\"0913201001234567\",12.5"));
    EXPECT_EQ(lines[2].trimmed(), QStringLiteral("\"'=cmd\",\"3200191130\",\"00000001\",\"91320100MA1X\",7"));
}

}  // namespace
