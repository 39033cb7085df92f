// The export of checked invoices to the workbook, through the maintenance
// window and a real office; the saved workbook is read back by another
// office and compared cell by cell with the database.

#include "browse/BrowseFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include "browse/InvoiceListLogic.h"
#include "browse/InvoiceListModel.h"
#include "common/InvoiceStatus.h"
#include "common/Messages.h"
#include "maintain/ExcelExport.h"
#include "maintain/InvoiceQueryU.h"
#include "platform/office/OfficeProcess.h"
#include "platform/office/Spreadsheet.h"

namespace {

// The template from the build tree; SetUp copies it into each test's database folder, so a test
// can alter or delete its own copy without touching this one.
const QString kBuiltTemplate = QStringLiteral(FPRZ_BINARY_DIR "/database/发票数据.xls");
// Written into template cells so a later read shows whether the export wrote over them or left
// them alone.
const QString kMarker = QStringLiteral("模板");

// Returns an empty array when the file cannot be opened, so two unreadable files give equal
// digests; the tests use it to prove a file's bytes did not change.
QByteArray Digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// An unreadable or absent file reads as an empty array.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from this helper, not from the calling test, which
// then carries on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The names in folder (hidden ones too) that begin with prefix.
QStringList NamesStartingWith(const QString& folder, const QString& prefix)
{
    // QDir::Hidden is needed because the export's work copies start with a dot; the pattern is
    // matched against names only, not paths.
    return QDir(folder).entryList({prefix + QLatin1Char('*')},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Price, sum, rate and tax are the same for every line, so only the name, the model and the count
// tell lines apart; the count is text so that a value such as "007" can test leading zeros.
DemoDb::Line MakeLine(const QString& name, const QString& count)
{
    DemoDb::Line l;
    l.goodsName = name;
    l.model = QStringLiteral("M-") + name;
    l.unit = QStringLiteral("个");
    l.count = count;
    l.price = QStringLiteral("10.5");
    l.sum = QStringLiteral("21");
    l.taxRate = QStringLiteral("0.13");
    l.tax = QStringLiteral("2.73");
    return l;
}

// Invoice columns of worksheet 1 that copy one InvoiceMaster field as text.
const QList<QPair<int, const char*>> kCopiedColumns = {
    {2, "FInvCode"},    {3, "FInvNumber"},   {4, "FCustOrderId"}, {5, "FCustName"}, {6, "FCustTaxID"},
    {7, "FAddressTel"}, {8, "FBankAccount"}, {11, "FDate"},       {14, "FTaxRate"}, {17, "FMainGoodsName"},
    {19, "FRemark"},    {20, "FMaker"},      {21, "FChecker"},    {22, "FGather"},  {24, "FItemsFlag"},
};
// The amounts, which a clerk sums: numbers.
const QList<QPair<int, const char*>> kAmountColumns = {{13, "FNoTaxSum"}, {15, "FTax"}};
// Worksheet 2 from column 3 on; the amounts are numbers.
const struct {
    // Column name of the line tables; Rows lowercases the names, so lookups lowercase this too.
    const char* field;
    // True: the cell is checked with ExpectAmount, so it must read back as a number when the
    // stored text is a plain decimal.
    bool amount;
} kLineColumns[] = {
    {"FNo", false},   {"FGoodsName", false}, {"FModel", false},   {"FUnit", false}, {"FPrice", true},
    {"FCount", true}, {"FSum", true},        {"FTaxRate", false}, {"FTax", true},
};

// An amount cell as it must read back: the number of a plain decimal text,
// any other text as it stands.
void ExpectAmount(SpreadsheetSheet& s, int row, int column, const QString& stored)
{
    // When the text is not a plain decimal, the cell must hold no number and must show the stored
    // text unchanged; the column and text go into the failure message.
    const std::optional<double> number = PlainDecimalNumber(stored);
    EXPECT_EQ(s.cellNumber(row, column), number) << column << " " << stored.toStdString();
    if (!number)
        EXPECT_EQ(s.cellText(row, column), stored) << column;
}

// Notes whether the hourglass shows while the save dialog is open.
class CursorAtSaveDialog : public ScriptedDialogService {
public:
    // One entry per save dialog opened, true if an override cursor was set at that moment.
    QList<bool> busy;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            ExistingFile existing) override
    {
        busy << (QApplication::overrideCursor() != nullptr);
        return ScriptedDialogService::getSaveFileName(parent, caption, dir, filter, existing);
    }
};

// Each test runs once per backend (see INSTANTIATE_TEST_SUITE_P below); every test gets a fresh
// template copy and restores the spreadsheet defaults afterwards.
class ExcelExportTest : public BrowseDb {
protected:
    void SetUp() override
    {
        BrowseDb::SetUp();
        // A skipped or failed base setup leaves no database folder to work in, so nothing more is
        // prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::exists(kBuiltTemplate)) << kBuiltTemplate.toStdString();
        ASSERT_TRUE(QDir().mkpath(db->folder() + QStringLiteral("database")));
        // Proves the export reads its template from the database folder, so the copy made next is
        // the one every test's export uses.
        ASSERT_EQ(ExcelTemplateFileName(), db->folder() + QStringLiteral("database/发票数据.xls"));
        ASSERT_TRUE(QFile::copy(kBuiltTemplate, ExcelTemplateFileName()));
        // Kept so TearDown can undo setDefaultOptions calls made by a test, such as the one
        // without an office.
        saved = SpreadsheetApp::defaultOptions();
    }
    void TearDown() override
    {
        SpreadsheetApp::setDefaultOptions(saved);
        BrowseDb::TearDown();
    }

    // Only the code, number and index id cells are filled; every other cell stays empty, and the
    // checked flag alone decides whether the export takes the row.
    static ListRow Row(const DemoDb::Invoice& inv, bool checked)
    {
        ListRow r;
        r.cells = QStringList(InvoiceListColumnCount, QString());
        r.cells[colInvCode] = inv.invCode;
        r.cells[colInvNumber] = inv.invNumber;
        r.cells[colIndexId] = inv.indexId();
        r.checked = checked;
        return r;
    }

    // Every column of the matching rows, as text.
    QList<QHash<QString, QString>> Rows(const QString& sql, const QString& key)
    {
        // Each row maps lowercased column names to text values, so lookups do not depend on the
        // case in which a backend reports names.
        DbQuery q(&db->conn());
        q.setSql(sql);
        q.bindValue(QStringLiteral(":k"), key);
        q.open();
        QList<QHash<QString, QString>> rows;
        for (; !q.eof(); q.next()) {
            QHash<QString, QString> row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row.insert(q.fieldName(i).toLower(), q.fieldAsString(i));
            rows.append(row);
        }
        return rows;
    }

    // The file chosen in the save dialog, in the database folder, which also holds the work
    // copies.
    QString target() const { return db->folder() + QStringLiteral("导出.xls"); }

    SpreadsheetOptions saved;
};

// Three checked invoices with 2, 0 and 3 lines between unchecked ones,
// exported from the window: rows without gaps, the lines after one another,
// the kind, the total, the red cancelled row, the item list instead of the
// goods lines, leading zeros, and template cells left alone.
TEST_P(ExcelExportTest, WindowExportsCheckedInvoicesAndTheirLines)
{
    // One timestamp for all invoices, so they differ only in the fields changed below.
    const QDateTime when = QDateTime::currentDateTime();
    // a: kind "0", cancelled, amounts 100 and 17, an order id and a line count with leading zeros,
    // two goods lines and no item list.
    const DemoDb::Invoice a = add("3200191130", "00012345", isMatched, when, [](DemoDb::Invoice& i) {
        i.invId = "0";
        i.isCancel = "1";
        i.noTaxSum = 100;
        i.tax = 17;
        i.custOrderId = "000789";
        i.details = {MakeLine("甲", "2"), MakeLine("乙", "007")};
        i.items.clear();
    });
    // b and d stay unchecked and must leave no gap between the exported rows.
    const DemoDb::Invoice b = add("3200191130", "00012346", isMatched, when);
    // c: kind "2" with no lines of either kind.
    const DemoDb::Invoice c = add("3200191130", "00012347", isMatched, when, [](DemoDb::Invoice& i) {
        i.invId = "2";
        i.details.clear();
        i.items.clear();
    });
    // A NULL tax on c, so the export writes no total for it and the marker at row 3, column 16
    // must survive.
    db->exec(QStringLiteral("update InvoiceMaster set FTax = NULL where FIndexId = :k"), {{":k", c.indexId()}});
    const DemoDb::Invoice d = add("3200191130", "00012348", isMatched, when);
    // e has both goods lines and an item list; only the three list items may reach worksheet 2.
    const DemoDb::Invoice e = add("044001900111", "00000001", isMatched, when, [](DemoDb::Invoice& i) {
        i.invId = "1";
        i.isCancel = "0";
        i.details = {MakeLine("明细", "1")};
        i.items = {MakeLine("清单一", "1"), MakeLine("清单二", "2"), MakeLine("清单三", "3")};
    });

    // Template cells where nothing must be written, and where something must.
    auto reader = SpreadsheetApp::start();
    {
        // The template itself is edited, so the export's copy carries the markers into the saved
        // workbook.
        SpreadsheetBook& t = reader->open(ExcelTemplateFileName());
        for (int col : {1, 16})
            t.worksheet(1).setCellText(3, col, kMarker);  // c: kind "2", blank tax
        t.worksheet(1).setCellText(2, 16, kMarker);       // a: overwritten by the total
        // a's two lines and e's three fill rows 2 to 6 of worksheet 2, so row 7 must keep its
        // marker.
        t.worksheet(2).setCellText(7, 1, kMarker);        // after the last line
        t.save();
    }

    TInvoiceQueryfrm w(nullptr);
    w.show();
    // Checked are a, c and e, so the expected workbook rows are 2, 3 and 4 in that order.
    w.listModel()->setRows({Row(a, true), Row(b, false), Row(c, true), Row(d, false), Row(e, true)});
    dialogs.setNextFileName(target());
    auto* panel = w.findChild<QWidget*>(QStringLiteral("jind_pnl"));
    auto* gauge = w.findChild<QProgressBar*>(QStringLiteral("Gauge1"));
    ASSERT_TRUE(panel && gauge);
    // While the export runs the window handles its events: look at the panel then.
    QList<int> seenPositions;
    bool panelSeen = false;
    bool busySeen = false;
    // A zero-interval timer fires whenever the event loop runs during the export, recording
    // whether the panel and busy cursor were shown and each new gauge value.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        panelSeen = panelSeen || panel->isVisible();
        busySeen = busySeen || (panel->isVisible() && QApplication::overrideCursor() != nullptr);
        // Only changes are appended, so the list holds the distinct gauge values in the order they
        // appeared.
        if (seenPositions.isEmpty() || seenPositions.last() != gauge->value())
            seenPositions.append(gauge->value());
    });
    probe.start(0);
    // The click runs the whole export before returning, so the probe fires only inside it.
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btndataOut")), Qt::LeftButton);
    probe.stop();

