// Receiving e-invoice files into an SQLite invoice database, against a
// floor doing the same reading in one process and the same inserts by the
// sqlite3 command-line tool.
//
// Writes N made-up files of each format (fully digital XML, OFD, PDF) into
// a temporary folder, then in paired rounds (the order alternating), each
// from the same empty database:
//   - the program's side: FileReceiver over every file (read, checked,
//     stored in a transaction of its own, the original kept beside the
//     database);
//   - the floor: every file read in this process by the libraries alone
//     (XML: Qt's stream reader over the document; OFD: libzip's entries
//     read whole and their XML streamed; PDF: poppler's page text and the
//     page rendered for zxing's QR decode), then the sqlite3 tool running
//     the same rows' inserts, one transaction an invoice.
// For reference, the same against a floor that also keeps each file's copy
// as the program does (written whole, synced, renamed).
// A format the reader does not take from the made-up files is left out and
// said so. Memory: the resident size after each round of the program's
// side, which stays flat when nothing is kept per file.
// Usage: bench_receive [files per format] [rounds]   (default 1000 3)

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <ZXing/ReadBarcode.h>
#include <poppler-qt6.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "common/InvoiceStore.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/Database.h"
#include "receive/FileReceiver.h"
#include "receive/InvoiceImport.h"
#include "tools/demodb/DemoDb.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

namespace {

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Every element and text of the document, as a reader walks it.
int streamXml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    int tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return tokens;
}

int readOfd(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        return -1;
    }
    int tokens = 0;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file)
            continue;
        QByteArray content(qsizetype(st.size), '\0');
        zip_fread(file, content.data(), st.size);
        zip_fclose(file);
        if (QByteArray(st.name).endsWith(".xml"))
            tokens += streamXml(content);
    }
    zip_close(archive);
    return tokens;
}

int readPdf(const QByteArray& bytes)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
    if (!doc || doc->numPages() < 1)
        return -1;
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    const int words = int(page->textList().size());
    QImage image = page->renderToImage(150, 150).convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(
        {image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum, int(image.bytesPerLine())}, hints);
    return words + (result.isValid() ? 1 : 0);
}

