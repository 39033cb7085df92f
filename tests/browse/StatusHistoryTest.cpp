// The status history: one row for each change the status walks and the
// deletion make, none for a change that did not happen, and the windows
// of a database that cannot keep it.

#include "BrowseFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <thread>

#include "browse/InvoiceDetailU.h"
#include "browse/StatusHistoryU.h"
#include "browse/StatusOps.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace {

// One history row read back with every column as text, so checks compare strings; amounts are
// turned back into numbers with NumberFromText where the text form could vary.
struct LoggedRow {
    QString action, oldStatus, newStatus, user, code, number, amount, tax, time;
};

}  // namespace

// Fixture for the history tests, run once per backend, with pg() telling PostgreSQL from SQLite.
// Its helpers add invoices with known amounts, read an invoice's history rows in the order they
// were written, and make history inserts for one key fail.
class StatusHistoryDb : public BrowseDb {
protected:
    // The acting user, passed in: the history reads no global.
    const QString user = QStringLiteral("clerk7");

    // Every invoice gets the same amounts, 1234.5 without tax and 160.49 tax, so a test can check
    // that a history row copies them from the invoice.
    DemoDb::Invoice addWithAmounts(const QString& code, const QString& number, int status)
    {
        return add(code, number, status, at(2024, 7, 1), [](DemoDb::Invoice& i) {
            i.noTaxSum = 1234.5;
            i.tax = 160.49;
        });
    }

    // Rows come back ordered by FLogId, the order they were inserted. The chain checks and the
    // action lists below depend on that order.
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
        // The history table must exist before a trigger can attach to it. A failing ASSERT here
        // returns from this helper only, not from the test.
        ASSERT_TRUE(StatusHistoryReady(db->conn()));
        // PostgreSQL needs a trigger function plus a trigger that calls it. SQLite puts the key
        // test in the trigger's WHEN clause. On either backend, inserts for other keys pass.
        if (pg()) {
            // The key is pasted into the SQL text; the test keys are digits only.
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

// Each case gets a fresh invoice whose number is the case index padded to 8 digits. For example,
// case 1 gives number "00000001" and key "310000000001", so no case sees another's rows.
TEST_P(StatusHistoryDb, EachChangeWritesItsOneRow)
{
    const struct {
        StatusOperation op;
        int shown;           // status the row shows and the database holds
        const char* action;  // "" when the rule leaves the row alone
        // Status the database must hold after the operation.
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
    // Times are compared as text. In the fixed-width "yyyy-MM-dd HH:mm:ss" form, text order equals
    // time order.
    const QString before = HistoryTimeText();
    int n = 0;
    for (const auto& k : cases) {
        const QString number = QStringLiteral("%1").arg(++n, 8, 10, QLatin1Char('0'));
        const QString key = "3100" + number;
        addWithAmounts("3100", number, k.shown);
        // The list shows the same status the database holds, so the operation treats the row as
        // current.
        ListViewData list = CheckedRows({{key, k.shown}});
        // The returned count is ignored here; the stored status and the history rows carry the
        // checks.
        ApplyStatusOperation(k.op, list, user);
        EXPECT_EQ(storedStatus(key), k.now) << n;
        const QList<LoggedRow> rows = logged(key);
        // An empty action marks an operation whose rule does not apply. For example, MatchToggle
        // on a certified invoice or MarkFailed on a new one must leave both the status and the
        // history untouched.
        if (QString::fromLatin1(k.action).isEmpty()) {
            EXPECT_TRUE(rows.isEmpty()) << n;
            continue;
        }
        ASSERT_EQ(rows.size(), 1) << n;
        EXPECT_EQ(rows[0].action, k.action) << n;
        // Statuses are stored as integers and read back as their decimal text.
        EXPECT_EQ(rows[0].oldStatus, QString::number(k.shown)) << n;
        EXPECT_EQ(rows[0].newStatus, QString::number(k.now)) << n;
        EXPECT_EQ(rows[0].user, "clerk7");
        EXPECT_EQ(rows[0].code, "3100");
        EXPECT_EQ(rows[0].number, number);
        EXPECT_EQ(NumberFromText(rows[0].amount), 1234.5);
        EXPECT_EQ(NumberFromText(rows[0].tax), 160.49);
        // The row's time must fall between the moment before the loop and now.
        EXPECT_GE(rows[0].time, before);
        EXPECT_LE(rows[0].time, HistoryTimeText());
    }

    // A row changed meanwhile elsewhere is left alone, and so is its history.
    addWithAmounts("3200", "01", isCertifying);
    // The list shows isNew while the database holds isCertifying. The operation matches nothing,
    // returns 0 and writes no row.
    ListViewData stale = CheckedRows({{"320001", isNew}});
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, stale, user), 0);
    EXPECT_TRUE(logged("320001").isEmpty());

    // A deletion records the invoice as it was, with no new status.
    addWithAmounts("3300", "01", isCertified);
    // The returned count is the number of invoices deleted.
    EXPECT_EQ(DeleteCheckedInvoices(CheckedRows({{"330001", isCertified}}), user), 1);
    const QList<LoggedRow> deleted = logged("330001");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].action, "delete");
    // "3" is the stored form of isCertified, the status this invoice was added with. A deletion
    // leaves the new status empty.
    EXPECT_EQ(deleted[0].oldStatus, "3");
    EXPECT_EQ(deleted[0].newStatus, "");
    EXPECT_EQ(deleted[0].number, "01");
    EXPECT_EQ(NumberFromText(deleted[0].tax), 160.49);
    // No SQL error dialog may have appeared during the whole test; the full dialog text is printed
    // if one did.
    EXPECT_EQ(dialogs.texts().filter("执行SQL语句").size(), 0) << dialogs.texts().join('\n').toStdString();
}

