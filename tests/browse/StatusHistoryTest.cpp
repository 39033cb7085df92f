// The status history: one row for each change the status walks and the
// deletion make, none for a change that did not happen, and the windows
// of a database that cannot keep it.

#include "BrowseFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>

#include "browse/InvoiceDetailU.h"
#include "browse/StatusHistoryU.h"
#include "browse/StatusOps.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"

namespace {

struct LoggedRow {
    QString action, oldStatus, newStatus, user, code, number, amount, tax, time;
};

}  // namespace

class StatusHistoryDb : public BrowseDb {
protected:
    void SetUp() override
    {
        BrowseDb::SetUp();
        CurUserId = QStringLiteral("clerk7");
    }
    void TearDown() override
    {
        CurUserId.clear();
        BrowseDb::TearDown();
    }

    DemoDb::Invoice addWithAmounts(const QString& code, const QString& number, int status)
    {
        return add(code, number, status, at(2024, 7, 1), [](DemoDb::Invoice& i) {
            i.noTaxSum = 1234.5;
            i.tax = 160.49;
        });
    }

    QList<LoggedRow> logged(const QString& key)
    {
        QList<LoggedRow> rows;
        DbQuery q(&db->conn());
        q.setSql("select FAction, FOldStatus, FNewStatus, FUserId, FInvCode, FInvNumber, FNoTaxSum, FTax, FTime "
                 "from InvoiceStatusLog where FIndexId = :k order by FLogId");
        q.bindValue(":k", key);
        q.open();
        for (; !q.eof(); q.next()) {
            LoggedRow r;
            r.action = q.fieldAsString("FAction");
            r.oldStatus = q.fieldAsString("FOldStatus");
            r.newStatus = q.fieldAsString("FNewStatus");
            r.user = q.fieldAsString("FUserId");
            r.code = q.fieldAsString("FInvCode");
            r.number = q.fieldAsString("FInvNumber");
            r.amount = q.fieldAsString("FNoTaxSum");
            r.tax = q.fieldAsString("FTax");
            r.time = q.fieldAsString("FTime");
            rows << r;
        }
        return rows;
    }

    // Inserting a history row for this key fails (the table exists first).
    void refuseHistoryOf(const QString& key)
    {
        ASSERT_TRUE(StatusHistoryReady(db->conn()));
        if (pg()) {
            ddl(QStringLiteral("CREATE FUNCTION refuse_log() RETURNS trigger AS $$ BEGIN "
                               "IF new.FIndexId = '%1' THEN RAISE EXCEPTION 'no history'; END IF; "
                               "RETURN new; END $$ LANGUAGE plpgsql")
                    .arg(key));
            ddl("CREATE TRIGGER refuse_log BEFORE INSERT ON InvoiceStatusLog FOR EACH ROW EXECUTE FUNCTION "
                "refuse_log()");
        } else {
            ddl(QStringLiteral("CREATE TRIGGER refuse_log BEFORE INSERT ON InvoiceStatusLog "
                               "WHEN new.FIndexId = '%1' BEGIN SELECT RAISE(ABORT, 'no history'); END")
                    .arg(key));
        }
    }
};

TEST_P(StatusHistoryDb, EachChangeWritesItsOneRow)
{
    const struct {
        StatusOperation op;
        int shown;           // status the row shows and the database holds
        const char* action;  // "" when the rule leaves the row alone
        int now;
    } cases[] = {
        {StatusOperation::MatchToggle, isNew, "match", isMatched},
        {StatusOperation::MatchToggle, isMatched, "unmatch", isNew},
        {StatusOperation::MatchToggle, isCertified, "", isCertified},
        {StatusOperation::HoldToggle, isMatched, "hold", isHeld},
        {StatusOperation::HoldToggle, isHeld, "release", isMatched},
        {StatusOperation::MarkCertified, isCertifying, "certified", isCertified},
        {StatusOperation::MarkCertified, isFailed, "certified", isCertified},
        {StatusOperation::MarkFailed, isCertifying, "failed", isFailed},
        {StatusOperation::MarkFailed, isCertified, "failed", isFailed},
        {StatusOperation::MarkFailed, isNew, "", isNew},
    };
    const QString before = HistoryTimeText();
    int n = 0;
    for (const auto& k : cases) {
        const QString number = QStringLiteral("%1").arg(++n, 8, 10, QLatin1Char('0'));
        const QString key = "3100" + number;
        addWithAmounts("3100", number, k.shown);
        ListViewData list = CheckedRows({{key, k.shown}});
        ApplyStatusOperation(k.op, list);
        EXPECT_EQ(storedStatus(key), k.now) << n;
        const QList<LoggedRow> rows = logged(key);
        if (QString::fromLatin1(k.action).isEmpty()) {
            EXPECT_TRUE(rows.isEmpty()) << n;
            continue;
        }
        ASSERT_EQ(rows.size(), 1) << n;
        EXPECT_EQ(rows[0].action, k.action) << n;
        EXPECT_EQ(rows[0].oldStatus, QString::number(k.shown)) << n;
        EXPECT_EQ(rows[0].newStatus, QString::number(k.now)) << n;
        EXPECT_EQ(rows[0].user, "clerk7");
        EXPECT_EQ(rows[0].code, "3100");
        EXPECT_EQ(rows[0].number, number);
        EXPECT_EQ(NumberFromText(rows[0].amount), 1234.5);
        EXPECT_EQ(NumberFromText(rows[0].tax), 160.49);
        EXPECT_GE(rows[0].time, before);
        EXPECT_LE(rows[0].time, HistoryTimeText());
    }

    // A row changed meanwhile elsewhere is left alone, and so is its history.
    addWithAmounts("3200", "01", isCertifying);
    ListViewData stale = CheckedRows({{"320001", isNew}});
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, stale), 0);
    EXPECT_TRUE(logged("320001").isEmpty());

    // A deletion records the invoice as it was, with no new status.
    addWithAmounts("3300", "01", isCertified);
    EXPECT_EQ(DeleteCheckedInvoices(CheckedRows({{"330001", isCertified}})), 1);
    const QList<LoggedRow> deleted = logged("330001");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].action, "delete");
    EXPECT_EQ(deleted[0].oldStatus, "3");
    EXPECT_EQ(deleted[0].newStatus, "");
    EXPECT_EQ(deleted[0].number, "01");
    EXPECT_EQ(NumberFromText(deleted[0].tax), 160.49);
    EXPECT_EQ(dialogs.texts().filter("执行SQL语句").size(), 0) << dialogs.texts().join('\n').toStdString();
}

