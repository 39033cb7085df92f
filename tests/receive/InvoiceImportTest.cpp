/*
 * Tests invoice storing on both backends. It checks each InvoiceMaster column written for
 * old-style and fully digital invoices, and the InvoiceDetail and InvoiceList rows. It checks that
 * a duplicate is skipped and that a failing statement or a refusing pre-commit callback rolls the
 * whole invoice back. ImportInvoice leaves no transaction open after it returns. StoreInvoice
 * refuses to run outside a transaction and leaves commit or rollback to the caller.
 * EInvoiceRefusal is tested on its own, one case per reason an invoice is turned away before
 * anything is written.
 */
#include <QSqlQuery>
#include <QVariant>

#include "ReceiveTestSupport.h"
#include "platform/sql/Database.h"
#include "receive/InvoiceImport.h"
#include "support/BackendTest.h"

namespace {

// A fixed receive time lets the stored FRecivetime text be compared exactly; the duplicate test
// adds a day to it.
const QDateTime kReceivedAt(QDate(2026, 12, 18), QTime(9, 30, 15));

class InvoiceImportTest : public BackendTest {
protected:
    // The table name is spliced into the SQL, while the key is bound as a parameter.
    int count(const QString& table, const QString& key)
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE FIndexId = :k").arg(table), {{"k", key}})
            .toInt();
    }
    int rows(const QString& table) { return db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(); }
    QString column(const QString& key, const QString& name)
    {
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("SELECT * FROM InvoiceMaster WHERE FIndexId = :k"));
        q.bindValue(QStringLiteral("k"), key);
        q.open();
        // "<no row>" makes a missing master row fail visibly instead of matching an expected empty
        // column.
        return q.eof() ? QStringLiteral("<no row>") : q.fieldAsString(name);
    }
    // Makes the database refuse an item-list line whose goods name is "坏".
    void refuseBadListLines()
    {
        // PostgreSQL needs a plpgsql trigger function that raises. SQLite uses a WHEN trigger
        // whose RAISE(ABORT) aborts the insert. Both fail only the line named "坏".
        if (pg()) {
            db->exec(
                QStringLiteral("CREATE FUNCTION refuse_bad() RETURNS trigger AS $$ BEGIN IF NEW.FGoodsName = '坏' THEN "
                               "RAISE EXCEPTION 'bad line'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
            db->exec(QStringLiteral(
                "CREATE TRIGGER refuse_bad BEFORE INSERT ON InvoiceList FOR EACH ROW EXECUTE FUNCTION refuse_bad()"));
        } else {
            db->exec(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON InvoiceList WHEN NEW.FGoodsName = '坏' "
                                    "BEGIN SELECT RAISE(ABORT, 'bad line'); END"));
        }
    }
};