    ASSERT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(ExportDoneText)});
    // shown()[0] is the save dialog, whose text is the proposed file name.
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(QStringLiteral("发票数据导出_")));
    EXPECT_TRUE(panelSeen);
    EXPECT_TRUE(busySeen);
    // One gauge step per checked invoice, three in all, matching the maximum.
    EXPECT_EQ(seenPositions, (QList<int>{1, 2, 3}));
    EXPECT_EQ(gauge->maximum(), 3);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    SpreadsheetBook& out = reader->open(target());
    SpreadsheetSheet& s1 = out.worksheet(1);
    SpreadsheetSheet& s2 = out.worksheet(2);
    // Export order follows the list order of the checked rows, starting at row 2 below the header.
    const QList<DemoDb::Invoice> exported = {a, c, e};
    for (int n = 0; n < exported.size(); ++n) {
        const int row = n + 2;
        SCOPED_TRACE(QStringLiteral("worksheet 1 row %1").arg(row).toStdString());
        const auto masters =
            Rows(QStringLiteral("select * from InvoiceMaster where FIndexId = :k"), exported[n].indexId());
        ASSERT_EQ(masters.size(), 1);
        const auto& m = masters[0];
        for (const auto& [column, field] : kCopiedColumns) {
            EXPECT_EQ(s1.cellText(row, column), m.value(QString::fromLatin1(field).toLower())) << field;
            // These cells must hold text, not numbers, so leading zeros such as those in the order
            // id survive.
            EXPECT_EQ(s1.cellNumber(row, column), std::nullopt) << field;
        }
        for (const auto& [column, field] : kAmountColumns)
            ExpectAmount(s1, row, column, m.value(QString::fromLatin1(field).toLower()));
        // Column 10 joins the four fmm fields in order.
        EXPECT_EQ(s1.cellText(row, 10), m["fmm1"] + m["fmm2"] + m["fmm3"] + m["fmm4"]);
        // Column 12 holds the first six characters of the stored date.
        EXPECT_EQ(s1.cellText(row, 12), m["fdate"].left(6));
        for (int column : {9, 18, 23, 26})
            EXPECT_EQ(s1.cellText(row, column), QString()) << column;
    }
    EXPECT_EQ(s1.cellText(2, 3), QStringLiteral("00012345"));
    EXPECT_EQ(s1.cellText(2, 4), QStringLiteral("000789"));
    // Kind "0" and kind "1" write their names into column 1, while kind "2" writes nothing there,
    // so c's marker stays.
    EXPECT_EQ(s1.cellText(2, 1), QStringLiteral("专用发票"));
    EXPECT_EQ(s1.cellText(3, 1), kMarker);
    EXPECT_EQ(s1.cellText(4, 1), QStringLiteral("普通发票"));
    EXPECT_EQ(s1.cellNumber(2, 13), 100.0);
    EXPECT_EQ(s1.cellNumber(2, 15), 17.0);
    // The total in column 16 is the sum of the amounts, 100 + 17 = 117, written over the marker.
    EXPECT_EQ(s1.cellNumber(2, 16), 117.0);
    // Column 7 of worksheet 2 is FPrice (column 3 plus its index 4 in kLineColumns); the price of
    // a's first line is 10.5.
    EXPECT_EQ(s2.cellNumber(2, 7), 10.5);
    EXPECT_EQ(s1.cellText(3, 16), kMarker);
    EXPECT_EQ(s1.cellText(2, 25), QStringLiteral("是"));
    EXPECT_EQ(s1.cellText(3, 25), QStringLiteral("否"));
    EXPECT_EQ(s1.cellText(4, 24), QStringLiteral("是"));
    // Cancelled a is red both in column 2 and in column 40, past the data columns, while c in row
    // 3 is not.
    EXPECT_EQ(s1.cellFontColor(2, 2), 255);
    EXPECT_EQ(s1.cellFontColor(2, 40), 255);
    EXPECT_NE(s1.cellFontColor(3, 2), 255);
    // Row 5 stays empty because only three invoices are checked.
    EXPECT_EQ(s1.cellText(5, 2), QString());

    // Lines: a's goods lines at rows 2-3, e's item list at rows 4-6.
    struct Expected {
        const DemoDb::Invoice* inv;
        const char* table;
        int firstRow;
    };
    // a's goods lines start at row 2, and e's item list follows directly at row 4.
    for (const Expected& x : {Expected{&a, "InvoiceDetail", 2}, Expected{&e, "InvoiceList", 4}}) {
        const auto lines =
            Rows(QStringLiteral("select * from %1 where FIndexId = :k order by FNo").arg(QLatin1String(x.table)),
                 x.inv->indexId());
        ASSERT_EQ(lines.size(), x.inv == &a ? 2 : 3);
        const auto master = Rows(QStringLiteral("select * from InvoiceMaster where FIndexId = :k"), x.inv->indexId());
        for (int i = 0; i < lines.size(); ++i) {
            const int row = x.firstRow + i;
            SCOPED_TRACE(QStringLiteral("worksheet 2 row %1").arg(row).toStdString());
            EXPECT_EQ(s2.cellText(row, 1), x.inv->invCode);
            EXPECT_EQ(s2.cellText(row, 2), x.inv->invNumber);
            // The line fields start at column 3 in kLineColumns order; each branch advances the
            // column exactly once.
            int column = 3;
            for (const auto& f : kLineColumns) {
                const QString stored = lines[i].value(QString::fromLatin1(f.field).toLower());
                if (f.amount) {
                    ExpectAmount(s2, row, column++, stored);
                } else {
                    EXPECT_EQ(s2.cellText(row, column), stored) << f.field;
                    EXPECT_EQ(s2.cellNumber(row, column++), std::nullopt) << f.field;
                }
            }
            // Columns 12 and 13 repeat the master's customer tax id and name on each line.
            EXPECT_EQ(s2.cellText(row, 12), master[0]["fcusttaxid"]);
            EXPECT_EQ(s2.cellText(row, 13), master[0]["fcustname"]);
        }
    }
    EXPECT_EQ(s2.cellText(7, 1), kMarker);
    // The reading office is stopped so it does not outlive the test.
    reader->quit();
}