// A change and its history row commit or roll back together: a failing
// update leaves no row, a refused history row undoes its change.
TEST_P(StatusHistoryDb, FailedChangeLeavesNoRow)
{
    for (const QString number : {"01", "02", "03", "04"})
        addWithAmounts("4100", number, isNew);
    lockMasterRow("410002", "UPDATE");
    refuseHistoryOf("410003");
    ListViewData list = CheckedRows({{"410001", isNew}, {"410002", isNew}, {"410003", isNew}, {"410004", isNew}});

    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list), 2);
    EXPECT_EQ(logged("410001").size(), 1);
    EXPECT_EQ(logged("410002").size(), 0);
    EXPECT_EQ(storedStatus("410003"), isNew);  // its history could not be written
    EXPECT_EQ(logged("410004").size(), 1);
    EXPECT_EQ(dialogs.texts().filter("执行SQL语句").size(), 2) << dialogs.texts().join('\n').toStdString();
}

TEST_P(StatusHistoryDb, RefusedDeletionLeavesNoRow)
{
    for (const QString number : {"01", "02", "03"})
        addWithAmounts("4200", number, isFailed);
    lockMasterRow("420002");
    refuseHistoryOf("420003");
    const int lines = count("InvoiceDetail", "420003");
    ASSERT_GT(lines, 0);

    EXPECT_EQ(DeleteCheckedInvoices(CheckedRows({{"420001", isFailed}, {"420002", isFailed}, {"420003", isFailed}})),
              1);
    EXPECT_EQ(logged("420001").size(), 1);
    EXPECT_EQ(count("InvoiceMaster", "420002"), 1);
    EXPECT_EQ(logged("420002").size(), 0);
    EXPECT_EQ(count("InvoiceMaster", "420003"), 1);  // kept whole: its history was refused
    EXPECT_EQ(count("InvoiceDetail", "420003"), lines);
}

// Without the right to create (SQLite: the name taken by a view that
// cannot be written) the walks and the deletion work as before, and the
// history window says that this database keeps no history.
TEST_P(StatusHistoryDb, DatabaseWithoutTheRightKeepsNoHistory)
{
    addWithAmounts("4300", "01", isNew);
    addWithAmounts("4300", "02", isNew);
    DbConnection clerk;
    QString role;
    if (pg()) {
        role = QStringLiteral("clerk_%1").arg(QRandomGenerator::global()->generate());
        ddl(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        ddl(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
        ddl(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON InvoiceMaster, InvoiceDetail, InvoiceList, "
                           "UserInfo TO %1")
                .arg(role));
        clerk.setConnectionString(QString(db->initString()).replace("User ID=postgres", "User ID=" + role));
        ASSERT_TRUE(clerk.open()) << clerk.lastError().toStdString();
        FreeSharedQueries();
        CommDBConn = &clerk;
        InitSharedQueries();
    } else {
        ddl("CREATE VIEW InvoiceStatusLog AS SELECT 1 AS FLogId");
    }

    EXPECT_FALSE(StatusHistoryReady(*CommDBConn));
    ListViewData list = CheckedRows({{"430001", isNew}});
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list), 1);
    EXPECT_EQ(DeleteCheckedInvoices(CheckedRows({{"430002", isNew}})), 1);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
    {
        TStatusHistoryFrm window(nullptr);
        window.IndexId = "430001";
        EXPECT_TRUE(window.LoadHistory());
        EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), "此数据库不保存状态记录。");
        EXPECT_EQ(window.findChild<QTableWidget*>("lvHistory")->rowCount(), 0);
    }

    if (pg()) {
        FreeSharedQueries();
        CommDBConn = &db->conn();
        InitSharedQueries();
        clerk.close();
        EXPECT_EQ(db->scalar("select count(*) from information_schema.tables where "
                             "lower(table_name) = 'invoicestatuslog'")
                      .toInt(),
                  0);
        db->exec(QStringLiteral("DROP OWNED BY %1").arg(role));
        db->exec(QStringLiteral("DROP ROLE %1").arg(role));
    }
    EXPECT_EQ(storedStatus("430001"), isMatched);
    EXPECT_EQ(count("InvoiceMaster", "430002"), 0);
}