// A change and its history row commit or roll back together: a failing
// update leaves no row, a refused history row undoes its change.
TEST_P(StatusHistoryDb, FailedChangeLeavesNoRow)
{
    for (const QString number : {"01", "02", "03", "04"})
        addWithAmounts("4100", number, isNew);
    // With its master row locked elsewhere, 410002's change must fail. 410003's change is undone
    // by the refused history insert.
    lockMasterRow("410002", "UPDATE");
    refuseHistoryOf("410003");
    ListViewData list = CheckedRows({{"410001", isNew}, {"410002", isNew}, {"410003", isNew}, {"410004", isNew}});

    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, user), 2);
    EXPECT_EQ(logged("410001").size(), 1);
    EXPECT_EQ(logged("410002").size(), 0);
    // The status is still new, so the change was rolled back together with its refused row.
    EXPECT_EQ(storedStatus("410003"), isNew);  // its history could not be written
    EXPECT_EQ(logged("410004").size(), 1);
    EXPECT_EQ(dialogs.texts().filter("执行SQL语句").size(), 2) << dialogs.texts().join('\n').toStdString();
}

TEST_P(StatusHistoryDb, RefusedDeletionLeavesNoRow)
{
    for (const QString number : {"01", "02", "03"})
        addWithAmounts("4200", number, isFailed);
    // 420002's master row is held, so its deletion fails and leaves no history row.
    lockMasterRow("420002");
    refuseHistoryOf("420003");
    // The detail lines are counted first, so the test can show that the refused deletion kept the
    // detail rows as well as the master row.
    const int lines = count("InvoiceDetail", "420003");
    ASSERT_GT(lines, 0);

    EXPECT_EQ(
        DeleteCheckedInvoices(CheckedRows({{"420001", isFailed}, {"420002", isFailed}, {"420003", isFailed}}), user),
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
    // A second database object. On PostgreSQL it logs in as a role that may not create the history
    // table.
    InvoiceDatabase clerkDb;
    DbConnection& clerk = clerkDb.connection();
    QString role;
    if (pg()) {
        // A random suffix keeps roles from separate runs apart.
        role = QStringLiteral("clerk_%1").arg(QRandomGenerator::global()->generate());
        ddl(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        // Without CREATE on the public schema the new role cannot make the history table. The
        // grants below cover only the invoice tables, not the history.
        ddl(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
        ddl(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON InvoiceMaster, InvoiceDetail, InvoiceList, "
                           "UserInfo TO %1")
                .arg(role));
        // Same connection string with the user swapped; this relies on initString naming the
        // postgres user in exactly this form.
        clerk.setConnectionString(QString(db->initString()).replace("User ID=postgres", "User ID=" + role));
        ASSERT_TRUE(clerk.open()) << clerk.lastError().toStdString();
        // From here the operations and CommDBConn work through the clerk's database.
        SetCurrentDatabase(&clerkDb);
    } else {
        // On SQLite a view takes the table's name, so no history table can be created or written
        // there.
        ddl("CREATE VIEW InvoiceStatusLog AS SELECT 1 AS FLogId");
    }

    EXPECT_FALSE(StatusHistoryReady(*CommDBConn));
    ListViewData list = CheckedRows({{"430001", isNew}});
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, user), 1);
    EXPECT_EQ(DeleteCheckedInvoices(CheckedRows({{"430002", isNew}}), user), 1);
    // No dialog of any kind: the missing history must not surface as an error.
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
    {
        // The window lives in its own scope, so it is destroyed before the connection is switched
        // back and closed.
        TStatusHistoryFrm window(nullptr);
        window.IndexId = "430001";
        EXPECT_TRUE(window.LoadHistory());
        EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), "此数据库不保存状态记录。");
        EXPECT_EQ(window.findChild<QTableWidget*>("lvHistory")->rowCount(), 0);
    }

    // The main database becomes current again before the clerk's connection closes. The test then
    // confirms that the clerk never created the table, and drops the role's grants before the role
    // itself.
    if (pg()) {
        SetCurrentDatabase(&db->database());
        clerk.close();
        EXPECT_EQ(db->scalar("select count(*) from information_schema.tables where "
                             "lower(table_name) = 'invoicestatuslog'")
                      .toInt(),
                  0);
        db->exec(QStringLiteral("DROP OWNED BY %1").arg(role));
        db->exec(QStringLiteral("DROP ROLE %1").arg(role));
    }
    // Both the walk and the deletion took effect despite the missing history.
    EXPECT_EQ(storedStatus("430001"), isMatched);
    EXPECT_EQ(count("InvoiceMaster", "430002"), 0);
}