// An existing file is asked about once, by the export's own question; the
// save dialog opens with the normal cursor.
TEST_P(ExcelExportTest, AsksOnceAboutAnExistingFileAndIsBusyOnlyAfterTheDialog)
{
    // isNew still counts as exportable once the row is checked.
    const DemoDb::Invoice a = add("3200191130", "00000001", isNew, QDateTime::currentDateTime());
    {
        QFile f(target());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // Replaces the fixture's dialog service, so the window's save dialog is recorded with the
    // cursor state.
    CursorAtSaveDialog recorder;
    DialogService::setInstance(&recorder);
    TInvoiceQueryfrm w(nullptr);
    w.show();
    w.listModel()->setRows({Row(a, true)});
    recorder.setNextFileName(target());
    // "No" to the export's replace question must keep the existing file.
    recorder.setNextAnswer(DialogService::No);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btndataOut")), Qt::LeftButton);
    // The fixture's service is put back before the checks, so later code never uses the local
    // recorder.
    DialogService::setInstance(&dialogs);

    EXPECT_EQ(recorder.busy, QList<bool>{false});
    ASSERT_EQ(recorder.shown().size(), 2);
    // The save dialog does not ask about replacing, so the export's own question is the only one
    // asked.
    EXPECT_FALSE(recorder.shown()[0].asksBeforeReplacing);
    EXPECT_EQ(recorder.shown()[1].text, QString::fromUtf8(ReplaceQuestionText));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QFile f(target());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

// An invoice deleted by another seat while the export runs takes no row;
// the closing box says how many were left out.
TEST_P(ExcelExportTest, SkipsInvoicesDeletedMeanwhileAndSaysHowMany)
{
    const QDateTime when = QDateTime::currentDateTime();
    const DemoDb::Invoice a = add("3200191130", "00000001", isMatched, when);
    const DemoDb::Invoice b = add("3200191130", "00000002", isMatched, when);
    const DemoDb::Invoice c = add("3200191130", "00000003", isMatched, when);
    // The export is driven directly, without the window, so a custom progress can run code
    // mid-export.
    ListViewData checked;
    checked.rows = {Row(a, true), Row(b, true), Row(c, true)};
    // idle is called while the export runs; on the first call b is deleted from all three tables,
    // and the expected rows show that this comes after a and before b is read.
    struct DeleteAfterFirst : ExportProgress {
        std::function<void()> remove;
        int idles = 0;
        void started(int) override {}
        void advanced(int) override {}
        void idle() override
        {
            if (++idles == 1)
                remove();
        }
        void finished() override {}
    } progress;
    progress.remove = [&] {
        for (const char* table : {"InvoiceMaster", "InvoiceDetail", "InvoiceList"})
            db->exec(QStringLiteral("delete from %1 where FIndexId = :k").arg(QLatin1String(table)),
                     {{":k", b.indexId()}});
    };
    // The invoices are written into a work copy of the template; the saved workbook is then read
    // at target(), so writing through the work copy puts the result at the chosen file.
    WorkCopy copy(target());
    ASSERT_TRUE(CopyExcelTemplate(ExcelTemplateFileName(), target(), copy.fileName()));
    ASSERT_TRUE(
        WriteInvoicesToWorkbook(nullptr, checked, copy.fileName(), progress, SpreadsheetApp::defaultOptions(), &copy));
    // The closing box appends the skipped count, here one, on a new line after the done text.
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(ExportDoneText) + QLatin1Char('\n')
                                           + QString::fromUtf8(ExportSkippedText).arg(1)});

    auto reader = SpreadsheetApp::start();
    SpreadsheetSheet& s1 = reader->open(target()).worksheet(1);
    EXPECT_EQ(s1.cellText(2, 3), a.invNumber);
    EXPECT_EQ(s1.cellText(3, 3), c.invNumber);
    EXPECT_EQ(s1.cellText(4, 3), QString());
    SpreadsheetSheet& s2 = reader->workbook(1).worksheet(2);
    // Walks worksheet 2 until column 1 is empty, checking that none of the lines belongs to b.
    for (int row = 2; s2.cellText(row, 1) != QString(); ++row)
        EXPECT_NE(s2.cellText(row, 2), b.invNumber) << row;
    reader->quit();
}