// An old-style key is code followed by number: 044031900111 + 00012345 gives 04403190011100012345.
// FInvID is "0" for this kind, and FItemsFlag is "是" because the sample has an item list.
TEST_P(InvoiceImportTest, WritesEveryColumnOfAnOldStyleInvoice)
{
    const EInvoice inv = SampleOldStyleInvoice();
    const ImportOutcome o = ImportInvoice(db->conn(), inv, kReceivedAt);
    ASSERT_EQ(o.result, ImportOutcome::Result::Stored) << o.reason.toStdString();
    const QString key = QStringLiteral("04403190011100012345");
    EXPECT_EQ(o.key, key);

    const std::pair<const char*, QString> expected[] = {
        {"FIndexId", key},
        {"FInvCode", QStringLiteral("044031900111")},
        {"FInvNumber", QStringLiteral("00012345")},
        {"FInvID", QStringLiteral("0")},
        {"FDate", QStringLiteral("20260315")},
        {"FCustName", inv.buyerName},
        {"FCustTaxID", inv.buyerTaxId},
        {"FCustOrderId", QString()},
        {"FAddressTel", inv.buyerAddressTel},
        {"FBankAccount", inv.buyerBank},
        {"FSaleName", inv.sellerName},
        {"FSaleTaxID", inv.sellerTaxId},
        {"FSaleAddr", inv.sellerAddressTel},
        {"FSaleBank", inv.sellerBank},
        {"FMM1", inv.cipher[0]},
        {"FMM2", inv.cipher[1]},
        {"FMM3", inv.cipher[2]},
        {"FMM4", inv.cipher[3]},
        {"FGather", QStringLiteral("张伟")},
        {"FChecker", QStringLiteral("王芳")},
        {"FMaker", QStringLiteral("李娜")},
        {"FNoTaxSum", QStringLiteral("1000")},
        {"FTax", QStringLiteral("130")},
        {"FTaxRate", QStringLiteral("13%")},
        {"FMainGoodsName", QStringLiteral("*办公用品*打印纸")},
        {"FRemark", QStringLiteral("合同号 A-1\\r\\n第二行")},
        {"FStatus", QStringLiteral("0")},
        {"FRecivetime", QStringLiteral("2026-12-18 09:30:15")},
        {"FItemsFlag", QStringLiteral("是")},
        {"FIsCancle", QStringLiteral("0")},
    };
    // Both sides go through TrimDecimalText, so numeric columns compare by the same trimmed text
    // whichever backend returned them.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(TrimDecimalText(column(key, QString::fromLatin1(name))), TrimDecimalText(value)) << name;

    // The sample's two goods lines give two detail rows, numbered by FNo from 1; its one item-list
    // line gives one InvoiceList row.
    EXPECT_EQ(count(QStringLiteral("InvoiceDetail"), key), 2);
    EXPECT_EQ(count(QStringLiteral("InvoiceList"), key), 1);
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT FGoodsName FROM InvoiceDetail WHERE FIndexId = :k AND FNo = 2"), {{"k", key}})
            .toString(),
        QStringLiteral("*办公用品*墨盒"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT FSum FROM InvoiceDetail WHERE FIndexId = :k AND FNo = 1"), {{"k", key}})
                  .toDouble(),
              600.0);
}

// A fully digital invoice has no code, so its key is the number alone. It gets FInvID "1", no
// cipher and no list rows.
TEST_P(InvoiceImportTest, FullyDigitalInvoiceIsKeyedByItsNumberAlone)
{
    const EInvoice inv = SampleFullyDigitalInvoice();
    const ImportOutcome o = ImportInvoice(db->conn(), inv, kReceivedAt);
    ASSERT_EQ(o.result, ImportOutcome::Result::Stored) << o.reason.toStdString();
    EXPECT_EQ(o.key, inv.number);
    EXPECT_EQ(column(inv.number, QStringLiteral("FInvCode")), QString());
    EXPECT_EQ(column(inv.number, QStringLiteral("FInvID")), QStringLiteral("1"));
    EXPECT_EQ(column(inv.number, QStringLiteral("FMM1")), QString());
    EXPECT_EQ(column(inv.number, QStringLiteral("FItemsFlag")), QStringLiteral("否"));
    // "*" is printed for an exempt tax: stored as nothing owed.
    EXPECT_EQ(TrimDecimalText(column(inv.number, QStringLiteral("FTax"))), QStringLiteral("0"));
    EXPECT_EQ(count(QStringLiteral("InvoiceDetail"), inv.number), 1);
    EXPECT_EQ(count(QStringLiteral("InvoiceList"), inv.number), 0);
}

// The second import changes the seller and the time, yet it is still a Duplicate with the same
// key. The first row stays as it was, and every row count is unchanged.
TEST_P(InvoiceImportTest, DuplicateIsSkippedAndNamed)
{
    const EInvoice inv = SampleOldStyleInvoice();
    ASSERT_EQ(ImportInvoice(db->conn(), inv, kReceivedAt).result, ImportOutcome::Result::Stored);
    EInvoice again = inv;
    again.sellerName = QStringLiteral("另一个名称");
    const ImportOutcome o = ImportInvoice(db->conn(), again, kReceivedAt.addDays(1));
    EXPECT_EQ(o.result, ImportOutcome::Result::Duplicate);
    EXPECT_EQ(o.key, EInvoiceKey(inv));
    EXPECT_EQ(rows(QStringLiteral("InvoiceMaster")), 1);
    EXPECT_EQ(rows(QStringLiteral("InvoiceDetail")), 2);
    EXPECT_EQ(rows(QStringLiteral("InvoiceList")), 1);
    EXPECT_EQ(column(o.key, QStringLiteral("FSaleName")), inv.sellerName);
}

