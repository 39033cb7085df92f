// The history rows of the send's marking and of the fetched results, on
// each engine of the invoice database.

#include "CertFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <future>
#include <thread>

#include "browse/StatusOps.h"
#include "certify/CertFetch.h"
#include "certify/CertMarking.h"
#include "certify/CertSend.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "support/BackendTest.h"
#include "support/SqliteSteps.h"

namespace {

class CertHistoryTest : public CertTest, public ::testing::WithParamInterface<TestBackend> {
protected:
    TestBackend backend() const override { return GetParam(); }
    void SetUp() override
    {
        CertTest::SetUp();
        CurUserId = QStringLiteral("clerk3");
    }
    void TearDown() override
    {
        CurUserId.clear();
        CertTest::TearDown();
    }

    // "action old>new user certTime" of every history row of key, oldest first.
    QStringList logged(const QString& key)
    {
        QStringList rows;
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("select * from InvoiceStatusLog where FIndexId = :k order by FLogId"));
        q.bindValue(QStringLiteral(":k"), key);
        q.open();
        for (; !q.eof(); q.next())
            rows << QStringLiteral("%1 %2>%3 %4 %5")
                        .arg(q.fieldAsString(QStringLiteral("FAction")), q.fieldAsString(QStringLiteral("FOldStatus")),
                             q.fieldAsString(QStringLiteral("FNewStatus")), q.fieldAsString(QStringLiteral("FUserId")),
                             q.fieldAsString(QStringLiteral("FCertTime")))
                        .trimmed();
        return rows;
    }

    // A second seat: its own connection to the same invoice database.
    std::unique_ptr<DbConnection> otherSeat()
    {
        auto conn = std::make_unique<DbConnection>();
        conn->setConnectionString(QStringLiteral("FILE NAME=") + db->folder() + QStringLiteral("DataConnect.udl"));
        EXPECT_TRUE(conn->open()) << conn->lastError().toStdString();
        return conn;
    }
    // A change by hand on that seat, with its history row, as the status
    // walk makes it: only from the status it saw.
    void changeByHand(DbConnection& seat, const QString& key, int from, int to, HistoryAction action)
    {
        ASSERT_TRUE(StatusHistoryReady(seat));
        DbTransaction t(seat);
        DbQuery q(&seat);
        q.setSql(QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId = :k and FStatus = :o"));
        q.bindValue(QStringLiteral(":s"), to);
        q.bindValue(QStringLiteral(":k"), key);
        q.bindValue(QStringLiteral(":o"), from);
        ASSERT_EQ(q.execSql(), 1) << key.toStdString();
        StatusChange change;
        change.key = key;
        change.action = action;
        change.oldStatus = from;
        change.newStatus = to;
        DbQuery h(&seat);
        ASSERT_EQ(RecordStatusChange(h, change, CurUserId), 1);
        t.commit();
    }
    // Every history row of key follows from the one before, and the last
    // holds the invoice's status.
    void expectChainEndsInStatus(const QString& key)
    {
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("select FOldStatus, FNewStatus from InvoiceStatusLog where FIndexId = :k order by "
                                "FLogId"));
        q.bindValue(QStringLiteral(":k"), key);
        q.open();
        QString last;
        for (; !q.eof(); q.next()) {
            if (!last.isNull()) {
                EXPECT_EQ(q.fieldAsString(0), last) << key.toStdString();
            }
            last = q.fieldAsString(1);
        }
        q.close();
        ASSERT_FALSE(last.isNull()) << key.toStdString();
        EXPECT_EQ(last.toInt(), status(key)) << key.toStdString();
    }
};

TEST_P(CertHistoryTest, MarkingWritesARowOnlyWhereItChangedTheStatus)
{
    const struct {
        const char* number;
        int status;
        bool marked;
        int after;
        const char* row;  // nullptr: none
    } cases[] = {
        {"01", isMatched, true, isCertifying, "send 1>2 clerk3"},
        {"02", isCertifying, false, isCertifying, nullptr},
        {"03", isCertified, false, isCertified, nullptr},
        // Unmatched or held since the list showed it: left as it is.
        {"04", isNew, false, isNew, nullptr},
        {"05", isHeld, false, isHeld, nullptr},
    };
    StatusHistoryReady(db->conn());
    SentInvoiceMarker marker(CurUserId);
    for (const auto& c : cases) {
        const QString key = QStringLiteral("3300") + QLatin1String(c.number);
        add("3300", QLatin1String(c.number), c.status);
        EXPECT_EQ(marker.MarkSentCertifying(key), c.marked) << c.number;
        EXPECT_EQ(status(key), c.after) << c.number;
        EXPECT_EQ(logged(key), c.row ? QStringList{QLatin1String(c.row)} : QStringList()) << c.number;
    }
}

