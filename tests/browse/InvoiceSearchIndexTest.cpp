// The invoice search's own index: on random invoices its answers equal the
// scan's for thousands of searches, before and after invoices come, go and
// get new order numbers; and where the database allows no index, the
// search scans and says so once.

#include "BrowseFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>

#include "browse/InvoiceDetailLogic.h"
#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchIndex.h"
#include "browse/InvoiceSearchLogic.h"
#include "browse/InvoiceSearchU.h"
#include "common/Commonu.h"

namespace {

struct Found {
    QStringList keys;
    bool more = false;
};

class SearchIndex : public BrowseDb {
protected:
    Found run(const InvoiceQueryStatement& st)
    {
        DbQuery query(&db->conn());
        const InvoiceSearchResult r = RunInvoiceSearch(query, st);
        Found f;
        for (const ListRow& row : r.rows)
            f.keys << row.cells.value(colIndexId);
        f.more = r.more;
        return f;
    }

    // Every search through the index and through the scan: the same rows
    // in the same order. Returns how many searches found something.
    int compare(InvoiceSearchIndex& index, const QStringList& searches)
    {
        int hits = 0;
        for (const QString& text : searches) {
            const Found scan = run(BuildInvoiceSearch(text));
            const Found indexed = run(index.statement(text, true));
            EXPECT_EQ(indexed.keys, scan.keys) << text.toStdString();
            EXPECT_EQ(indexed.more, scan.more) << text.toStdString();
            if (!scan.keys.isEmpty())
                ++hits;
            if (HasFailure())
                break;
        }
        return hits;
    }

    // What clerks type: parts of the four texts and of order numbers,
    // amounts as written, in full-width digits, in other case, several
    // words, Chinese characters alone and in pairs, and words found nowhere.
    QStringList searches(int count, quint32 seed)
    {
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("select FInvCode, FInvNumber, FSaleTaxID, FSaleName, FCustOrderId, FNoTaxSum, FTax "
                                "from InvoiceMaster"));
        q.open();
        QVector<QStringList> rows;
        for (; !q.eof(); q.next()) {
            QStringList r;
            for (int i = 0; i < 7; ++i)
                r << q.fieldAsString(i);
            rows << r;
        }
        q.close();
        QRandomGenerator rng(seed);
        auto part = [&](const QString& s) {
            if (s.isEmpty())
                return QStringLiteral("无");
            const int length = 1 + int(rng.bounded(std::min<qsizetype>(s.size(), 7)));
            return s.mid(rng.bounded(int(s.size() - length + 1)), length);
        };
        QStringList texts;
        while (texts.size() < count) {
            const QStringList& r = rows.at(rng.bounded(int(rows.size())));
            switch (rng.bounded(10)) {
            case 0:
            case 1:
            case 2:
                texts << part(r.at(rng.bounded(5)));
                break;
            case 3: {
                qint64 cents = 0;
                ParseAmountCents(r.at(5 + rng.bounded(2)), &cents);
                texts << (rng.bounded(2) ? FormatCents(cents) : QString::number(cents / 100.0, 'f', 2));
                break;
            }
            case 4: {
                QString digits = part(r.at(1));
                for (QChar& c : digits)
                    if (c.isDigit())
                        c = QChar(char16_t(0xFF10 + (c.unicode() - u'0')));
                texts << digits;
                break;
            }
            case 5:
                texts << part(r.at(2)).toLower();
                break;
            case 6:
                texts << part(r.at(3)) + QStringLiteral(" ") + part(r.at(rng.bounded(5)));
                break;
            case 7:
                texts << part(r.at(3)).left(1 + rng.bounded(2));
                break;
            case 8:
                texts << QStringLiteral("%1%2").arg(r.at(3).left(2), QString::number(rng.bounded(100)));
                break;
            default:
                texts << QString(QChar(char16_t(0x4E00 + rng.bounded(0x5000)))) + part(r.at(3));
                break;
            }
        }
        return texts;
    }