TEST_P(StatusHistoryDb, WindowShowsTheInvoicesHistoryNewestFirst)
{
    addWithAmounts("4400", "01", isNew);
    addWithAmounts("4400", "02", isNew);
    ListViewData list = CheckedRows({{"440001", isNew}});
    ApplyStatusOperation(StatusOperation::MatchToggle, list);
    ApplyStatusOperation(StatusOperation::HoldToggle, list);
    ApplyStatusOperation(StatusOperation::HoldToggle, list);
    ListViewData other = CheckedRows({{"440002", isNew}});
    ApplyStatusOperation(StatusOperation::MatchToggle, other);

    TStatusHistoryFrm window(nullptr);
    window.IndexId = "440001";
    ASSERT_TRUE(window.LoadHistory());
    EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), "发票接收程序等其他程序所做的状态改变不在记录中。");
    const QTableWidget* table = window.findChild<QTableWidget*>("lvHistory");
    ASSERT_EQ(table->rowCount(), 3);
    const QStringList expected[] = {
        {"clerk7", "取消调控", "调控中 → 已对票"},
        {"clerk7", "调控", "已对票 → 调控中"},
        {"clerk7", "对票", "新接收 → 已对票"},
    };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(table->item(r, 0)->text().size(), 19) << r;
        EXPECT_EQ((QStringList{table->item(r, 1)->text(), table->item(r, 2)->text(), table->item(r, 3)->text()}),
                  expected[r])
            << r;
    }

    TInvoiceDetailfrm detail(nullptr);
    const QPushButton* button = detail.findChild<QPushButton*>("btnHistory");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "状态记录");
}

BROWSE_BACKENDS(StatusHistoryDb);

// Many invoices recorded in one statement, as the fetch writes a batch: each
// keeps its own certification time, none where it has none; with one time
// for all every row carries it. Only the rows that pass the condition are
// written.
TEST_P(StatusHistoryDb, ManyInvoicesInOneStatementKeepEachCertificationTime)
{
    for (const QString number : {"01", "02", "03", "04"})
        addWithAmounts("4200", number, isCertifying);
    addWithAmounts("4200", "05", isCertified);
    ASSERT_TRUE(StatusHistoryReady(db->conn()));
    auto certTime = [&](const QString& key) {
        return db->scalar("select FCertTime from InvoiceStatusLog where FIndexId = :k", {{":k", key}}).toString();
    };
    StatusChange change;
    change.action = HistoryAction::Fetch;
    change.newStatus = isCertified;
    change.rowCondition = QStringLiteral("FStatus <> 3");
    QString error;
    int written = 0;
    DbQuery q(&db->conn());
    ASSERT_TRUE(RecordStatusChanges(q, {"420001", "420002", "420003", "420005"}, change, &error, &written,
                                    {"2026-03-05 10:11:12", "", "2026-03-06 09:30:00", "2026-03-07 08:00:00"}))
        << error.toStdString();
    EXPECT_EQ(written, 3);
    EXPECT_EQ(certTime("420001"), "2026-03-05 10:11:12");
    EXPECT_EQ(certTime("420002"), "");
    EXPECT_TRUE(db->scalar("select FCertTime from InvoiceStatusLog where FIndexId = '420002'").isNull());
    EXPECT_EQ(certTime("420003"), "2026-03-06 09:30:00");
    EXPECT_TRUE(logged("420005").isEmpty());

    ASSERT_TRUE(RecordStatusChanges(q, {"420004", "420005"}, change, &error, &written,
                                    {"2026-04-01 08:00:00", "2026-04-01 08:00:00"}))
        << error.toStdString();
    EXPECT_EQ(written, 1);
    EXPECT_EQ(certTime("420004"), "2026-04-01 08:00:00");
    ASSERT_EQ(logged("420004").size(), 1);
    EXPECT_EQ(logged("420004")[0].oldStatus, "2");
    EXPECT_EQ(logged("420004")[0].number, "04");
}