// A workbook another user has open in an office is left alone, before
// anything is asked or copied, and the box names who holds it where. The
// lock a killed export of this user on this machine left is stale: it is
// removed and the export goes on (to the question about the file).
TEST_P(ExcelExportTest, RefusesAWorkbookInUseElsewhereBeforeCopying)
{
    const DemoDb::Invoice a = add("3200191130", "00000001", isNew, QDateTime::currentDateTime());
    ListViewData checked;
    checked.rows = {Row(a, true)};
    // Any call to started or finished fails the test: the refusal must come before the export
    // begins.
    struct NoProgress : ExportProgress {
        void started(int) override { ADD_FAILURE() << "export started"; }
        void advanced(int) override {}
        void idle() override {}
        void finished() override { ADD_FAILURE() << "export ended"; }
    } progress;
    // Yields the pid of a process that has ended, to stand for the owner of a stale lock.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    ended.close();
    // Polls for up to 100 × 20 ms = 2 s until the finished process is reaped.
    for (int i = 0; i < 100 && !ProcessIsGone(gone); ++i)
        QThread::msleep(20);  // reaped a moment after it finished
    ASSERT_TRUE(ProcessIsGone(gone));
    const QString me = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
    const QString here = QSysInfo::machineHostName();
    // A profile location of the form the export's own offices use, carrying the dead pid.
    const QString ourProfile = QStringLiteral("file:///tmp/fprz-office-%1-AbCdEf/user").arg(gone);
    const struct {
        const char* what;
        QString lock;
        // The names the in-use box must contain; an empty list marks the lock as stale.
        QStringList named;  // in the box; none: stale, the export goes on
    } cases[] = {
        {"another user",
         "Someone Else,someone,otherhost,16.12.2026 08:00,file:///home/someone/.config/office;",
         {"Someone Else（someone）", "otherhost"}},
        {"this user's own office",
         QStringLiteral(",%1,%2,16.12.2026 08:00,file:///home/x/.config/office;").arg(me, here),
         {me, here}},
        {"this user on another machine",
         QStringLiteral(",%1,otherhost,16.12.2026 08:00,%2;").arg(me, ourProfile),
         {me, "otherhost"}},
        {"a killed export of ours", QStringLiteral(",%1,%2,16.12.2026 08:00,%3;").arg(me, here, ourProfile), {}},
    };
    // The lock file that marks the target as open, kept beside it in the database folder.
    const QString lockFile = db->folder() + QStringLiteral(".~lock.导出.xls#");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same target contents and its own lock.
        WriteFile(target(), "their work");
        WriteFile(lockFile, c.lock.toUtf8());
        dialogs.clear();
        dialogs.setNextFileName(target());
        dialogs.setNextAnswer(DialogService::No);
        ExportCheckedToExcel(nullptr, checked, progress);
        // Exactly one box: either the in-use box or, for a stale lock, the replace question
        // answered "no".
        ASSERT_EQ(dialogs.texts().size(), 1);
        const QString box = dialogs.texts()[0];
        if (c.named.isEmpty()) {
            EXPECT_EQ(box, QString::fromUtf8(ReplaceQuestionText));
            // A stale lock is deleted before the question is asked.
            EXPECT_FALSE(QFile::exists(lockFile));
        } else {
            for (const QString& name : c.named)
                EXPECT_TRUE(box.contains(name)) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("导出.xls"))) << box.toStdString();
            EXPECT_TRUE(QFile::exists(lockFile));
        }
        // In every case the target keeps its contents.
        EXPECT_EQ(Contents(target()), QByteArray("their work"));
    }
}

