// The spreadsheet automation object against the real office: what it writes
// is read back from the saved file by a second office.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include "platform/office/Spreadsheet.h"

namespace {

// The template workbook in the build tree. Each SpreadsheetTest writes only a copy of it, so its
// bytes stay fixed and can serve as the reference that an unsaved workbook is compared with.
const QString kTemplate = QStringLiteral(FPRZ_BINARY_DIR "/database/发票数据.xls");

// Returns the SHA-256 of a file's bytes, or an empty array when the file cannot be opened, so two
// unreadable files compare equal. The tests take it before and after an office works on a file to
// show that nothing was written.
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
    // Every directory under /proc is tried as a process. Entries without a readable stat file are
    // skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp ...
        const QByteArray line = stat.readAll();
        // The command name in parentheses may itself hold spaces or ')', so the fields are taken
        // after the last ')'; the +2 skips ") ". For example, "1234 (sh) S 1 1234 ..." becomes "S
        // 1 1234 ...", where fields[0] is the state "S", fields[1] the parent 1 and fields[2] the
        // group 1234.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Counts a process only when its group matches and its state is not Z, so killed members
        // that are not yet reaped do not keep the count above zero.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            ++live;
    }
    return live;
}

// Polls until the group has no live member, at most timeoutMs; the count left.
int WaitForGroupToEnd(pid_t group, int timeoutMs)
{
    // Counts once before the first sleep, so a group that is already empty returns 0 at once.
    // After that it polls every 100 ms.
    QElapsedTimer clock;
    clock.start();
    int live = LiveMembersOfGroup(group);
    while (live > 0 && clock.elapsed() < timeoutMs) {
        QThread::msleep(100);
        live = LiveMembersOfGroup(group);
    }
    // Returns the number still alive rather than a bool, so a failing EXPECT_EQ(..., 0) shows how
    // many members linger.
    return live;
}

// Gives each test its own temporary folder holding a copy of the template named 账本.xls. The
// office's lock for it is therefore ".~lock.账本.xls#" in the same folder.
class SpreadsheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, so a build without the office or without
        // the template reports that instead of office errors.
        ASSERT_TRUE(SpreadsheetApp::supported()) << "built without the office";
        ASSERT_TRUE(QFile::exists(kTemplate)) << kTemplate.toStdString();
        ASSERT_TRUE(dir.isValid());
        book = dir.filePath(QStringLiteral("账本.xls"));
        // QFile::copy fails when the target exists; the folder is new for each test, so only a
        // missing template makes this fail.
        ASSERT_TRUE(QFile::copy(kTemplate, book));
    }

    QTemporaryDir dir;
    QString book;
};

