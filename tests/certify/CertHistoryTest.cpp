// The history rows of the send's marking and of the fetched results.

#include "CertFixture.h"

#include <QSqlError>
#include <QSqlQuery>

#include "certify/CertFetch.h"
#include "certify/CertSend.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"

namespace {

class CertHistoryTest : public CertTest {
protected:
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

    // "action old→new user certTime" of every history row of key, oldest first.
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
};

TEST_F(CertHistoryTest, MarkingWritesARowOnlyWhereTheStatusChanged)
{
    add("3300", "01", isMatched);
    add("3300", "02", isCertifying);
    add("3300", "03", isCertified);
    EXPECT_TRUE(MarkInvoicesCertifying({{"330001", "01"}, {"330002", "02"}, {"330003", "03"}}).ok());
    EXPECT_EQ(logged("330001"), QStringList{"send 1>2 clerk3"});
    EXPECT_EQ(logged("330002"), QStringList());
    EXPECT_EQ(logged("330003"), QStringList());
    EXPECT_EQ(status("330003"), isCertified);
}

TEST_F(CertHistoryTest, FetchedResultsCarryTheCertificationTime)
{
    record(add("3400", "01", isCertifying), "0", "2026-03-05 10:11:12");
    record(add("3400", "02", isCertifying), "1", "2026-04-01 08:00:00");
    record(add("3400", "03", isCertifying), "99", "2026-04-02 08:00:00");
    // Certified alike but at other times, one without a time: each keeps
    // its own although they are written together.
    record(add("3400", "04", isCertifying), "0", "2026-03-06 09:30:00");
    record(add("3400", "05", isCertifying), "0", "");
    record(add("3400", "06", isCertifying), "2", "2026-04-01 08:00:00");
    CertDbSession session;
    const FetchOutcome outcome = FetchCertificationResults(nullptr, session, certPath);
    EXPECT_EQ(outcome.certified, 3);
    EXPECT_EQ(outcome.failed, 2);
    EXPECT_EQ(logged("340001"), QStringList{"fetch 2>3 clerk3 2026-03-05 10:11:12"});
    EXPECT_EQ(logged("340002"), QStringList{"fetch 2>4 clerk3 2026-04-01 08:00:00"});
    EXPECT_EQ(logged("340003"), QStringList());
    EXPECT_EQ(logged("340004"), QStringList{"fetch 2>3 clerk3 2026-03-06 09:30:00"});
    EXPECT_EQ(logged("340005"), QStringList{"fetch 2>3 clerk3"});
    EXPECT_EQ(logged("340006"), QStringList{"fetch 2>4 clerk3 2026-04-01 08:00:00"});
    for (const char* key : {"340001", "340004", "340005"})
        EXPECT_EQ(status(QString::fromLatin1(key)), isCertified) << key;
    EXPECT_EQ(status("340006"), isFailed);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(CertHistoryTest, RefusedHistoryRowUndoesTheFetchedUpdate)
{
    record(add("3500", "01", isCertifying), "0", "2026-03-05 10:11:12");
    ASSERT_TRUE(StatusHistoryReady(db->conn()));
    QSqlQuery ddl(db->conn().database());
    ASSERT_TRUE(ddl.exec("CREATE TRIGGER refuse_log BEFORE INSERT ON InvoiceStatusLog BEGIN "
                         "SELECT RAISE(ABORT, 'no history'); END"))
        << ddl.lastError().text().toStdString();
    CertDbSession session;
    EXPECT_THROW(FetchCertificationResults(nullptr, session, certPath), DbError);
    EXPECT_EQ(status("350001"), isCertifying);
    EXPECT_EQ(logged("350001"), QStringList());
}

}  // namespace