// The send of an invoice is in flight (its record committed, its marking
// not yet begun) when another seat unmatches it: committed at once, or
// holding the invoice's row while the marking waits for it. The marking
// leaves it unmatched and writes no row; the reconciliation after the walk
// marks it, with its own row, and the box counts it. Every history chain
// ends in its invoice's status.
TEST_P(CertHistoryTest, MarkingRacingAnUnmatchOnAnotherSeat)
{
    ASSERT_TRUE(StatusHistoryReady(db->conn()));
    int n = 0;
    for (const bool holdsTheRow : {false, true}) {
        SCOPED_TRACE(holdsTheRow ? "the unmatch holds the row" : "the unmatch committed");
        const QString code = QStringLiteral("360%1").arg(++n);
        const auto a = add(code, "01", isMatched);
        const auto b = add(code, "02", isMatched);
        ListViewData list = listOf({a.indexId(), b.indexId()});
        std::thread seat;
        CertDbSession session;
        const SendOutcome sent =
            SendCheckedInvoices(nullptr, session, list, certPath, BuyerInfo.GouFsh, [&](SendPoint point, int row) {
                if (point != SendPoint::Inserted || row != 1)
                    return;
                if (!holdsTheRow) {
                    auto other = otherSeat();
                    changeByHand(*other, a.indexId(), isMatched, isNew, HistoryAction::Unmatch);
                    return;
                }
                // A seat of its own thread: it changes the row, and commits
                // only while this thread's marking waits for the row.
                std::promise<void> changed;
                seat = std::thread([&] {
                    auto other = otherSeat();
                    DbTransaction t(*other);
                    DbQuery q(other.get());
                    q.setSql(
                        QStringLiteral("update InvoiceMaster set FStatus = 0 where FIndexId = :k and FStatus = 1"));
                    q.bindValue(QStringLiteral(":k"), a.indexId());
                    const int changedRows = q.execSql();
                    StatusChange change;
                    change.key = a.indexId();
                    change.action = HistoryAction::Unmatch;
                    change.oldStatus = isMatched;
                    change.newStatus = isNew;
                    DbQuery h(other.get());
                    bool recorded = false;
                    try {
                        recorded = RecordStatusChange(h, change, CurUserId) == 1;
                    } catch (const DbError&) {
                    }
                    changed.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    if (changedRows == 1 && recorded)
                        t.commit();
                });
                changed.get_future().wait();
            });
        if (seat.joinable())
            seat.join();
        EXPECT_EQ(sent.inserted, 2);
        EXPECT_EQ(sent.marked, 1);
        EXPECT_EQ(sent.reconciled.fromNew, 1);
        EXPECT_EQ(logged(a.indexId()), (QStringList{"unmatch 1>0 clerk3", "send 0>2 clerk3"}));
        EXPECT_EQ(logged(b.indexId()), QStringList{"send 1>2 clerk3"});
        for (const auto& inv : {a, b}) {
            EXPECT_EQ(status(inv.indexId()), isCertifying);
            expectChainEndsInStatus(inv.indexId());
        }
        EXPECT_EQ(SendReportFor(sent).text,
                  QStringLiteral(
                      "已发送 2 张发票。\n认证软件数据库中已有 1 张发票尚未标记为正认证，现已标记（新接收 1 张）。"));
    }
}