TEST_P(InvoiceImportTest, FailedStatementLeavesNothingOfTheInvoice)
{
    refuseBadListLines();
    EInvoice inv = SampleOldStyleInvoice();
    // The appended copy of the first list line is renamed "坏", so the trigger fails a later list
    // insert after the master and detail rows were already written.
    inv.itemList.append(inv.itemList.first());
    inv.itemList.last().goodsName = QStringLiteral("坏");
    const ImportOutcome o = ImportInvoice(db->conn(), inv, kReceivedAt);
    EXPECT_EQ(o.result, ImportOutcome::Result::Failed);
    EXPECT_FALSE(o.reason.isEmpty());
    // ImportInvoice must close its own transaction even on failure; the next import on the same
    // connection proves the connection still works.
    EXPECT_FALSE(db->conn().inTransaction());
    EXPECT_EQ(rows(QStringLiteral("InvoiceMaster")), 0);
    EXPECT_EQ(rows(QStringLiteral("InvoiceDetail")), 0);
    EXPECT_EQ(rows(QStringLiteral("InvoiceList")), 0);
    // The connection goes on: the next invoice is stored.
    EXPECT_EQ(ImportInvoice(db->conn(), SampleFullyDigitalInvoice(), kReceivedAt).result,
              ImportOutcome::Result::Stored);
}

TEST_P(InvoiceImportTest, RefusalOfTheStepBeforeCommitRollsBack)
{
    // The callback runs just before commit. When it returns false, everything is rolled back and
    // its reason text becomes the outcome's reason.
    const ImportOutcome o =
        ImportInvoice(db->conn(), SampleOldStyleInvoice(), kReceivedAt, [](const QString&, QString* reason) {
            *reason = QStringLiteral("磁盘已满");
            return false;
        });
    EXPECT_EQ(o.result, ImportOutcome::Result::Failed);
    EXPECT_EQ(o.reason, QStringLiteral("磁盘已满"));
    EXPECT_EQ(rows(QStringLiteral("InvoiceMaster")), 0);
    EXPECT_EQ(rows(QStringLiteral("InvoiceDetail")), 0);
}

// Several invoices of one message and a row of the caller's own in the
// caller's transaction: a failed or duplicate invoice leaves the others.
TEST_P(InvoiceImportTest, StoresSeveralInvoicesInTheCallersTransaction)
{
    refuseBadListLines();
    db->exec(QStringLiteral("CREATE TABLE CallerLog (note TEXT)"));
    // The caller opens the transaction. Each StoreInvoice below undoes only its own rows on
    // failure, so the others survive to the caller's commit.
    ASSERT_TRUE(db->conn().beginTrans());
    const EInvoice first = SampleOldStyleInvoice(QStringLiteral("00000001"));
    EInvoice bad = SampleOldStyleInvoice(QStringLiteral("00000002"));
    bad.itemList.first().goodsName = QStringLiteral("坏");
    const EInvoice digital = SampleFullyDigitalInvoice();
    EXPECT_EQ(StoreInvoice(db->conn(), first, kReceivedAt).result, ImportOutcome::Result::Stored);
    EXPECT_EQ(StoreInvoice(db->conn(), bad, kReceivedAt).result, ImportOutcome::Result::Failed);
    // Storing first again inside the same open transaction is already seen as a duplicate.
    EXPECT_EQ(StoreInvoice(db->conn(), first, kReceivedAt).result, ImportOutcome::Result::Duplicate);
    EXPECT_EQ(StoreInvoice(db->conn(), digital, kReceivedAt).result, ImportOutcome::Result::Stored);
    // A raw query on the same QSqlDatabase writes inside the caller's transaction.
    QSqlQuery q(db->conn().database());
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO CallerLog (note) VALUES ('message 1')")));
    ASSERT_TRUE(db->conn().commitTrans()) << db->conn().lastError().toStdString();

    // first and digital make 2 master rows. Detail rows come to 2 for the old-style sample plus 1
    // for the digital one, 3 in all; the bad invoice leaves none.
    EXPECT_EQ(rows(QStringLiteral("InvoiceMaster")), 2);
    EXPECT_EQ(count(QStringLiteral("InvoiceMaster"), EInvoiceKey(bad)), 0);
    EXPECT_EQ(count(QStringLiteral("InvoiceDetail"), EInvoiceKey(bad)), 0);
    EXPECT_EQ(rows(QStringLiteral("InvoiceDetail")), 3);
    EXPECT_EQ(rows(QStringLiteral("CallerLog")), 1);
}