    void generate(int count, quint32 seed)
    {
        QString error;
        ASSERT_TRUE(DemoDb::generateInvoices(db->conn(), count, isNew, at(2024, 1, 1), at(2024, 12, 31), seed, &error))
            << error.toStdString();
    }
};

}  // namespace

TEST_P(SearchIndex, AnswersEqualTheScansAsInvoicesComeAndGo)
{
    generate(pg() ? 1500 : 3000, 11);
    // The index on a connection of its own, as the searcher keeps it: what
    // the test's connection writes is another program's work to it.
    DbConnection own;
    own.setConnectionString(db->conn().connectionString());
    ASSERT_TRUE(own.open()) << own.lastError().toStdString();
    InvoiceSearchIndex index(own);
    index.setBatch(700);  // the first build in several transactions
    index.prepare();
    if (!pg())
        EXPECT_EQ(index.lastAdded(), 3000);
    ASSERT_EQ(index.kind(), pg() ? InvoiceSearchIndex::Kind::PgTrigram : InvoiceSearchIndex::Kind::SqliteTrigram);
    EXPECT_TRUE(index.takeNote().isEmpty());
    const int rounds = pg() ? 600 : 1200;
    EXPECT_GT(compare(index, searches(rounds, 1)), rounds / 2);

    // Few candidates from the trigram table or many: both ways the scan's rows.
    index.setCandidateCap(20);
    compare(index, searches(rounds / 2, 2));
    index.setCandidateCap(InvoiceSearchIndex::DefaultCandidateCap);

    // Another program receives, deletes (the newest too, and one received
    // again under its key), and the clerk saves order numbers.
    generate(300, 12);
    db->exec(QStringLiteral("delete from InvoiceMaster where FIndexId in (select FIndexId from InvoiceMaster "
                            "order by FIndexId limit 40)"));
    const QString newest = pg() ? QString()
                                : db->scalar(QStringLiteral("select FIndexId from InvoiceMaster order by rowid desc "
                                                            "limit 1"))
                                      .toString();
    if (!newest.isEmpty()) {
        db->exec(QStringLiteral("create temp table again as select * from InvoiceMaster where FIndexId = :k"),
                 {{":k", newest}});
        db->exec(QStringLiteral("delete from InvoiceMaster where FIndexId = :k"), {{":k", newest}});
        db->exec(QStringLiteral("update again set FRecivetime = '2025-02-02 10:00:00'"));
        db->exec(QStringLiteral("insert into InvoiceMaster select * from again"));
    }
    CommDBConn = &db->conn();
    InitSharedQueries();
    const QStringList someKeys = run(BuildInvoiceSearch(QStringLiteral("0"))).keys.mid(0, 5);  // keys of five invoices
    for (const QString& key : someKeys)
        EXPECT_TRUE(InvoiceDetailLogic::SaveOrderId(key, QStringLiteral("新单号-") + key.right(4)));
    FreeSharedQueries();
    CommDBConn = nullptr;

    index.prepare();
    ASSERT_EQ(index.kind(), pg() ? InvoiceSearchIndex::Kind::PgTrigram : InvoiceSearchIndex::Kind::SqliteTrigram);
    if (!pg()) {
        EXPECT_GE(index.lastRemoved(), 1);
        EXPECT_GE(index.lastAdded(), 1);
        EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from InvoiceSearchText")).toInt(),
                  db->scalar(QStringLiteral("select count(*) from InvoiceMaster")).toInt());
        EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from InvoiceSearchText s where not exists (select 1 "
                                            "from InvoiceMaster m where m.rowid = s.FMasterRow and m.FIndexId = "
                                            "s.FIndexId and m.FRecivetime = s.FRecivetime)"))
                      .toInt(),
                  0);
    }
    EXPECT_EQ(run(index.statement(QStringLiteral("新单号"), true)).keys.size(), someKeys.size());
    compare(index, searches(rounds / 2, 3));
    if (!newest.isEmpty())
        EXPECT_EQ(run(index.statement(newest.mid(10), true)).keys, QStringList{newest});

    // Nothing written since: the next prepare takes nothing in or out.
    index.prepare();
    EXPECT_EQ(index.lastAdded(), 0);
    EXPECT_EQ(index.lastRemoved(), 0);
}