TEST_P(StatusHistoryDb, WindowShowsTheInvoicesHistoryNewestFirst)
{
    addWithAmounts("4400", "01", isNew);
    addWithAmounts("4400", "02", isNew);
    ListViewData list = CheckedRows({{"440001", isNew}});
    // Match, hold and release on 440001 give three rows. The list is reused, so each call must
    // leave the list showing the status it wrote; a stale status would change nothing.
    ApplyStatusOperation(StatusOperation::MatchToggle, list, user);
    ApplyStatusOperation(StatusOperation::HoldToggle, list, user);
    ApplyStatusOperation(StatusOperation::HoldToggle, list, user);
    ListViewData other = CheckedRows({{"440002", isNew}});
    // A row for another invoice, which the window must not show.
    ApplyStatusOperation(StatusOperation::MatchToggle, other, user);

    TStatusHistoryFrm window(nullptr);
    window.IndexId = "440001";
    ASSERT_TRUE(window.LoadHistory());
    EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), "发票接收程序等其他程序所做的状态改变不在记录中。");
    const QTableWidget* table = window.findChild<QTableWidget*>("lvHistory");
    // Three rows, not four: the window reads only its own IndexId.
    ASSERT_EQ(table->rowCount(), 3);
    // Newest first: the release comes first, then the hold, then the match. Each row holds the
    // user, the action's label, and old and new status labels joined by an arrow.
    const QStringList expected[] = {
        {"clerk7", "取消调控", "调控中 → 已对票"},
        {"clerk7", "调控", "已对票 → 调控中"},
        {"clerk7", "对票", "新接收 → 已对票"},
    };
    for (int r = 0; r < 3; ++r) {
        // 19 characters is the length of the "yyyy-MM-dd HH:mm:ss" time form.
        EXPECT_EQ(table->item(r, 0)->text().size(), 19) << r;
        EXPECT_EQ((QStringList{table->item(r, 1)->text(), table->item(r, 2)->text(), table->item(r, 3)->text()}),
                  expected[r])
            << r;
    }

    // The detail window offers the button that opens this history.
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
    // Four certifying invoices and one already certified, so the row condition has something to
    // reject.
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
    change.rowCondition = HistoryRowCondition::NotNewStatus;
    DbQuery q(&db->conn());
    EXPECT_EQ(RecordStatusChanges(q, {"420001", "420002", "420003", "420005"}, change, user,
                                  {"2026-03-05 10:11:12", "", "2026-03-06 09:30:00", "2026-03-07 08:00:00"}),
              3);
    EXPECT_EQ(certTime("420001"), "2026-03-05 10:11:12");
    EXPECT_EQ(certTime("420002"), "");
    EXPECT_TRUE(db->scalar("select FCertTime from InvoiceStatusLog where FIndexId = '420002'").isNull());
    EXPECT_EQ(certTime("420003"), "2026-03-06 09:30:00");
    EXPECT_TRUE(logged("420005").isEmpty());

    // One shared time for both keys; 420005 is still skipped, so the count is 1.
    EXPECT_EQ(
        RecordStatusChanges(q, {"420004", "420005"}, change, user, {"2026-04-01 08:00:00", "2026-04-01 08:00:00"}), 1);
    EXPECT_EQ(certTime("420004"), "2026-04-01 08:00:00");
    ASSERT_EQ(logged("420004").size(), 1);
    // "2" is the stored form of isCertifying, read from the invoice because the change set no old
    // status.
    EXPECT_EQ(logged("420004")[0].oldStatus, "2");
    EXPECT_EQ(logged("420004")[0].number, "04");
}

