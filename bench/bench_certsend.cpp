// Sending matched invoices into the certification database, against
// Firebird's own isql-fb inserting the same records with a commit each.
//
// Each round sends the invoices into a fresh certification database (the
// send's walk: enterprise query, a duplicate query and a committed insert
// per invoice, each followed by its marking in the invoice database, and
// the look-up of invoices left unmarked), and runs isql-fb
// on a script with the same records, one insert and one commit each, into
// another fresh database; the two alternate which goes first.
// Usage: bench_certsend [invoices] [rounds]   (default 1000, 5)

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#include "BenchApp.h"
#include "CertBench.h"
#include "browse/InvoiceListLogic.h"
#include "certify/CertDbSession.h"
#include "certify/CertSend.h"
#include "common/InvoiceStatus.h"
#include "platform/desktop/DialogService.h"
#include "platform/text/Gbk.h"

using namespace certbench;

namespace {

ListViewData MatchedList(DbConnection& conn)
{
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select * from InvoiceMaster where FStatus = 1 order by FIndexId"));
    q.open();
    ListViewData list;
    list.captions = InvoiceListCaptions();
    list.rows = FetchInvoiceRows(q);
    for (ListRow& r : list.rows)
        r.checked = true;
    return list;
}

QString Literal(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return QLatin1Char('\'') + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\'');
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    return QLatin1Char('\'') + v.toString().replace(u'\'', QLatin1String("''")) + QLatin1Char('\'');
}

// The insert with its values written in, one per record, each committed.
QByteArray IsqlScript(const ListViewData& list)
{
    QString script;
    for (const ListRow& row : list.rows) {
        const SqlParams params = InsertParams(DeriveCertRecord(row), QStringLiteral("3100000001"));
        QString sql = QString::fromUtf8(InsertRecordSql);
        // Longest names first, so :RZSJ does not eat part of another name.
        SqlParams sorted = params;
        std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& p : sorted)
            sql.replace(p.first, Literal(p.second));
        script += sql + QStringLiteral(";\ncommit;\n");
    }
    return Gbk::fromUnicode(script);
}

int Count(const QString& path)
{
    FbDatabase db;
    FbConnectParams p;
    p.database = path;
    if (!db.open(p))
        return -1;
    FbTransaction tr(db);
    FbQuery q(db, tr);
    q.setSql(QStringLiteral("select count(*) as N from TAB_FWSK_RZ"));
    q.open();
    return q.fieldAsString(QStringLiteral("N")).toInt();
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 1000, 5);
    const int count = bench.count;
    const int rounds = bench.rounds;
    ScriptedDialogService& dialogs = bench.dialogs;  // any box is a failure of the run
    const QString isqlFb = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isqlFb.isEmpty()) {
        std::fprintf(stderr, "isql-fb not found\n");
        return 1;
    }

    Folder folder;
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    if (!DemoDb::generateInvoices(folder.conn(), count, isMatched, MonthFirstDay(now), now, 11, &error)) {
        std::fprintf(stderr, "cannot generate invoices: %s\n", qPrintable(error));
        return 1;
    }
    const ListViewData list = MatchedList(folder.conn());
    const QString scriptPath = folder.path(QStringLiteral("inserts.sql"));
    {
        QFile f(scriptPath);
        f.open(QIODevice::WriteOnly);
        f.write(IsqlScript(list));
    }
    std::printf("%d matched invoices, %d paired rounds\n", int(list.rows.size()), rounds);

    std::vector<double> ours, floor, ratio;
    for (int round = 0; round < rounds; ++round) {
        const QString sendDb = folder.freshCertDb(QStringLiteral("send%1.gdb").arg(round));
        const QString isqlDb = folder.freshCertDb(QStringLiteral("isql%1.gdb").arg(round));
        folder.conn().database().exec(QStringLiteral("update InvoiceMaster set FStatus = 1"));
        double sendMs = 0, isqlMs = 0;
        auto runSend = [&] {
            CertDbSession session;
            sendMs = TimedMs([&] { SendCheckedInvoices(nullptr, session, list, sendDb, DemoDb::demoBuyerTaxId()); });
        };
        auto runIsql = [&] {
            isqlMs = TimedMs([&] {
                QProcess p;
                p.setStandardOutputFile(QProcess::nullDevice());
                p.start(isqlFb,
                        {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("GB_2312"),
                         QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"), scriptPath, isqlDb});
                p.waitForFinished(-1);
            });
        };
        if (round % 2) {
            runIsql();
            runSend();
        } else {
            runSend();
            runIsql();
        }
        const int sent = Count(sendDb), inserted = Count(isqlDb);
        if (sent != count || inserted != count || !dialogs.shown().isEmpty()) {
            std::fprintf(stderr, "round %d: send stored %d, isql-fb %d of %d; boxes: %s\n", round, sent, inserted,
                         count, qPrintable(dialogs.texts().join(" | ")));
            return 1;
        }
        ours.push_back(sendMs);
        floor.push_back(isqlMs);
        ratio.push_back(sendMs / isqlMs);
        QFile::remove(sendDb);
        QFile::remove(isqlDb);
    }
    PrintSpread("send + marking (ms)", ours, "ms");
    PrintSpread("isql-fb, same inserts, commit each (ms)", floor, "ms");
    PrintSpread("ratio send / isql-fb (goal <= 1.0)", ratio, "x");
    return 0;
}