TEST_F(SpreadsheetTest, WritesTextKeepsUntouchedCellsColoursRowsAndSavesInPlace)
{
    {
        // The first office writes and saves. The second office, further down, opens the saved
        // file, so every expectation there is read from disk.
        auto app = SpreadsheetApp::start();
        SpreadsheetBook& wb = app->open(book);
        EXPECT_EQ(app->workbookCount(), 1);
        EXPECT_EQ(&app->workbook(1), &wb);
        ASSERT_GE(wb.worksheetCount(), 2);
        SpreadsheetSheet& s1 = wb.worksheet(1);
        SpreadsheetSheet& s2 = wb.worksheet(2);
        const QString heading = s1.cellText(1, 2);
        ASSERT_FALSE(heading.isEmpty());

        // With the default options writes may be held back; flush sends this one on its own before
        // the next group of writes is made around it.
        s1.setCellText(3, 2, QStringLiteral("留着"));
        s1.flush();
        // A second block around the cell written before: that cell stays.
        s1.setCellText(2, 1, QStringLiteral("0012"));
        s1.setCellText(4, 3, QStringLiteral("3200123456"));
        // A leading '=' must be kept as text: the check further down expects "=1+1" back, not a
        // computed 2.
        s1.setCellText(2, 3, QStringLiteral("=1+1"));
        s1.setCellText(4, 1, QStringLiteral("temporary"));
        // Overwriting a value with an empty text must leave the cell empty after the save (checked
        // as cellText(4, 1) == QString()).
        s1.setCellText(4, 1, QStringLiteral(""));
        // Row 4 is coloured 255 as a whole. The check at column 60, far past any written cell,
        // shows that the colour goes to the row and not just to its filled cells.
        s1.setRowFontColor(4, 255);
        // Row 10001 on the second sheet is far from every other write, so the value has to land at
        // that exact place on the right sheet.
        s2.setCellText(10001, 13, QStringLiteral("last"));
        // The modified flag is set by the writes and cleared by the save.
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
    // Cell (3, 1) lies between written cells but was never written, so a block write must not fill
    // the gaps with empty text or anything else.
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
    // With bufferCellWrites off, each setCellText goes to the office at once, which the
    // hasPendingWrites check further down relies on.
    SpreadsheetOptions options = SpreadsheetApp::defaultOptions();
    options.bufferCellWrites = false;
    auto app = SpreadsheetApp::start(options);

    // A lock of another user: the office would open the file read-only.
    const QString locked = dir.filePath(QStringLiteral("locked.xls"));
    ASSERT_TRUE(QFile::copy(kTemplate, locked));
    {
        QFile lock(dir.filePath(QStringLiteral(".~lock.locked.xls#")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // A lock file with comma-separated fields whose user and machine are not this one's, so
        // the office would treat the file as held by someone else.
        lock.write("Someone Else,someone,otherhost,16.12.2026 08:00,file:///home/someone/.config/office;");
    }
    // A try/catch instead of EXPECT_THROW so that the error text can be checked; if open returns,
    // ADD_FAILURE records it.
    try {
        app->open(locked);
        ADD_FAILURE() << "a locked workbook opened";
    } catch (const SpreadsheetError& e) {
        // Told in plain Chinese, the office's own text after it.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("数据库或文件被其他程序锁定（")))
            << e.message().toStdString();
    }
    EXPECT_THROW(app->open(dir.filePath(QStringLiteral("missing.xls"))), SpreadsheetError);
    const QString text = dir.filePath(QStringLiteral("note.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook\n");
    }
    // A plain text file must be refused rather than imported as a one-column sheet.
    EXPECT_THROW(app->open(text), SpreadsheetError);
    // None of the three refused opens may leave a workbook counted in the application.
    EXPECT_EQ(app->workbookCount(), 0);

    // Taken before any edit, so the end of the test can show that unsaved changes never reached
    // the file.
    const QByteArray before = digest(book);
    SpreadsheetBook& wb = app->open(book);
    // Worksheets and workbooks are numbered from 1. Here 0, count + 1 and a second workbook while
    // only one is open are all out of range.
    EXPECT_THROW(wb.worksheet(0), SpreadsheetError);
    EXPECT_THROW(wb.worksheet(wb.worksheetCount() + 1), SpreadsheetError);
    EXPECT_THROW(app->workbook(2), SpreadsheetError);

    // Written one call per cell: the cell shows it at once.
    SpreadsheetSheet& s1 = wb.worksheet(1);
    s1.setCellText(2, 2, QStringLiteral("007"));
    s1.setRowFontColor(2, 255);
    // Without buffering nothing is pending right after the calls, and the office already shows the
    // text and the row colour. Column 9 of row 2 was never written.
    EXPECT_FALSE(s1.hasPendingWrites());
    EXPECT_EQ(s1.cellText(2, 2), QStringLiteral("007"));
    EXPECT_EQ(s1.cellFontColor(2, 9), 255);

    // With alerts on, quit refuses to drop unsaved changes: it throws and the office keeps
    // running. After setDisplayAlerts(false), quit discards them, so the file keeps the digest it
    // had before.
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
    // A negative pid sends the signal to the whole process group whose id is pid, which is the
    // office's own group, so everything it started is killed.
    ASSERT_EQ(::kill(pid_t(-pid), SIGKILL), 0);
    // After the kill, save has to fail with an error rather than hang. quit must still end
    // cleanly, and the file keeps the template's bytes because the "x" was never saved.
    EXPECT_THROW(wb.save(), SpreadsheetError);
    app->setDisplayAlerts(false);
    app->quit();
    EXPECT_FALSE(app->isRunning());
    EXPECT_EQ(digest(book), digest(kTemplate));
}

TEST(PlainDecimalNumber, TakesOnlyTextsThatShowTheirNumberExactly)
{
    // The cases pin the rule down. Accepted are digits with an optional '-' and an optional
    // fraction that has digits on both sides. Rejected are leading zeros, exponents, separators,
    // spaces, '+', formulas, empty text and full-width digits. A 15-digit integer is accepted, but
    // 16 significant digits are not, in "1234567890123456" and in "1.234567890123456" alike.
    const struct {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"100", 100},
        {"17.00", 17},
        {"-3.5", -3.5},
        {"0.13", 0.13},
        {"0", 0},
        {"123456789012345", 123456789012345.0},
        {"0.000000000000001", 1e-15},
        {"007", {}},
        {"00012345", {}},
        {"1e5", {}},
        {"1,000", {}},
        {" 12", {}},
        {"12 ", {}},
        {"+5", {}},
        {"=1+1", {}},
        {"", {}},
        {".5", {}},
        {"5.", {}},
        {"1234567890123456", {}},
        {"1.234567890123456", {}},
        {"１２", {}},
        {"12-", {}},
    };
    // Comparing optionals checks both presence and value, so a number returned for a rejected text
    // fails, and so does a missing number for an accepted one.
    for (const auto& c : cases)
        EXPECT_EQ(PlainDecimalNumber(QString::fromUtf8(c.text)), c.number) << c.text;
}

// A new workbook in each format, written with numbers and text, read back
// by a second office from the saved file.
TEST_F(SpreadsheetTest, CreatesWorkbooksInTheFormatTheirNameGives)
{
    // For each file name: the bytes the saved file must begin with, and a text it must contain
    // somewhere. An empty inside skips the second check.
    const struct {
        const char* name;
        QByteArray magic;
        QByteArray inside;
    } cases[] = {
        {"统计.xls", QByteArray::fromHex("d0cf11e0a1b11ae1"), {}},
        {"统计.xlsx", "PK", "[Content_Types].xml"},
        {"统计.ods", "PK", "application/vnd.oasis.opendocument.spreadsheet"},
    };
    auto writer = SpreadsheetApp::start();
    // An extension that names no workbook format is refused, and no workbook is added.
    EXPECT_THROW(writer->create(dir.filePath(QStringLiteral("统计.txt"))), SpreadsheetError);
    EXPECT_EQ(writer->workbookCount(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        SpreadsheetBook& wb = writer->create(path);
        // A new workbook is appended, so it is the one at the last index.
        EXPECT_EQ(&writer->workbook(writer->workbookCount()), &wb);
        // create does not write the file; only save at the end of the loop does.
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_EQ(wb.worksheetCount(), 1);
        wb.worksheet(1).setCellText(1, 1, QStringLiteral("月份"));
        wb.worksheet(1).setCellNumber(2, 3, 1234.5);
        wb.worksheet(1).setCellNumber(3, 3, -0.25);
        wb.save();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith(c.magic));
        EXPECT_TRUE(c.inside.isEmpty() || bytes.contains(c.inside));
    }
    writer->quit();

    // A second office, started after the first has quit, reads the three files, so the values come
    // from the saved bytes.
    auto reader = SpreadsheetApp::start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpreadsheetBook& wb = reader->open(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_EQ(wb.worksheetCount(), 1);
        SpreadsheetSheet& s = wb.worksheet(1);
        EXPECT_EQ(s.cellText(1, 1), QStringLiteral("月份"));
        // cellNumber is empty for a text cell and for a cell that was never written.
        EXPECT_EQ(s.cellNumber(1, 1), std::nullopt);
        EXPECT_EQ(s.cellNumber(2, 3), 1234.5);
        EXPECT_EQ(s.cellNumber(3, 3), -0.25);
        EXPECT_EQ(s.cellNumber(4, 3), std::nullopt);
    }
    reader->quit();
}

// A text written as a value becomes a number only when it is a plain
// number and the cell is not formatted as text; buffered and cell by cell.
TEST_F(SpreadsheetTest, ValuesBecomeNumbersOnlyInCellsNotFormattedAsText)
{
    // Created again in each pass. Nothing is saved (quit runs with alerts off), so the path does
    // not exist when the next pass creates it.
    const QString general = dir.filePath(QStringLiteral("general.ods"));
    for (const bool buffered : {true, false}) {
        SCOPED_TRACE(buffered ? "buffered" : "cell by cell");
        SpreadsheetOptions options = SpreadsheetApp::defaultOptions();
        options.bufferCellWrites = buffered;
        auto app = SpreadsheetApp::start(options);
        // The new workbook's cells have the general format, while the template's first row is
        // formatted as text. The same four values are written to both.
        SpreadsheetBook& created = app->create(general);
        // The template's heading cells are formatted as text.
        SpreadsheetBook& formatted = app->open(book);
        SpreadsheetSheet& c = created.worksheet(1);
        SpreadsheetSheet& t = formatted.worksheet(1);
        const QString values[] = {QStringLiteral("117.5"), QStringLiteral("0012"), QStringLiteral("=1+1"),
                                  QStringLiteral("-3")};
        for (int i = 0; i < 4; ++i) {
            // In the new workbook "117.5" and "-3" become numbers. "0012" stays text because
            // PlainDecimalNumber refuses leading zeros, and "=1+1" stays text instead of turning
            // into a formula.
            c.setCellValue(1, i + 1, values[i]);
            t.setCellValue(1, i + 1, values[i]);
        }
        // Row 2 of the template has the general format, so the same text becomes the number 117.5
        // there, unlike in its first row.
        t.setCellValue(2, 1, values[0]);  // a data cell of general format
        EXPECT_EQ(c.cellNumber(1, 1), 117.5);
        EXPECT_EQ(c.cellNumber(1, 2), std::nullopt);
        EXPECT_EQ(c.cellText(1, 2), QStringLiteral("0012"));
        EXPECT_EQ(c.cellText(1, 3), QStringLiteral("=1+1"));
        EXPECT_EQ(c.cellNumber(1, 4), -3);
        for (int column = 1; column <= 4; ++column) {
            EXPECT_EQ(t.cellNumber(1, column), std::nullopt) << column;
            EXPECT_EQ(t.cellText(1, column), values[column - 1]) << column;
        }
        EXPECT_EQ(t.cellNumber(2, 1), 117.5);
        // Alerts off so quit drops the unsaved edits, and the next pass opens the fixture's copy
        // unchanged.
        app->setDisplayAlerts(false);
        app->quit();
    }
}

// Run by the tests below as a program of its own: starts an office (that
// opens the workbook FPRZ_OFFICE_OPEN_FILE when set), writes the office's
// process id to the file named in FPRZ_OFFICE_PID_FILE and waits to be
// ended.
TEST(SpreadsheetWithItsProgram, DISABLED_StartsAnOfficeAndWaits)
{
    const QString pidFile = qEnvironmentVariable("FPRZ_OFFICE_PID_FILE");
    // The variable is set only by the parent test. When gtest runs this helper directly, it is
    // skipped.
    if (pidFile.isEmpty())
        GTEST_SKIP() << "run by SpreadsheetWithItsProgram.TheOfficeEndsWhenItsProgramIsKilled";
    auto app = SpreadsheetApp::start();
    if (qEnvironmentVariableIsSet("FPRZ_OFFICE_OPEN_FILE"))
        app->open(qEnvironmentVariable("FPRZ_OFFICE_OPEN_FILE"));
    // QSaveFile writes to a temporary file and renames it on commit, so the parent, which polls
    // for the file to exist, never reads a partial pid.
    QSaveFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(app->processId()));
    ASSERT_TRUE(f.commit());
    // Sleeps until a signal arrives; the parent ends this program with SIGKILL or SIGTERM.
    for (;;)
        ::pause();
}

// A program that is killed or terminated while its office runs takes the
// office with it.
TEST(SpreadsheetWithItsProgram, TheOfficeEndsWhenItsProgramIsKilled)
{
    // SIGKILL cannot be caught, so in that pass the office has to end without any cleanup by its
    // program. SIGTERM checks the path the program can handle.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString pidFile = dir.filePath(QStringLiteral("office.pid"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FPRZ_OFFICE_PID_FILE"), pidFile);
        program.setProcessEnvironment(env);
        // The child's stderr shows in this test's output for diagnosis, and its stdout is dropped.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        // Runs this same test binary again, with the filter selecting only the disabled helper
        // test.
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=SpreadsheetWithItsProgram.DISABLED_StartsAnOfficeAndWaits")});
        ASSERT_TRUE(program.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // Stops waiting when the pid file appears, when the program ends early, or after 90 s,
        // whichever comes first.
        while (!QFile::exists(pidFile) && program.state() == QProcess::Running && clock.elapsed() < 90000)
            QThread::msleep(100);
        QFile f(pidFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the program did not start its office";
        const pid_t office = pid_t(f.readAll().toLongLong());
        ASSERT_GT(office, 0);
        // The office's pid doubles as its group id because it leads a group of its own, so the
        // group has a live member before the kill.
        ASSERT_GT(LiveMembersOfGroup(office), 0);

        ::kill(pid_t(program.processId()), signal);
        program.waitForFinished();
        // Within 20 s of its program's death the whole office group must be gone, without the
        // test's help. The kill that follows runs only after this count.
        EXPECT_EQ(WaitForGroupToEnd(office, 20000), 0);
        ::kill(-office, SIGKILL);  // whatever is left, for the next tests
    }
}

// The lock that an office of a killed program leaves names this user and
// machine and a program that is gone: stale, so it is removed and the file
// is free. The same lock of another user or machine names its holder.
TEST_F(SpreadsheetTest, ALockLeftByAKilledProgramIsStaleOnlyOnItsOwnUserAndMachine)
{
    const QString pidFile = dir.filePath(QStringLiteral("office.pid"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FPRZ_OFFICE_PID_FILE"), pidFile);
    // The helper opens the fixture's workbook, so its office writes a lock that the SIGKILL below
    // leaves behind.
    env.insert(QStringLiteral("FPRZ_OFFICE_OPEN_FILE"), book);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=SpreadsheetWithItsProgram.DISABLED_StartsAnOfficeAndWaits")});
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(pidFile) && program.state() == QProcess::Running && clock.elapsed() < 90000)
        QThread::msleep(100);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the program did not open the workbook";
    const pid_t office = pid_t(f.readAll().toLongLong());
    ASSERT_GT(office, 0);
    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    EXPECT_EQ(WaitForGroupToEnd(office, 20000), 0);
    ::kill(-office, SIGKILL);

    const QString lockFile = dir.filePath(QStringLiteral(".~lock.账本.xls#"));
    QFile lock(lockFile);
    // The office died by SIGKILL and could not remove its lock, so the lock must still be there.
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly)) << "the killed office left no lock";
    const QByteArray left = lock.readAll();
    lock.close();
    const QList<QByteArray> fields = left.split(',');
    // The lock's comma-separated fields are indexed directly below: 1 is the user and 2 is the
    // machine.
    ASSERT_GE(fields.size(), 5) << left.toStdString();
    // Only the lock as left (this user, this machine, a program that is gone) counts as stale.
    // Changing either the user or the machine makes it a live holder. The stale case is last
    // because it removes the lock.
    const struct {
        const char* what;
        QByteArray user, host;
        bool stale;
    } cases[] = {
        {"another user", "someone", fields[2], false},
        {"another machine", fields[1], "otherhost", false},
        {"as left", fields[1], fields[2], true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the original fields and rewrites the lock, so one case's changes
        // do not carry into the next.
        QList<QByteArray> changed = fields;
        changed[1] = c.user;
        changed[2] = c.host;
        {
            QFile f(lockFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(changed.join(','));
        }
        // For a holder it returns the user and machine and keeps the lock. For a stale lock it
        // returns nullopt and deletes the lock file, as the next line checks.
        const std::optional<SpreadsheetLock> holder = SpreadsheetApp::lockHolder(book);
        EXPECT_EQ(holder.has_value(), !c.stale);
        EXPECT_EQ(QFile::exists(lockFile), !c.stale);
        if (holder) {
            EXPECT_EQ(holder->user, QString::fromUtf8(c.user));
            EXPECT_EQ(holder->host, QString::fromUtf8(c.host));
        }
    }
}

// A lock of an office that still runs, this program's own included, holds
// the file; a file without a lock is free.
TEST_F(SpreadsheetTest, ALiveOfficesLockHoldsTheFile)
{
    // A file without a lock has no holder.
    EXPECT_EQ(SpreadsheetApp::lockHolder(book), std::nullopt);
    auto app = SpreadsheetApp::start();
    app->open(book);
    // A lock of an office that still runs is never stale, even when that office belongs to this
    // program.
    const std::optional<SpreadsheetLock> holder = SpreadsheetApp::lockHolder(book);
    ASSERT_TRUE(holder.has_value());
    EXPECT_FALSE(holder->user.isEmpty());
    EXPECT_FALSE(holder->host.isEmpty());
    app->quit();
    // quit closes the workbook, and the office removes its lock, so the file is free again.
    EXPECT_EQ(SpreadsheetApp::lockHolder(book), std::nullopt);
}

// The program starts without the office's libraries: only the plugin it
// loads for an export needs them.
TEST(SpreadsheetPlugin, TheProgramNeedsNoneOfTheOfficesLibraries)
{
    QProcess readelf;
    // readelf -d prints the dynamic section. Its NEEDED lines list the libraries the loader must
    // find before the program starts.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(FPRZ_BINARY_DIR "/fprz")});
    ASSERT_TRUE(readelf.waitForFinished());
    ASSERT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    const QList<QByteArray> lines = readelf.readAllStandardOutput().split('\n');
    int needed = 0;
    for (const QByteArray& line : lines) {
        if (!line.contains("(NEEDED)"))
            continue;
        ++needed;
        // No library the program needs at start may name uno or the office plugin.
        EXPECT_FALSE(line.contains("uno") || line.contains("fprz_office")) << line.toStdString();
    }
    // At least one NEEDED line shows that the output was really parsed, so the loop above did not
    // pass on empty output.
    EXPECT_GT(needed, 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(FPRZ_BINARY_DIR "/libfprz_office.so")));
}

// Offices that are not there, end at once, or never answer: start gives up,
// within its bound, and leaves no process behind.
TEST(SpreadsheetStart, GivesUpOnOfficesThatCannotServe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // Writes an executable shell script (owner-only permissions) into the temporary folder and
    // returns its path.
    auto script = [&](const QString& name, const QString& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Three ways to fail: a program that does not exist, one that exits with code 3, and one that
    // writes its own pid ($$), starts a child and waits forever without answering.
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
        // A default-constructed options object with only the program and a 1500 ms start bound
        // set.
        SpreadsheetOptions options;
        options.officeProgram = c.program;
        options.startTimeoutMs = 1500;
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(SpreadsheetApp::start(options), SpreadsheetError);
        // 20 s is a wide margin over the 1500 ms bound. Any start that waited far longer than its
        // bound fails here.
        EXPECT_LT(clock.elapsed(), 20000);
    }
    // The mute office and its child are gone.
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The mute shell's pid is used as its group id, as the office is started leading a group of
    // its own. No live member means that both the shell and its sleep ended.
    const pid_t pid = pid_t(f.readAll().trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(LiveMembersOfGroup(pid), 0);
}

}  // namespace