namespace {

// Another seat's change on a connection of its own, in a thread of its
// own: it holds what it changed until a moment after the test goes on.
class OtherSeat {
public:
    // The thread opens its own connection, starts a transaction, runs the change and then signals.
    // It keeps the transaction open for 700 ms before committing. The constructor waits for the
    // signal, so the caller's next statements meet rows the other seat still holds.
    OtherSeat(const QString& connectionString, std::function<void(DbConnection&)> change)
    {
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        // The promise is moved into the lambda, which must be mutable because set_value changes
        // it.
        m_thread = std::thread([this, connectionString, change, holding = std::move(holding)]() mutable {
            // Records whether the promise was set. Setting it a second time would throw.
            bool told = false;
            {
                DbConnection conn;
                conn.setConnectionString(connectionString);
                try {
                    if (!conn.open())
                        throw DbError(conn.lastError());
                    DbTransaction transaction(conn);
                    change(conn);
                    holding.set_value();
                    told = true;
                    // The window in which our seat's statements run into the held rows.
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    transaction.commit();
                } catch (const DbError& e) {
                    // A failed open or change is kept for error(), which should be read only after
                    // join().
                    m_error = e.message();
                }
                conn.close();
            }
            // If the change failed, the promise is set here, so the waiting constructor never
            // hangs.
            if (!told)
                holding.set_value();
        });
        held.wait();
    }
    // Joining here keeps a joinable std::thread from being destroyed, which would terminate the
    // program.
    ~OtherSeat() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    const QString& error() const { return m_error; }

private:
    std::thread m_thread;
    QString m_error;
};

}  // namespace

