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
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "ReceiveFloor.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/Database.h"
#include "receive/FileReceiver.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

namespace {

// OFD is the one format only this benchmark reads: its archive's entries read whole and their XML streamed.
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
            tokens += receivefloor::streamXml(content);
    }
    zip_close(archive);
    return tokens;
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
        {"XML", "xml", [](const EInvoice& i) { return MakeEInvoiceXml(i); }, &receivefloor::streamXml},
        {"OFD", "ofd", [](const EInvoice& i) { return MakeEInvoiceOfd(i, true); }, &readOfd},
        {"PDF", "pdf", [](const EInvoice& i) { return MakeEInvoicePdf(i); }, &receivefloor::readPdf},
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
    if (!receivefloor::createPristine(pristine))
        return 1;
    const QString received = dir.filePath(QStringLiteral("received"));
    auto fresh = [&] {
        QDir(received).removeRecursively();
        receivefloor::restorePristine(pristine, work);
    };
    const QString script = receivefloor::insertScript(invoices, QStringLiteral("2026-12-18 09:00:00"));
    auto check = [&](const char* side) { receivefloor::checkStored(work, paths.size(), side); };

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
            resident.push_back(receivefloor::residentKb());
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
    receivefloor::printResident(resident);
    return 0;
}