// Everything before the office starts: the guard, the dialog, the copy.
TEST_P(ExcelExportTest, StopsBeforeTheOfficeWhenThereIsNothingToDoOrNoCopy)
{
    struct NoProgress : ExportProgress {
        void started(int) override { ADD_FAILURE() << "export started"; }
        void advanced(int) override {}
        void idle() override {}
        void finished() override { ADD_FAILURE() << "export ended"; }
    } progress;
    const DemoDb::Invoice a = add("3200191130", "00000001", isNew, QDateTime::currentDateTime());
    ListViewData none;
    ListViewData unchecked;
    unchecked.rows = {Row(a, false)};
    ListViewData checked;
    checked.rows = {Row(a, true)};

    // An empty list and a list with nothing checked each give their own box, and neither opens the
    // save dialog.
    ExportCheckedToExcel(nullptr, none, progress);
    ExportCheckedToExcel(nullptr, unchecked, progress);
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QString::fromUtf8(ExportNoRowsText), QString::fromUtf8(ExportNoCheckedText)}));

    // A cancelled save dialog ends it without a word.
    dialogs.clear();
    // No file name is scripted, so the save dialog returns as cancelled and no box follows it.
    ExportCheckedToExcel(nullptr, checked, progress);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogService::Shown::SaveFile);
    EXPECT_EQ(DefaultExportFileName(QDateTime(QDate(2008, 4, 9), QTime(15, 7, 42))),
              QStringLiteral("发票数据导出_20080409154207"));

    // An existing file, answered "no": unchanged, nothing more said.
    {
        QFile f(target());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QByteArray before = Digest(target());
    dialogs.clear();
    dialogs.setNextFileName(target());
    dialogs.setNextAnswer(DialogService::No);
    ExportCheckedToExcel(nullptr, checked, progress);
    // The save dialog and then the replace question, with nothing shown after the "no".
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[1].text, QString::fromUtf8(ReplaceQuestionText));
    EXPECT_EQ(dialogs.shown()[1].caption, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.shown()[1].icon, DialogService::Icon::None);
    EXPECT_EQ(dialogs.shown()[1].buttons, DialogService::Buttons::YesNo);
    EXPECT_EQ(dialogs.shown()[1].parent, nullptr);
    EXPECT_EQ(Digest(target()), before);

    // The copy cannot be made: a folder that is not there.
    dialogs.clear();
    // The target does not exist, so no question is asked; making the copy in a folder that is
    // absent fails with a single box.
    dialogs.setNextFileName(db->folder() + QStringLiteral("no-such-folder/x.xls"));
    ExportCheckedToExcel(nullptr, checked, progress);
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(CopyFailedText)});

    // No template.
    ASSERT_TRUE(QFile::remove(ExcelTemplateFileName()));
    dialogs.clear();
    dialogs.setNextFileName(target());
    // "Yes" would allow replacing; that only the missing-template box appears shows the template
    // check comes before the replace question.
    dialogs.setNextAnswer(DialogService::Yes);
    ExportCheckedToExcel(nullptr, checked, progress);
    ASSERT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(TemplateMissingText)});
    // shown()[1] is the box after the save dialog, the missing-template box, captioned with the
    // application title.
    EXPECT_EQ(dialogs.shown()[1].caption, QString::fromUtf8(ApplicationTitle));
    EXPECT_EQ(Digest(target()), before);
}