// Two seats on one server: the other seat's change holds the invoice's row
// while ours comes. Ours writes its history row from what it really did:
// no second deletion row, no status the invoice no longer had, none for a
// change that found nothing; every chain stays whole.
TEST_P(StatusHistoryDb, RacingSeatsKeepEveryChainWhole)
{
    if (!pg())
        GTEST_SKIP() << "SQLite lets one seat write at a time";
    ASSERT_TRUE(StatusHistoryReady(db->conn()));
    const QString seatUser = QStringLiteral("seat2");
    using Change = std::function<void(DbConnection&)>;
    // The other seat locks the master row first, then writes its deletion row while the invoice
    // still exists, then removes the invoice from all three tables. All of this happens in one
    // transaction.
    auto otherDeletes = [&](const QString& key) -> Change {
        return [key, seatUser](DbConnection& conn) {
            DbQuery q(&conn);
            q.setSql("select FIndexId from InvoiceMaster where FIndexId = :k for update");
            q.bindValue(":k", key);
            q.open();
            q.close();
            StatusChange change;
            change.key = key;
            change.action = HistoryAction::Delete;
            if (RecordStatusChange(q, change, seatUser) != 1)
                throw DbError("the other seat wrote no history row");
            for (const char* table : {"InvoiceList", "InvoiceDetail", "InvoiceMaster"}) {
                q.setSql(QStringLiteral("delete from %1 where FIndexId = :k").arg(table));
                q.bindValue(":k", key);
                q.execSql();
            }
        };
    };
    // The update changes the row only if it is still new; the history row is written in the same
    // transaction.
    auto otherMatches = [&](const QString& key) -> Change {
        return [key, seatUser](DbConnection& conn) {
            DbQuery q(&conn);
            q.setSql("update InvoiceMaster set FStatus = 1 where FIndexId = :k and FStatus = 0");
            q.bindValue(":k", key);
            q.execSql();
            StatusChange change;
            change.key = key;
            change.action = HistoryAction::Match;
            change.oldStatus = isNew;
            change.newStatus = isMatched;
            if (RecordStatusChange(q, change, seatUser) != 1)
                throw DbError("the other seat wrote no history row");
        };
    };
    enum class Ours { Delete, Match };
    const struct {
        const char* what;
        bool otherDeletes;  // else the other seat matches
        Ours ours;
        bool withAnother;  // ours takes a second, quiet invoice too (a batch)
        int ourRows;       // history rows of ours on the raced invoice
    } cases[] = {
        {"deletion racing a deletion", true, Ours::Delete, false, 0},
        {"deletions of a batch racing a deletion", true, Ours::Delete, true, 0},
        {"deletion racing a match", false, Ours::Delete, false, 1},
        {"deletions of a batch racing a match", false, Ours::Delete, true, 1},
        {"match racing a deletion", true, Ours::Match, false, 0},
        {"walk racing a deletion", true, Ours::Match, true, 0},
    };
    int n = 0;
    QStringList keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For case 1, the raced key is "610001" and the quiet key "620001"; mid(4) gives the
        // number "01".
        const QString raced = QStringLiteral("6100%1").arg(++n, 2, 10, QLatin1Char('0'));
        const QString quiet = QStringLiteral("6200%1").arg(n, 2, 10, QLatin1Char('0'));
        addWithAmounts("6100", raced.mid(4), isNew);
        addWithAmounts("6200", quiet.mid(4), isNew);
        keys << raced << quiet;
        QList<QPair<QString, int>> shown = {{raced, isNew}};
        if (c.withAnother)
            shown.append({quiet, isNew});
        dialogs.clear();
        OtherSeat other(db->conn().connectionString(), c.otherDeletes ? otherDeletes(raced) : otherMatches(raced));
        if (c.ours == Ours::Delete) {
            // The deletion's count is not checked; the history and chain checks judge it.
            DeleteCheckedInvoices(CheckedRows(shown), user);
        } else {
            ListViewData list = CheckedRows(shown);
            EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, user), c.withAnother ? 1 : 0);
        }
        // Join before reading the other seat's error.
        other.join();
        EXPECT_EQ(other.error(), "");
        // Rows written by our user on the raced invoice; the other seat writes as seat2.
        EXPECT_EQ(db->scalar("select count(*) from InvoiceStatusLog where FIndexId = :k and FUserId = :u",
                             {{":k", raced}, {":u", user}})
                      .toInt(),
                  c.ourRows);
        EXPECT_EQ(dialogs.texts().filter("执行SQL语句").size(), 0) << dialogs.texts().join('\n').toStdString();
    }

    // Each row starts from the status the one before it left, nothing
    // follows a deletion, and the last row ends in the invoice's status.
    for (const QString& key : std::as_const(keys)) {
        SCOPED_TRACE(key.toStdString());
        const QList<LoggedRow> rows = logged(key);
        const bool present = count("InvoiceMaster", key) == 1;
        // Each row's old status must equal the previous row's new status, and a deletion may only
        // be the last row.
        for (int i = 1; i < rows.size(); ++i) {
            EXPECT_NE(rows[i - 1].action, "delete") << i;
            EXPECT_EQ(rows[i].oldStatus, rows[i - 1].newStatus) << i;
        }
        // No rows means no seat touched the invoice, so it must still exist with the new status.
        if (rows.isEmpty()) {
            EXPECT_TRUE(present);
            EXPECT_EQ(storedStatus(key), isNew);
        } else if (present) {
            EXPECT_EQ(rows.last().newStatus, QString::number(storedStatus(key)));
        } else {
            EXPECT_EQ(rows.last().action, "delete");
        }
    }
}