TEST_P(InvoiceImportTest, CallersRollbackTakesItsInvoicesAway)
{
    ASSERT_TRUE(db->conn().beginTrans());
    EXPECT_EQ(StoreInvoice(db->conn(), SampleOldStyleInvoice(), kReceivedAt).result, ImportOutcome::Result::Stored);
    // StoreInvoice never commits, so the caller's rollback takes its invoice away.
    ASSERT_TRUE(db->conn().rollbackTrans());
    EXPECT_EQ(rows(QStringLiteral("InvoiceMaster")), 0);
    EXPECT_EQ(rows(QStringLiteral("InvoiceDetail")), 0);
}

TEST_P(InvoiceImportTest, StoreOutsideATransactionIsRefused)
{
    // With no transaction open, StoreInvoice fails and writes nothing.
    const ImportOutcome o = StoreInvoice(db->conn(), SampleOldStyleInvoice(), kReceivedAt);
    EXPECT_EQ(o.result, ImportOutcome::Result::Failed);
    EXPECT_EQ(rows(QStringLiteral("InvoiceMaster")), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, InvoiceImportTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

// Invoices the store does not take, each with its reason.
struct RefusalCase {
    const char* name;
    void (*spoil)(EInvoice&);
    const char* reasonPart;
};

const RefusalCase kRefusals[] = {
    {"NoNumber", [](EInvoice& i) { i.number.clear(); }, "没有发票号码"},
    {"NumberNotDigits", [](EInvoice& i) { i.number = QStringLiteral("12/../34"); }, "发票号码"},
    {"NoCodeOldStyle", [](EInvoice& i) { i.code.clear(); }, "没有发票代码"},
    {"DateNoDate", [](EInvoice& i) { i.date = QStringLiteral("20260231"); }, "开票日期不是日期"},
    {"DateWrongForm", [](EInvoice& i) { i.date = QStringLiteral("2026-03-15"); }, "开票日期不是日期"},
    {"AmountNotNumber", [](EInvoice& i) { i.amount = QStringLiteral("1,000.00"); }, "金额不是数字"},
    {"AmountsDoNotAddUp", [](EInvoice& i) { i.total = QStringLiteral("1130.01"); }, "不等于价税合计"},
    {"LongSellerName", [](EInvoice& i) { i.sellerName = QString(300, u'名'); }, "销售方名称超过100个字符"},
    {"LineCountNotNumber", [](EInvoice& i) { i.lines[1].count = QStringLiteral("四"); }, "货物第2行的数量不是数字"},
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class InvoiceRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(InvoiceRefusalTest, IsRefusedWithItsReason)
{
    EInvoice inv = SampleOldStyleInvoice();
    // The untouched sample must pass first, so each refusal comes from its own spoil alone.
    ASSERT_EQ(EInvoiceRefusal(inv), QString());
    GetParam().spoil(inv);
    EXPECT_TRUE(EInvoiceRefusal(inv).contains(QString::fromUtf8(GetParam().reasonPart)))
        << EInvoiceRefusal(inv).toStdString();
}

// Each run is named after its case, for example
// Cases/InvoiceRefusalTest.IsRefusedWithItsReason/NoNumber.
INSTANTIATE_TEST_SUITE_P(Cases, InvoiceRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InvoiceRefusal, RefusedInvoiceWritesNothing)
{
    TestDb db;
    ASSERT_TRUE(db.ok());
    EInvoice inv = SampleOldStyleInvoice();
    // A month of 13 is refused before anything is written, so the result is Refused rather than
    // Failed.
    inv.date = QStringLiteral("20261341");
    const ImportOutcome o = ImportInvoice(db.conn(), inv, kReceivedAt);
    EXPECT_EQ(o.result, ImportOutcome::Result::Refused);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 0);
}

}  // namespace