// No office, or no plugin that drives one: the copy is made, then the
// error box; the chosen file is not made and no copy is left.
TEST_P(ExcelExportTest, WithoutTheOfficeTheCopyStaysAndTheErrorBoxShows)
{
    struct Recorder : ExportProgress {
        QStringList calls;
        void started(int) override { calls << "started"; }
        void advanced(int) override { calls << "advanced"; }
        void idle() override {}
        void finished() override { calls << "finished"; }
    };
    const DemoDb::Invoice a = add("3200191130", "00000001", isNew, QDateTime::currentDateTime());
    ListViewData checked;
    checked.rows = {Row(a, true)};
    // A file named like the plugin that is not a library, so loading it fails.
    const QString garbage = db->folder() + QStringLiteral("libfprz_office.so");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
    }
    // Three ways the office cannot start: no office program, a plugin that will not load, and no
    // plugin file at all.
    SpreadsheetOptions noOffice;
    noOffice.officeProgram = db->folder() + QStringLiteral("no-office/soffice");
    SpreadsheetOptions noPlugin;
    noPlugin.pluginFile = garbage;
    SpreadsheetOptions missingPlugin;
    missingPlugin.pluginFile = db->folder() + QStringLiteral("no-such-plugin.so");
    const struct {
        const char* what;
        SpreadsheetOptions options;
    } cases[] = {{"no office", noOffice}, {"unloadable plugin", noPlugin}, {"missing plugin", missingPlugin}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset in TearDown to the options saved in SetUp.
        SpreadsheetApp::setDefaultOptions(c.options);
        Recorder progress;
        dialogs.clear();
        // The chosen name has no extension; the checks below look for it with ".xls" added.
        const QString name = db->folder() + QStringLiteral("without-extension");
        // Clears any file an earlier case might have left, so the check at the end concerns this
        // case only.
        QFile::remove(name + QStringLiteral(".xls"));
        dialogs.setNextFileName(name);
        ExportCheckedToExcel(nullptr, checked, progress);
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(ExcelInitFailedText)});
        EXPECT_EQ(dialogs.shown().last().icon, DialogService::Icon::Critical);
        EXPECT_FALSE(QFile::exists(name + QStringLiteral(".xls")));
        // The work copy made before the office failed must be gone again.
        EXPECT_EQ(NamesStartingWith(db->folder(), QStringLiteral(".fprz-office-")), QStringList());
        // finished is still reported, and started never is.
        EXPECT_EQ(progress.calls, QStringList{"finished"});
    }
}