// On PostgreSQL the history holds whatever the invoice tables hold: a
// seller name of 255 characters and a long user id go through every change
// with whole rows, on a fresh table and on one an earlier version made
// narrow (widened when found).
TEST_P(StatusHistoryDb, LongValuesGoThroughEveryChange)
{
    if (!pg())
        GTEST_SKIP() << "SQLite keeps any length in any column";
    // 255 multi-byte characters, wider than the narrow table's varchar(200).
    const QString seller = QString(255, QChar(u'销'));
    // 80 characters, wider than the narrow table's varchar(50).
    const QString longUser = QStringLiteral("u") + QString(79, QLatin1Char('x'));
    const struct {
        const char* what;
        bool narrowTable;
    } cases[] = {{"fresh table", false}, {"narrow table of the earlier version", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the table. The fresh case lets StatusHistoryReady create it;
        // the narrow case first builds the old, narrower layout, which StatusHistoryReady must
        // widen.
        ddl("DROP TABLE IF EXISTS InvoiceStatusLog");
        if (c.narrowTable) {
            ddl("CREATE TABLE InvoiceStatusLog (FLogId bigserial PRIMARY KEY, FIndexId varchar(64) NOT NULL, "
                "FInvCode varchar(20), FInvNumber varchar(20), FSaleName varchar(200), FOldStatus integer, "
                "FNewStatus integer, FTime varchar(19) NOT NULL, FUserId varchar(50), FAction varchar(20) NOT NULL, "
                "FNoTaxSum numeric(18,2), FTax numeric(18,2), FCertTime varchar(19))");
            ddl("CREATE INDEX ix_invoicestatuslog_key ON InvoiceStatusLog (FIndexId, FNewStatus, FCertTime, FTime)");
        }
        ASSERT_TRUE(StatusHistoryReady(db->conn()));
        // The walks below run on a reopened connection, after the table was made ready.
        db->reopen();
        const QString number = QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0'));
        const QString key = "6300" + number;
        add("6300", number, isNew, at(2024, 7, 1), [&](DemoDb::Invoice& i) { i.saleName = seller; });
        ListViewData list = CheckedRows({{key, isNew}});
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, longUser), 1);
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::HoldToggle, list, longUser), 1);
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::HoldToggle, list, longUser), 1);
        // A direct update, outside the operations, moves the invoice to certifying and writes no
        // history row. That is why the action list has no entry for it.
        db->exec("update InvoiceMaster set FStatus = 2 where FIndexId = :k", {{":k", key}});
        list = CheckedRows({{key, isCertifying}});
        // The same list serves the failure step, relying on the certification having updated the
        // list's shown status.
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::MarkCertified, list, longUser), 1);
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::MarkFailed, list, longUser), 1);
        EXPECT_EQ(DeleteCheckedInvoices(CheckedRows({{key, isFailed}}), longUser), 1);
        EXPECT_EQ(count("InvoiceMaster", key), 0);
        EXPECT_EQ(dialogs.texts().filter("执行SQL语句").size(), 0) << dialogs.texts().join('\n').toStdString();
        const QStringList actions = {"match", "hold", "release", "certified", "failed", "delete"};
        QStringList found;
        for (const LoggedRow& r : logged(key)) {
            found << r.action;
            EXPECT_EQ(r.user, longUser) << r.action.toStdString();
        }
        EXPECT_EQ(found, actions);
        // Every row must carry the full 255-character seller name, untruncated.
        EXPECT_EQ(db->scalar("select count(*) from InvoiceStatusLog where FIndexId = :k and FSaleName = :s",
                             {{":k", key}, {":s", seller}})
                      .toInt(),
                  actions.size());
    }
}