QString sqlText(const QString& text)
{
    QString t = text;
    return u'\'' + t.replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString sqlNumberOrNull(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("NULL") : sqlText(text == u"*" ? QStringLiteral("0") : text);
}

// The rows the import writes, as the tool's script: one transaction an invoice.
QString insertScript(const QVector<EInvoice>& invoices, const QString& receivedAt)
{
    QString script;
    const QString master = QStringLiteral("INSERT INTO InvoiceMaster (%1) VALUES (")
                               .arg(InvoiceMasterColumns().join(QStringLiteral(", ")));
    const QString lineColumns = InvoiceLineColumns().join(QStringLiteral(", "));
    for (const EInvoice& inv : invoices) {
        const QString key = EInvoiceKey(inv);
        QString remark = inv.remark;
        remark.replace(u'\n', QStringLiteral("\\r\\n"));
        const QStringList values = {
            sqlText(key),
            sqlText(inv.code),
            sqlText(inv.number),
            sqlText(inv.special ? "0" : "1"),
            sqlText(inv.date),
            sqlText(inv.buyerName),
            sqlText(inv.buyerTaxId),
            sqlText(QString()),
            sqlText(inv.buyerAddressTel),
            sqlText(inv.buyerBank),
            sqlText(inv.sellerName),
            sqlText(inv.sellerTaxId),
            sqlText(inv.sellerAddressTel),
            sqlText(inv.sellerBank),
            sqlText(inv.cipher[0]),
            sqlText(inv.cipher[1]),
            sqlText(inv.cipher[2]),
            sqlText(inv.cipher[3]),
            sqlText(inv.payee),
            sqlText(inv.checker),
            sqlText(inv.drawer),
            sqlText(inv.amount),
            sqlText(inv.tax),
            sqlText(inv.taxRate),
            sqlText(inv.lines.isEmpty() ? QString() : inv.lines.first().goodsName),
            sqlText(remark),
            QStringLiteral("0"),
            sqlText(receivedAt),
            sqlText(inv.itemList.isEmpty() ? "否" : "是"),
            sqlText("0"),
        };
        script += QStringLiteral("BEGIN;\nSELECT COUNT(*) FROM InvoiceMaster WHERE FIndexId = %1;\n").arg(sqlText(key));
        script += master + values.join(QStringLiteral(", ")) + QStringLiteral(");\n");
        int no = 1;
        for (const EInvoiceLine& l : inv.lines)
            script +=
                QStringLiteral("INSERT INTO InvoiceDetail (%1) VALUES (%2, %3, %4, %5, %6, %7, %8, %9, %10, %11);\n")
                    .arg(lineColumns, sqlText(key), QString::number(no++), sqlText(l.goodsName), sqlText(l.model),
                         sqlText(l.unit), sqlNumberOrNull(l.count), sqlNumberOrNull(l.price), sqlNumberOrNull(l.sum),
                         sqlText(l.taxRate), sqlNumberOrNull(l.tax));
        script += QStringLiteral("COMMIT;\n");
    }
    return script;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 1000, 3);
    const int count = bench.count;
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 command-line tool is needed for the floor\n");
        return 1;
    }
    QTemporaryDir dir;
    const QDir files(dir.filePath(QStringLiteral("files")));
    QDir().mkpath(files.path());

    struct Format {
        const char* name;
        const char* extension;
        std::function<QByteArray(const EInvoice&)> make;
        std::function<int(const QByteArray&)> floorRead;
    };
    const Format formats[] = {
        {"XML", "xml", [](const EInvoice& i) { return MakeEInvoiceXml(i); }, &streamXml},
        {"OFD", "ofd", [](const EInvoice& i) { return MakeEInvoiceOfd(i, true); }, &readOfd},
        {"PDF", "pdf", [](const EInvoice& i) { return MakeEInvoicePdf(i); }, &readPdf},
    };
    QStringList paths;
    QVector<QByteArray> contents;
    QVector<int> formatOf;
    QVector<EInvoice> invoices;
    int n = 0;
    for (int f = 0; f < 3; ++f) {
        const EInvoice probe = SampleEInvoice(1000000 + f, false, true);
        if (!ReadEInvoice(QStringLiteral("probe"), formats[f].make(probe)).ok) {
            std::printf("%s: the reader does not take the made-up files yet: not measured\n", formats[f].name);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const EInvoice inv = SampleEInvoice(n++, i % 2 == 0, true);
            const QByteArray bytes = formats[f].make(inv);
            const QString path =
                files.filePath(QStringLiteral("%1-%2.%3").arg(formats[f].name).arg(i).arg(formats[f].extension));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            paths << path;
            contents << bytes;
            formatOf << f;
            invoices << inv;
        }
    }
    if (paths.isEmpty())
        return 1;

    const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
    const QString work = dir.filePath(QStringLiteral("work.db"));
    CreateSqliteDatabase(pristine);
    {
        DbConnection build;
        build.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + pristine);
        QString error;
        if (!build.open() || !DemoDb::createSchema(build, &error)) {
            std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
            return 1;
        }
    }
    const QString received = dir.filePath(QStringLiteral("received"));
    auto fresh = [&] {
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-wal"));
        QFile::remove(work + QStringLiteral("-shm"));
        QDir(received).removeRecursively();
        QFile::copy(pristine, work);
    };
    const QString script = insertScript(invoices, QStringLiteral("2026-12-18 09:00:00"));
    auto check = [&](const char* side) {
        DbConnection c;
        c.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + work);
        DbQuery q(&c);
        q.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM InvoiceMaster"));
        q.open();
        if (q.fieldAsString(QStringLiteral("N")).toInt() != paths.size()) {
            std::fprintf(stderr, "%s stored %s of %lld invoices\n", side,
                         qPrintable(q.fieldAsString(QStringLiteral("N"))), static_cast<long long>(paths.size()));
            std::exit(1);
        }
    };

    auto floorRead = [&] {
        int tokens = 0;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QFile in(paths[i]);
            in.open(QIODevice::ReadOnly);
            tokens += formats[formatOf[i]].floorRead(in.readAll());
        }
        if (tokens <= 0)
            std::exit(1);
    };
    // The originals kept as the program keeps them: written whole (synced)
    // and renamed, one a file.
    const QString copies = dir.filePath(QStringLiteral("copies"));
    auto keepCopies = [&] {
        QDir().mkpath(copies);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QSaveFile out(QDir(copies).filePath(QString::number(i)));
            if (!out.open(QIODevice::WriteOnly) || out.write(contents[i]) != contents[i].size() || !out.commit())
                std::exit(1);
        }
    };
    auto freshWithCopies = [&] {
        fresh();
        QDir(copies).removeRecursively();
    };

    std::vector<long> resident;
    const RoundFigures r = PairedRounds(
        bench.rounds, fresh,
        [&] {
            DbConnection conn;
            conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + work);
            conn.open();
            FileReceiver receiver(conn, received, &ReadEInvoice);
            for (const QString& path : std::as_const(paths)) {
                if (receiver.receive(path).result != ReceiveResult::Imported) {
                    std::fprintf(stderr, "not imported: %s\n", qPrintable(path));
                    std::exit(1);
                }
            }
            conn.close();
            check("the program");
            resident.push_back(residentKb());
        },
        fresh,
        [&] {
            floorRead();
            RunSqliteScript(sqlite3, work, script);
            check("the floor");
        });
    // For reference: the same, the floor also keeping the originals.
    const RoundFigures kept = PairedRounds(
        bench.rounds, freshWithCopies,
        [&] {
            DbConnection conn;
            conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + work);
            conn.open();
            FileReceiver receiver(conn, received, &ReadEInvoice);
            for (const QString& path : std::as_const(paths))
                receiver.receive(path);
        },
        freshWithCopies,
        [&] {
            floorRead();
            keepCopies();
            RunSqliteScript(sqlite3, work, script);
        });
    std::printf("%lld files (%d a format taken), %d rounds\n", static_cast<long long>(paths.size()), count,
                bench.rounds);
    PrintRounds("receive files vs read + sqlite3 inserts", r, 1.5);
    PrintRounds("the same vs read + kept copies + inserts", kept, 0);
    std::printf("resident size after each round (KiB):");
    for (long kb : resident)
        std::printf(" %ld", kb);
    std::printf("\n");
    return 0;
}