// Run by the test below as a program of its own: exports two invoices to
// FPRZ_EXPORT_TARGET and, at the step FPRZ_EXPORT_KILL_AT names, writes
// the file FPRZ_EXPORT_MARK and waits to be killed.
TEST_P(ExcelExportTest, DISABLED_ExportsUntilKilled)
{
    const QString mark = qEnvironmentVariable("FPRZ_EXPORT_MARK");
    // Skipped in a normal run; only the parent test below sets these variables.
    if (mark.isEmpty())
        GTEST_SKIP() << "run by AKilledExportLeavesTheChosenFileAsItWas";
    const QDateTime when = QDateTime::currentDateTime();
    ListViewData checked;
    checked.rows = {Row(add("3200191130", "00000001", isMatched, when), true),
                    Row(add("3200191130", "00000002", isMatched, when), true)};
    // At the named step the mark file is created and the process then sleeps until killed, so the
    // parent knows exactly where the kill falls.
    struct KilledAt : ExportProgress {
        QString step, mark;
        void reached(const char* here)
        {
            if (step != QLatin1String(here))
                return;
            QFile f(mark);
            if (f.open(QIODevice::WriteOnly))
                f.close();
            // pause returns after any handled signal, so the loop keeps the process waiting until
            // the kill.
            for (;;)
                ::pause();
        }
        void started(int) override { reached("started"); }
        void advanced(int) override {}
        void idle() override { reached("idle"); }
        void finished() override { reached("finished"); }
    } progress;
    progress.step = qEnvironmentVariable("FPRZ_EXPORT_KILL_AT");
    progress.mark = mark;
    dialogs.setNextFileName(qEnvironmentVariable("FPRZ_EXPORT_TARGET"));
    ExportCheckedToExcel(nullptr, checked, progress);
    // Reached only if the export never passed the named step.
    ADD_FAILURE() << "not killed: " << dialogs.texts().join(" | ").toStdString();
}