// The certification program rewrites RZSJ when it certifies; a record
// whose RZSJ is still the send's own stamp (its LRSJ, to the second) tells
// nothing of the certification, which then counts from the fetch that saw
// it. Sent on the last day of a month and certified in the next.
TEST_P(CertHistoryTest, FetchedResultsCarryTheCertificationTime)
{
    record(add("3400", "01", isCertifying), "0", "2026-02-02 10:11:12", "2026-01-31 23:59:58");
    record(add("3400", "02", isCertifying), "1", "2026-04-01 08:00:00");
    record(add("3400", "03", isCertifying), "99", "2026-04-02 08:00:00");
    // Left alone by the certification program: to the second, or apart by
    // less than one.
    record(add("3400", "04", isCertifying), "0", "2026-01-31 23:59:59", "2026-01-31 23:59:59");
    record(add("3400", "05", isCertifying), "0", "2026-01-31 23:59:59.900", "2026-01-31 23:59:59.100");
    record(add("3400", "06", isCertifying), "0", "");
    record(add("3400", "07", isCertifying), "2", "2026-04-01 08:00:00", "2026-03-31 17:00:00");
    const QString before = HistoryTimeText();
    CertDbSession session;
    const FetchOutcome outcome = FetchCertificationResults(nullptr, session, certPath);
    const QString after = HistoryTimeText();
    EXPECT_EQ(outcome.certified, 4);
    EXPECT_EQ(outcome.failed, 2);
    EXPECT_EQ(logged("340001"), QStringList{"fetch 2>3 clerk3 2026-02-02 10:11:12"});
    EXPECT_EQ(logged("340002"), QStringList{"fetch 2>4 clerk3 2026-04-01 08:00:00"});
    EXPECT_EQ(logged("340003"), QStringList());
    EXPECT_EQ(logged("340007"), QStringList{"fetch 2>4 clerk3 2026-04-01 08:00:00"});
    for (const char* key : {"340004", "340005", "340006"}) {
        const QString time =
            db->scalar("select FCertTime from InvoiceStatusLog where FIndexId = :k", {{":k", QLatin1String(key)}})
                .toString();
        EXPECT_TRUE(time >= before && time <= after) << key << " " << time.toStdString();
        EXPECT_EQ(status(QLatin1String(key)), isCertified) << key;
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// More decided invoices than one batch of updates holds. Between the
// look-up and the updates another seat sets two of them by hand (one in
// each batch) and deletes a third: those keep what was done there, get no
// fetch row, and the closing box counts and names them.
TEST_P(CertHistoryTest, FetchAcrossABatchBoundaryKeepsWhatAnotherSeatChanged)
{
    constexpr int kInvoices = 520;
    QStringList keys;
    for (int i = 1; i <= kInvoices; ++i) {
        const auto inv = add(QStringLiteral("3700"), QStringLiteral("%1").arg(i, 8, 10, QChar(u'0')), isCertifying);
        keys << inv.indexId();
    }
    {
        // All records in one transaction of the certification program.
        FbDatabase program;
        FbConnectParams p;
        p.database = certPath;
        ASSERT_TRUE(program.open(p));
        FbTransaction tr(program);
        FbQuery q(program, tr);
        for (int i = 1; i <= kInvoices; ++i) {
            q.setSql(QStringLiteral("insert into TAB_FWSK_RZ(FPLB,FPHM,RZJG) values('3700',:n,:r)"));
            q.bindValue(QStringLiteral("n"), QStringLiteral("%1").arg(i, 8, 10, QChar(u'0')));
            q.bindValue(QStringLiteral("r"), i % 3 ? QStringLiteral("0") : QStringLiteral("1"));
            q.execSql();
        }
        tr.commit();
    }
    CertDbSession session;
    ASSERT_TRUE(session.Connect(nullptr, certPath));
    const FetchLookup lookup = LookUpFetchedResults(session);
    ASSERT_EQ(lookup.records.size(), kInvoices);

    auto seat = otherSeat();
    // 00000010 is certified in the certification program, 00000510 failed.
    changeByHand(*seat, keys[9], isCertifying, isFailed, HistoryAction::SetFailed);
    changeByHand(*seat, keys[509], isCertifying, isCertified, HistoryAction::SetCertified);
    {
        DbQuery del(seat.get());
        del.setSql(QStringLiteral("delete from InvoiceMaster where FIndexId = :k"));
        del.bindValue(QStringLiteral(":k"), keys[502]);
        ASSERT_EQ(del.execSql(), 1);
    }
    FetchOutcome outcome;
    ApplyFetchedResults(lookup, &outcome);

    EXPECT_EQ(outcome.certified + outcome.failed, kInvoices - 3);
    EXPECT_EQ(outcome.kept, (QStringList{"00000010", "00000503", "00000510"}));
    EXPECT_EQ(status(keys[9]), isFailed);
    EXPECT_EQ(status(keys[509]), isCertified);
    EXPECT_EQ(logged(keys[9]), QStringList{"failed 2>4 clerk3"});
    EXPECT_EQ(logged(keys[509]), QStringList{"certified 2>3 clerk3"});
    EXPECT_EQ(db->scalar("select count(*) from InvoiceStatusLog where FAction = 'fetch'").toInt(), kInvoices - 3);
    for (int i : {0, 498, 499, 500, 519}) {
        EXPECT_EQ(status(keys[i]), (i + 1) % 3 ? isCertified : isFailed) << i;
        expectChainEndsInStatus(keys[i]);
    }
    EXPECT_EQ(FetchReportText(outcome), QString::fromUtf8(StatusChangedMeanwhileText).arg(3)
                                            + QStringLiteral("\n发票号码：00000010、00000503、00000510。"));
}

INSTANTIATE_TEST_SUITE_P(Engines, CertHistoryTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

class CertHistorySqliteTest : public CertTest {};

TEST_F(CertHistorySqliteTest, RefusedHistoryRowUndoesTheFetchedUpdate)
{
    CurUserId = QStringLiteral("clerk3");
    record(add("3500", "01", isCertifying), "0", "2026-03-05 10:11:12");
    // Found to keep the history when it was opened; refusing a row since.
    ASSERT_TRUE(db->database().keepsHistory());
    QSqlQuery ddl(db->conn().database());
    ASSERT_TRUE(ddl.exec("CREATE TRIGGER refuse_log BEFORE INSERT ON InvoiceStatusLog BEGIN "
                         "SELECT RAISE(ABORT, 'no history'); END"))
        << ddl.lastError().text().toStdString();
    CertDbSession session;
    EXPECT_THROW(FetchCertificationResults(nullptr, session, certPath), DbError);
    EXPECT_EQ(status("350001"), isCertifying);
    EXPECT_EQ(db->scalar("select count(*) from InvoiceStatusLog").toInt(), 0);
    CurUserId.clear();
}

// A guarded statement over a batch of keys must find them by key: read by
// status instead, it visits every invoice in that status, and a fetch of
// 10,000 invoices spent three quarters of its time there. Its engine steps
// must not grow with the invoices that share the batch's status.
TEST_F(CertHistorySqliteTest, GuardedBatchStatementsFindTheirInvoicesByKey)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    auto addInvoices = [&](int count, quint32 seed) {
        ASSERT_TRUE(DemoDb::generateInvoices(db->conn(), count, isCertifying, now.addDays(-20), now, seed, &error))
            << error.toStdString();
    };
    addInvoices(600, 7);
    QStringList batch;
    {
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("select FIndexId from InvoiceMaster order by FIndexId"));
        q.open();
        for (; !q.eof() && batch.size() < 250; q.next())
            batch << q.fieldAsString(0);
    }
    ASSERT_EQ(batch.size(), 250);
    ASSERT_TRUE(StatusHistoryReady(db->conn()));
    const struct {
        const char* what;
        std::function<int()> run;
    } statements[] = {
        {"the exchange's guarded move",
         [&] {
             StatusMover mover(QStringLiteral("clerk3"));
             return int(mover.move(batch, isCertifying, isCertified, HistoryAction::Fetch).size());
         }},
        {"a history statement kept to the old status",
         [&] {
             StatusChange change;
             change.action = HistoryAction::Fetch;
             change.oldStatus = isCertifying;
             change.newStatus = isCertified;
             change.rowCondition = HistoryRowCondition::OldStatus;
             DbQuery history(&db->conn());
             return RecordStatusChanges(history, batch, change, QStringLiteral("clerk3"));
         }},
    };
    auto stepsOf = [&](const auto& statement) {
        int done = 0;
        const qint64 steps = SqliteStepsOf(db->conn(), [&] {
            DbTransaction t(db->conn());
            done = statement.run();
            t.rollback();
        });
        EXPECT_EQ(done, 250) << statement.what;
        return steps;
    };
    qint64 few[2] = {};
    for (int i = 0; i < 2; ++i)
        few[i] = stepsOf(statements[i]);
    addInvoices(9000, 11);
    for (int i = 0; i < 2; ++i) {
        const qint64 many = stepsOf(statements[i]);
        EXPECT_GT(few[i], 0) << statements[i].what;
        EXPECT_LT(many, few[i] * 3 / 2) << statements[i].what << ": " << few[i] << " steps among 600 invoices, " << many
                                        << " among 9,600";
    }
}

}  // namespace