// On PostgreSQL a row's time is the server's: a seat whose clock or time
// zone is off files nothing into another month.
TEST_P(StatusHistoryDb, OnPostgreSQLTheTimeIsTheServers)
{
    if (!pg())
        GTEST_SKIP() << "SQLite has no clock of its own";
    addWithAmounts("4400", "01", isNew);
    // The seat's TZ is saved so it can be restored exactly, including the case where it was unset.
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The seat's clock half a day away from the server's.
    const QString server = db->scalar("select to_char(now(), 'YYYY-MM-DD HH24:MI:SS')").toString();
    const QDateTime serverTime = QDateTime::fromString(server, "yyyy-MM-dd HH:mm:ss");
    const char* away = serverTime.secsTo(QDateTime::currentDateTime()) > 0 ? "Etc/GMT+12" : "Etc/GMT-12";
    qputenv("TZ", away);
    // tzset makes the C library pick up the changed TZ.
    tzset();
    const QDateTime local = QDateTime::fromString(HistoryTimeText(), "yyyy-MM-dd HH:mm:ss");
    ListViewData list = CheckedRows({{"440001", isNew}});
    const int changed = ApplyStatusOperation(StatusOperation::MatchToggle, list, user);
    // The zone is restored before any assertion, so a failed ASSERT cannot leave it moved.
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    // Under an hour apart, the test could not tell the seat's clock from the server's.
    ASSERT_GT(std::abs(local.secsTo(serverTime)), 3600) << "the seat's clock was not moved";
    EXPECT_EQ(changed, 1);
    const QList<LoggedRow> rows = logged("440001");
    ASSERT_EQ(rows.size(), 1);
    const QDateTime written = QDateTime::fromString(rows[0].time, "yyyy-MM-dd HH:mm:ss");
    // The written time must be within two minutes of the server's clock.
    EXPECT_LT(std::abs(written.secsTo(serverTime)), 120) << rows[0].time.toStdString() << " " << server.toStdString();
}

// A login that may read the history but not write it reads it: the window
// shows the rows, and its own changes go on without rows of their own.
TEST_P(StatusHistoryDb, ALoginThatMayOnlyReadTheHistoryReadsIt)
{
    if (!pg())
        GTEST_SKIP() << "SQLite has no rights per table";
    addWithAmounts("4500", "01", isNew);
    ListViewData list = CheckedRows({{"450001", isNew}});
    // The full-rights connection writes the one row the reader will see.
    ASSERT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, user), 1);
    ASSERT_EQ(logged("450001").size(), 1);

    const QString role = QStringLiteral("reader_%1").arg(QRandomGenerator::global()->generate());
    ddl(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
    ddl(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    // The reader may change statuses and read the history, but may not insert into it.
    ddl(QStringLiteral("GRANT SELECT, UPDATE ON InvoiceMaster TO %1").arg(role));
    ddl(QStringLiteral("GRANT SELECT ON InvoiceDetail, InvoiceList, UserInfo, InvoiceStatusLog TO %1").arg(role));
    {
        InvoiceDatabase reader;
        reader.connection().setConnectionString(
            QString(db->initString()).replace("User ID=postgres", "User ID=" + role));
        ASSERT_TRUE(reader.connection().open()) << reader.connection().lastError().toStdString();
        SetCurrentDatabase(&reader);
        // This database reads the history but does not keep it.
        EXPECT_TRUE(reader.readsHistory());
        EXPECT_FALSE(reader.keepsHistory());
        {
            TStatusHistoryFrm window(nullptr);
            window.IndexId = "450001";
            EXPECT_TRUE(window.LoadHistory());
            EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), QString::fromUtf8(OtherProgramsNoteText));
            EXPECT_EQ(window.findChild<QTableWidget*>("lvHistory")->rowCount(), 1);
        }
        ListViewData back = CheckedRows({{"450001", isMatched}});
        // The walk back to new succeeds with no dialog, even though it writes no row.
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, back, user), 1);
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
        SetCurrentDatabase(&db->database());
    }
    // Still one row: the reader's change added none, yet the status did return to new.
    EXPECT_EQ(logged("450001").size(), 1);
    EXPECT_EQ(storedStatus("450001"), isNew);
    // The role's grants are dropped before the role itself.
    db->exec(QStringLiteral("DROP OWNED BY %1").arg(role));
    db->exec(QStringLiteral("DROP ROLE %1").arg(role));
}