// A kill while the office starts, while the invoices are read and after
// the filled copy is saved: the user's old file stays as it was; the next
// export removes the copies and the office profiles the killed ones left,
// and replaces the file.
TEST_P(ExcelExportTest, AKilledExportLeavesTheChosenFileAsItWas)
{
    // The child always runs the SQLite instance, so running this once is enough.
    if (pg())
        GTEST_SKIP() << "one backend shows it";
    const QByteArray old("the user's old workbook");
    WriteFile(target(), old);
    QStringList leftovers;
    for (const char* step : {"started", "idle", "finished"}) {
        SCOPED_TRACE(step);
        const QString mark = db->folder() + QStringLiteral("killed-at-") + QLatin1String(step);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FPRZ_EXPORT_MARK"), mark);
        env.insert(QStringLiteral("FPRZ_EXPORT_KILL_AT"), QLatin1String(step));
        env.insert(QStringLiteral("FPRZ_EXPORT_TARGET"), target());
        program.setProcessEnvironment(env);
        // The child's errors show in this test's output, and its normal output is discarded.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        // Runs this same test binary, limited to the disabled child test on SQLite.
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=*ExcelExportTest.DISABLED_ExportsUntilKilled/SQLite")});
        ASSERT_TRUE(program.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // Waits up to 120 s for the mark, stopping early if the child exits.
        while (!QFile::exists(mark) && program.state() == QProcess::Running && clock.elapsed() < 120000)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(mark)) << "the export did not reach the step";
        const qint64 pid = program.processId();
        ::kill(pid_t(pid), SIGKILL);
        program.waitForFinished();

        EXPECT_EQ(Contents(target()), old);
        const QString ours = QStringLiteral("fprz-office-%1-").arg(pid);
        // Exactly one work copy next to the target and one office profile in the temporary folder
        // carry the killed pid.
        EXPECT_EQ(NamesStartingWith(db->folder(), QLatin1Char('.') + ours).size(), 1) << "the copy it filled";
        EXPECT_EQ(NamesStartingWith(QDir::tempPath(), ours).size(), 1) << "its office's profile";
        leftovers << ours;
    }

    // A normal export in this process must clear what every killed run left behind.
    const DemoDb::Invoice a = add("3200191130", "00000003", isMatched, QDateTime::currentDateTime());
    ListViewData checked;
    checked.rows = {Row(a, true)};
    struct Quiet : ExportProgress {
        void started(int) override {}
        void advanced(int) override {}
        void idle() override {}
        void finished() override {}
    } progress;
    dialogs.setNextFileName(target());
    // "Yes" to replacing the user's old file.
    dialogs.setNextAnswer(DialogService::Yes);
    ExportCheckedToExcel(nullptr, checked, progress);
    ASSERT_EQ(dialogs.texts().last(), QString::fromUtf8(ExportDoneText));
    for (const QString& ours : leftovers) {
        EXPECT_EQ(NamesStartingWith(db->folder(), QLatin1Char('.') + ours), QStringList());
        EXPECT_EQ(NamesStartingWith(QDir::tempPath(), ours), QStringList());
    }
    // No work copy of any process is left, including this export's own.
    EXPECT_EQ(NamesStartingWith(db->folder(), QStringLiteral(".fprz-office-")), QStringList());
    auto reader = SpreadsheetApp::start();
    // The target now holds the new export, with a's number in the first row.
    EXPECT_EQ(reader->open(target()).worksheet(1).cellText(2, 3), a.invNumber);
    reader->quit();
}

// BackendName names each instance, which gives the "/SQLite" suffix matched by the child's filter.
INSTANTIATE_TEST_SUITE_P(Backends, ExcelExportTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

}  // namespace
