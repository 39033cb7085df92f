// A second process for the restore tests (built with the tests, never
// installed).
//
//   fprz-test-dbhelper write <database> <stopfile>
//       Writes as a receiving program would, until stopfile exists: each
//       round opens the database, inserts the next number into WriterRows
//       in a transaction of its own, closes, and prints the number once it
//       is committed. A round that finds the database busy is given up and
//       tried again a little later (the number is not printed).
//   fprz-test-dbhelper restore <program folder> <chosen> <step> [damaged]
//       Restores chosen over the folder's invoice.db as the settings window
//       does (the damaged file kept under another name with "damaged"),
//       prints "at <step>" when the restore reaches step and waits there
//       to be killed.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

#include "app/DatabaseBackup.h"
#include "common/Commonu.h"
#include "common/Paths.h"
#include "platform/sql/Database.h"

namespace {

int write(const char* database, const char* stopFile)
{
    long next = 1;
    while (!QFileInfo::exists(QString::fromLocal8Bit(stopFile))) {
        sqlite3* db = nullptr;
        bool committed = false;
        if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 400);
            const QByteArray sql = QByteArrayLiteral("PRAGMA journal_mode=WAL; BEGIN IMMEDIATE; "
                                                     "CREATE TABLE IF NOT EXISTS WriterRows (n INTEGER PRIMARY KEY); "
                                                     "INSERT INTO WriterRows VALUES (")
                                   + QByteArray::number(qlonglong(next)) + QByteArrayLiteral("); COMMIT;");
            char* error = nullptr;
            committed = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK;
            if (!committed) {
                std::fprintf(stderr, "round %ld: %s\n", next, error ? error : "?");
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_free(error);
        }
        sqlite3_close_v2(db);
        if (committed) {
            std::printf("%ld\n", next++);
            std::fflush(stdout);
            ::usleep(2000);
        } else {
            ::usleep(200000);
        }
    }
    return 0;
}

int restore(const QString& folder, const QString& chosen, const QByteArray& at, bool damaged)
{
    SetProgramFolder(folder);
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + QDir(folder).filePath("invoice.db"));
    if (!conn.open()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(conn.lastError()));
        return 2;
    }
    DatabaseBackup::SetRestoreStepObserver([&](const char* step) {
        if (at != step)
            return;
        std::printf("at %s\n", step);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    const DatabaseBackup::Restored r =
        DatabaseBackup::Restore(chosen, conn, DatabaseBackup::BackupFolder(), 10, QDateTime::currentDateTime(),
                                damaged ? DatabaseBackup::KeepReplaced::Rename : DatabaseBackup::KeepReplaced::Backup);
    std::printf("done %d %s\n", int(r.step), qPrintable(r.error));
    return r.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return write(argv[2], argv[3]);
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "restore") == 0)
        return restore(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argv[4],
                       argc == 6 && std::strcmp(argv[5], "damaged") == 0);
    std::fprintf(stderr, "usage: %s write <database> <stopfile> | restore <folder> <chosen> <step> [damaged]\n",
                 argv[0]);
    return 2;
}
