// Receiving a mailbox end to end, against a floor of the curl tool fetching
// the same messages plus the import's floor.
//
// Starts a throwaway Dovecot (tests/support/dovecot.sh, ports from
// FPRZ_MAIL_PORT_BASE, default 25000), delivers N messages with one PDF
// e-invoice each into a mailbox, then in paired rounds (the order
// alternating), each from the same empty SQLite database:
//   - the program's side: MailReceiver over POP3 on TLS (list, fetch each
//     message, read its MIME structure, read the PDF, store the invoice and
//     the message's row in one transaction, keep the original);
//   - the floor: one curl process fetching every message over one TLS
//     connection to files, then each PDF read by the libraries alone and
//     the same invoices' inserts run by the sqlite3 tool (bench_receive's
//     floor). The floor does not decode the MIME parts: it reads the PDFs
//     the benchmark made, so the program's MIME reading counts against it.
// Memory: the resident size after each round of the program's side.
// Usage: bench_mailreceive [messages] [rounds]   (default 1000 3)

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "ReceiveFloor.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/Database.h"
#include "receive/MailReceive.h"
#include "tests/support/TestMailServer.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

namespace {

int runScript(const QString& script, const QStringList& args)
{
    return QProcess::execute(QStringLiteral(FPRZ_SOURCE_DIR "/tests/support/dovecot.sh"), QStringList{script} + args);
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 1000, 3);
    const int count = bench.count;
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (sqlite3.isEmpty() || curl.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 and curl command-line tools are needed for the floor\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString serverDir = dir.filePath(QStringLiteral("server"));
    if (qEnvironmentVariableIsEmpty("FPRZ_MAIL_PORT_BASE"))
        qputenv("FPRZ_MAIL_PORT_BASE", "25000");
    if (QProcess::execute(QStringLiteral(FPRZ_SOURCE_DIR "/tests/support/dovecot.sh"),
                          {QStringLiteral("start"), serverDir})
        != 0) {
        std::fprintf(stderr, "the mail server did not start\n");
        return 1;
    }
    qputenv("FPRZ_MAIL_DIR", serverDir.toLocal8Bit());
    struct Stop {
        QString dir;
        ~Stop() { runScript(QStringLiteral("stop"), {dir}); }
    } stop{serverDir};

    const QString box = QStringLiteral("box01");
    QVector<EInvoice> invoices;
    QVector<QByteArray> pdfs;
    // PDF as a mailbox mostly holds; when the reader does not take the
    // made-up PDFs, the fully digital XML instead, and the run says so.
    const bool pdf =
        ReadEInvoice(QStringLiteral("probe.pdf"), MakeEInvoicePdf(SampleEInvoice(1000000, false, true))).ok;
    if (!pdf)
        std::printf("the PDF reader does not take the made-up PDFs: one XML invoice a message instead\n");
    const char* type = pdf ? "application/pdf" : "application/xml";
    const char* extension = pdf ? "pdf" : "xml";
    for (int i = 0; i < count; ++i) {
        const EInvoice inv = SampleEInvoice(i, i % 2 == 0, true);
        const QByteArray content = pdf ? MakeEInvoicePdf(inv) : MakeEInvoiceXml(inv);
        const QByteArray message = testmail::Message(
            QStringLiteral("开票平台 <fp@example.com>"), QStringLiteral("电子发票"), QStringLiteral("附件是发票"),
            {testmail::Part{
                type,
                {},
                "attachment; filename=\""
                    + testmail::Rfc2047(QStringLiteral("发票%1.%2").arg(i).arg(QLatin1String(extension)), "GBK") + "\"",
                content}});
        if (!testmail::Deliver(box, message)) {
            std::fprintf(stderr, "cannot deliver message %d\n", i);
            return 1;
        }
        invoices << inv;
        pdfs << content;
    }
    MailAccount account;
    account.server = QStringLiteral("localhost");
    account.port = testmail::PortBase() + 995;
    account.user = box;
    account.password = testmail::Password(box);
    account.caFile = testmail::CaFile();
    account.protocol = MailProtocol::Pop3;
    account.implicitTls = true;

    const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
    const QString work = dir.filePath(QStringLiteral("work.db"));
    if (!receivefloor::createPristine(pristine, &MailReceiver::EnsureTable))
        return 1;
    const QString received = dir.filePath(QStringLiteral("received"));
    const QString fetched = dir.filePath(QStringLiteral("fetched"));
    auto fresh = [&] {
        QDir(received).removeRecursively();
        QDir(fetched).removeRecursively();
        QDir().mkpath(fetched);
        receivefloor::restorePristine(pristine, work);
    };
    auto check = [&](const char* side) { receivefloor::checkStored(work, count, side); };
    // curl's configuration: every message of the mailbox over one connection.
    const QString curlConfig = dir.filePath(QStringLiteral("curl.cfg"));
    {
        QFile cfg(curlConfig);
        cfg.open(QIODevice::WriteOnly);
        QByteArray text = "silent\nshow-error\nfail\ncacert = \"" + account.caFile.toLocal8Bit() + "\"\nuser = \""
                          + box.toLatin1() + ':' + account.password.toLatin1() + "\"\n";
        for (int i = 1; i <= count; ++i)
            text += "url = \"pop3s://localhost:" + QByteArray::number(account.port) + '/' + QByteArray::number(i)
                    + "\"\noutput = \"" + fetched.toLocal8Bit() + '/' + QByteArray::number(i) + ".eml\"\n";
        cfg.write(text);
    }
    const QString script = receivefloor::insertScript(invoices, QStringLiteral("2026-12-18 09:00:00"));

    std::vector<long> resident;
    const RoundFigures r = PairedRounds(
        bench.rounds, fresh,
        [&] {
            DbConnection conn;
            conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + work);
            conn.open();
            MailReceiver receiver(conn, received);
            const MailReceiveReport report = receiver.receive(account);
            if (!report.error.isEmpty() || report.counts.imported != count) {
                std::fprintf(stderr, "the program: %s (%s)\n", qPrintable(report.text()), qPrintable(report.error));
                std::exit(1);
            }
            conn.close();
            check("the program");
            resident.push_back(receivefloor::residentKb());
        },
        fresh,
        [&] {
            if (QProcess::execute(curl, {QStringLiteral("-K"), curlConfig}) != 0) {
                std::fprintf(stderr, "curl failed\n");
                std::exit(1);
            }
            int tokens = 0;
            for (const QByteArray& file : std::as_const(pdfs))
                tokens += pdf ? receivefloor::readPdf(file) : receivefloor::streamXml(file);
            if (tokens <= 0 || QDir(fetched).count() < uint(count))
                std::exit(1);
            RunSqliteScript(sqlite3, work, script);
            check("the floor");
        });
    std::printf("%d messages with one %s invoice each, %d rounds\n", count, pdf ? "PDF" : "XML", bench.rounds);
    PrintRounds("receive mailbox vs curl + read + sqlite3 inserts", r, 1.5);
    receivefloor::printResident(resident);
    return 0;
}
