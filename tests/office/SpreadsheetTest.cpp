// The spreadsheet automation object against the real office: what it writes
// is read back from the saved file by a second office.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

#include "platform/office/Spreadsheet.h"

namespace {

const QString kTemplate = QStringLiteral(FPRZ_BINARY_DIR "/database/发票数据.xls");

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Processes of a group that still run (killed ones may linger as zombies
// until the system reaps them).
int LiveMembersOfGroup(pid_t group)
{
    int live = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp ...
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            ++live;
    }
    return live;
}

class SpreadsheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SpreadsheetApp::supported()) << "built without the office";
        ASSERT_TRUE(QFile::exists(kTemplate)) << kTemplate.toStdString();
        ASSERT_TRUE(dir.isValid());
        book = dir.filePath(QStringLiteral("账本.xls"));
        ASSERT_TRUE(QFile::copy(kTemplate, book));
    }

    QTemporaryDir dir;
    QString book;
};

TEST_F(SpreadsheetTest, WritesTextKeepsUntouchedCellsColoursRowsAndSavesInPlace)
{
    {
        auto app = SpreadsheetApp::start();
        SpreadsheetBook& wb = app->open(book);
        EXPECT_EQ(app->workbookCount(), 1);
        EXPECT_EQ(&app->workbook(1), &wb);
        ASSERT_GE(wb.worksheetCount(), 2);
        SpreadsheetSheet& s1 = wb.worksheet(1);
        SpreadsheetSheet& s2 = wb.worksheet(2);
        const QString heading = s1.cellText(1, 2);
        ASSERT_FALSE(heading.isEmpty());

        s1.setCellText(3, 2, QStringLiteral("留着"));
        s1.flush();
        // A second block around the cell written before: that cell stays.
        s1.setCellText(2, 1, QStringLiteral("0012"));
        s1.setCellText(4, 3, QStringLiteral("3200123456"));
        s1.setCellText(2, 3, QStringLiteral("=1+1"));
        s1.setCellText(4, 1, QStringLiteral("temporary"));
        s1.setCellText(4, 1, QStringLiteral(""));
        s1.setRowFontColor(4, 255);
        s2.setCellText(10001, 13, QStringLiteral("last"));
        EXPECT_TRUE(wb.isModified());
        wb.save();
        EXPECT_FALSE(wb.isModified());
        app->quit();
        EXPECT_FALSE(app->isRunning());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral(".~lock.账本.xls#")))) << "workbook left open";

    auto app = SpreadsheetApp::start();
    SpreadsheetBook& wb = app->open(book);
    SpreadsheetSheet& s1 = wb.worksheet(1);
    EXPECT_EQ(s1.cellText(2, 1), QStringLiteral("0012"));
    EXPECT_EQ(s1.cellText(3, 2), QStringLiteral("留着"));
    EXPECT_EQ(s1.cellText(4, 3), QStringLiteral("3200123456"));
    EXPECT_EQ(s1.cellText(2, 3), QStringLiteral("=1+1"));
    EXPECT_EQ(s1.cellText(4, 1), QString());
    EXPECT_EQ(s1.cellText(3, 1), QString());
    EXPECT_FALSE(s1.cellText(1, 2).isEmpty());
    EXPECT_EQ(wb.worksheet(2).cellText(10001, 13), QStringLiteral("last"));
    // The whole row is red, an empty cell far right included; the others are not.
    EXPECT_EQ(s1.cellFontColor(4, 3), 255);
    EXPECT_EQ(s1.cellFontColor(4, 60), 255);
    EXPECT_NE(s1.cellFontColor(3, 2), 255);
    EXPECT_NE(s1.cellFontColor(2, 1), 255);
    app->quit();
}

TEST_F(SpreadsheetTest, RefusesLockedMissingAndNonWorkbookFilesAndKeepsUnsavedChangesUntilAlertsAreOff)
{
    SpreadsheetOptions options = SpreadsheetApp::defaultOptions();
    options.bufferCellWrites = false;
    auto app = SpreadsheetApp::start(options);

    // A lock of another user: the office would open the file read-only.
    const QString locked = dir.filePath(QStringLiteral("locked.xls"));
    ASSERT_TRUE(QFile::copy(kTemplate, locked));
    {
        QFile lock(dir.filePath(QStringLiteral(".~lock.locked.xls#")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("Someone Else,someone,otherhost,16.12.2026 08:00,file:///home/someone/.config/office;");
    }
    EXPECT_THROW(app->open(locked), SpreadsheetError);
    EXPECT_THROW(app->open(dir.filePath(QStringLiteral("missing.xls"))), SpreadsheetError);
    const QString text = dir.filePath(QStringLiteral("note.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook\n");
    }
    EXPECT_THROW(app->open(text), SpreadsheetError);
    EXPECT_EQ(app->workbookCount(), 0);

    const QByteArray before = digest(book);
    SpreadsheetBook& wb = app->open(book);
    EXPECT_THROW(wb.worksheet(0), SpreadsheetError);
    EXPECT_THROW(wb.worksheet(wb.worksheetCount() + 1), SpreadsheetError);
    EXPECT_THROW(app->workbook(2), SpreadsheetError);

    // Written one call per cell: the cell shows it at once.
    SpreadsheetSheet& s1 = wb.worksheet(1);
    s1.setCellText(2, 2, QStringLiteral("007"));
    s1.setRowFontColor(2, 255);
    EXPECT_FALSE(s1.hasPendingWrites());
    EXPECT_EQ(s1.cellText(2, 2), QStringLiteral("007"));
    EXPECT_EQ(s1.cellFontColor(2, 9), 255);

    EXPECT_THROW(app->quit(), SpreadsheetError);
    EXPECT_TRUE(app->isRunning());
    app->setDisplayAlerts(false);
    app->quit();
    EXPECT_FALSE(app->isRunning());
    EXPECT_EQ(digest(book), before);
}

TEST_F(SpreadsheetTest, AKilledOfficeTurnsCallsIntoErrors)
{
    auto app = SpreadsheetApp::start();
    SpreadsheetBook& wb = app->open(book);
    SpreadsheetSheet& s1 = wb.worksheet(1);
    s1.setCellText(2, 2, QStringLiteral("x"));
    const qint64 pid = app->processId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(-pid), SIGKILL), 0);
    EXPECT_THROW(wb.save(), SpreadsheetError);
    app->setDisplayAlerts(false);
    app->quit();
    EXPECT_FALSE(app->isRunning());
    EXPECT_EQ(digest(book), digest(kTemplate));
}

// Offices that are not there, end at once, or never answer: start gives up,
// within its bound, and leaves no process behind.
TEST(SpreadsheetStart, GivesUpOnOfficesThatCannotServe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    auto script = [&](const QString& name, const QString& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    struct Case {
        const char* what;
        QString program;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("no-such-office"))},
        {"ends at once", script(QStringLiteral("ends"), QStringLiteral("exit 3"))},
        {"never answers",
         script(QStringLiteral("mute"), QStringLiteral("echo $$ > '%1'; sleep 300 & wait").arg(pidFile))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpreadsheetOptions options;
        options.officeProgram = c.program;
        options.startTimeoutMs = 1500;
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(SpreadsheetApp::start(options), SpreadsheetError);
        EXPECT_LT(clock.elapsed(), 20000);
    }
    // The mute office and its child are gone.
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(LiveMembersOfGroup(pid), 0);
}

}  // namespace