// A companion table without rowids leaves SQLite no way to follow it: the
// window scans, as before, and says why once.
using SearchWithoutIndex = SearchIndex;

TEST_P(SearchWithoutIndex, TheWindowScansAndSaysSoOnce)
{
    ddl(QStringLiteral("ALTER TABLE InvoiceMaster RENAME TO InvoiceMasterOld"));
    ddl(QStringLiteral("CREATE TABLE InvoiceMaster (FIndexId TEXT COLLATE NOCASE PRIMARY KEY, FInvCode, FInvNumber, "
                       "FInvID, FDate, FCustName, FCustTaxID, FCustOrderId, FAddressTel, FBankAccount, FSaleName, "
                       "FSaleTaxID, FSaleAddr, FSaleBank, FMM1, FMM2, FMM3, FMM4, FGather, FChecker, FMaker, "
                       "FNoTaxSum REAL, FTax REAL, FTaxRate, FMainGoodsName, FRemark, FStatus INTEGER, FRecivetime, "
                       "FItemsFlag, FIsCancle) WITHOUT ROWID"));
    ddl(QStringLiteral("DROP TABLE InvoiceMasterOld"));
    add("144031900111", "20748687", isNew, at(2024, 3, 3),
        [](DemoDb::Invoice& i) { i.saleName = QStringLiteral("深圳华强电子有限公司"); });

    TInvoiceSearchFrm w(nullptr);
    w.show();
    QLineEdit* edit = w.findChild<QLineEdit*>("edtSearch");
    QLabel* line = w.findChild<QLabel*>("lbResult");
    const QString note = QString::fromUtf8(SearchScanNoteText);
    for (const char* text : {"华强", "20748687"}) {
        edit->setText(QString::fromUtf8(text));
        w.Search();
        QElapsedTimer t;
        t.start();
        while (line->text() == QString::fromUtf8(SearchRunningText) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(w.listModel()->rowCount(), 1) << text;
        EXPECT_EQ(line->text(), QStringLiteral("找到1张发票。\n") + note) << text;
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, SearchIndex, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(SQLite, SearchWithoutIndex, ::testing::Values(TestBackend::SQLite), BackendName);

// A login that may read the tables but make nothing on them: no trigram
// index, the scan, said once.
using SearchByReader = SearchIndex;

TEST_P(SearchByReader, ANonOwnerScansAndIsToldOnce)
{
    add("144031900111", "20748687", isNew, at(2024, 3, 3),
        [](DemoDb::Invoice& i) { i.saleName = QStringLiteral("深圳华强电子有限公司"); });
    const QString role = QStringLiteral("fprz_search_reader_%1").arg(QCoreApplication::applicationPid());
    ddl(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
    ddl(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role));
    {
        DbConnection reader;
        reader.setConnectionString(QString(db->initString()).replace("User ID=postgres", "User ID=" + role));
        ASSERT_TRUE(reader.open()) << reader.lastError().toStdString();
        InvoiceSearchIndex index(reader);
        index.prepare();
        EXPECT_EQ(index.kind(), InvoiceSearchIndex::Kind::Scan);
        EXPECT_EQ(index.takeNote(), QString::fromUtf8(SearchScanNoteText));
        EXPECT_EQ(index.takeNote(), QString());
        index.prepare();
        EXPECT_EQ(index.takeNote(), QString());
        DbQuery query(&reader);
        const InvoiceSearchResult found = RunInvoiceSearch(query, index.statement(QStringLiteral("华强"), true));
        ASSERT_EQ(found.rows.size(), 1);
        EXPECT_EQ(found.rows[0].cells.value(colInvNumber), "20748687");
    }
    ddl(QStringLiteral("DROP OWNED BY %1").arg(role));
    ddl(QStringLiteral("DROP ROLE %1").arg(role));
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, SearchByReader, ::testing::Values(TestBackend::PostgreSQL), BackendName);
