// fprz-demodb: builds a development invoice database and program folder.
//
//   fprz-demodb --folder DIR [--sqlite FILE | --pg "init string"] [--invoices N]
//               [--generate N --status S]
//
// Creates the tables when missing, fills the demo set when the database has
// no invoices, writes SysConfig.ini, DataConnect.udl and the certification
// database Korvane/database/Kv_wsrz.gdb when missing, and
// optionally adds N benchmark invoices of status S received this month.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "platform/sql/Database.h"
#include "tools/certdb/CertDemoDb.h"
#include "tools/demodb/DemoDb.h"

namespace {

// One shared stdout stream for the progress messages. It is created on first use, and Qt::endl
// flushes each line.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Prints the message with the tool's prefix and returns exit code 1, which main returns directly.
int fail(const QString& message)
{
    QTextStream(stderr) << "fprz-demodb: " << message << Qt::endl;
    return 1;
}

// Exit code 2 marks wrong arguments, apart from the 1 that fail returns.
int usage()
{
    QTextStream(stderr) << "usage: fprz-demodb --folder DIR [--sqlite FILE | --pg \"init string\"] "
                           "[--invoices N] [--generate N --status S]"
                        << Qt::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so only options remain.
    const QStringList args = app.arguments().mid(1);
    QString folder, sqlite, pg;
    int invoices = 300, generate = 0, status = 0;
    bool statusGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the following argument as the option's value and advances i past it. An option
        // given last, such as a bare "--folder", fails and leads to usage.
        auto value = [&](QString* target) {
            if (i + 1 >= args.size())
                return false;
            *target = args[++i];
            return true;
        };
        // Fails both on text that toInt cannot parse and on negative numbers. "--invoices -5"
        // parses but is refused.
        auto number = [&](int* target) {
            QString text;
            bool ok = false;
            if (value(&text))
                *target = text.toInt(&ok);
            return ok && *target >= 0;
        };
        // A separate flag records --status because 0 is a valid status and cannot mark "not
        // given".
        bool ok = true;
        if (a == u"--folder")
            ok = value(&folder);
        else if (a == u"--sqlite")
            ok = value(&sqlite);
        else if (a == u"--pg")
            ok = value(&pg);
        else if (a == u"--invoices")
            ok = number(&invoices);
        else if (a == u"--generate")
            ok = number(&generate);
        else if (a == u"--status")
            ok = statusGiven = number(&status);
        else
            ok = false;
        // Any unknown option or bad value ends parsing with the usage text.
        if (!ok)
            return usage();
    }
    // The folder is required, --sqlite and --pg exclude each other, and --generate above 0 needs
    // --status.
    if (folder.isEmpty() || (!sqlite.isEmpty() && !pg.isEmpty()) || (generate > 0 && !statusGiven))
        return usage();
    static const QList<int> statuses = {0, 1, 2, 3, 4, 7};
    if (statusGiven && !statuses.contains(status))
        return fail(QStringLiteral("status %1 is not one of 0, 1, 2, 3, 4, 7").arg(status));

    QDir dir(folder);
    // Creates the folder itself and its database subfolder.
    if (!dir.mkpath(QStringLiteral(".")) || !dir.mkpath(QStringLiteral("database")))
        return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    // From here on the folder is absolute, so the certification path and later files do not depend
    // on the working directory.
    folder = dir.absolutePath();

    // The init string stored in the udl; SQLite files inside the folder are
    // named relative to it so the folder can move.
    QString initString;
    QString openString;
    if (!pg.isEmpty()) {
        openString = pg;
        // A password opens the database now but is not written to the data
        // link file: the program's user keeps it in ~/.pgpass.
        DataLink link;
        QString parseError;
        // The init string is parsed only to remove the password; openString keeps it for opening
        // now.
        if (!DataLinkFile::parseInitString(pg, &link, &parseError))
            return fail(parseError);
        bool hadPassword = false;
        // Both spellings are removed. The key list is compared in lower case, so "Password" or
        // "PWD" are dropped as well.
        for (const QString& key : {QStringLiteral("password"), QStringLiteral("pwd")}) {
            if (link.properties.remove(key) > 0)
                hadPassword = true;
            link.keys.removeIf([&](const QString& k) { return k.toLower() == key; });
        }
        initString = DataLinkFile::toInitString(link);
        if (hadPassword)
            out() << "the password is not written to DataConnect.udl; put it in ~/.pgpass (mode 0600) "
                     "of the user who runs the program"
                  << Qt::endl;
    } else {
        // Without either option, SQLite is used with invoice.db in the folder.
        if (sqlite.isEmpty())
            sqlite = QStringLiteral("invoice.db");
        // Relative paths are resolved against the folder, not the working directory.
        const QString file = QDir::isRelativePath(sqlite) ? dir.absoluteFilePath(sqlite) : sqlite;
        // An existing file is kept as it is; only a missing one is created.
        if (!QFileInfo::exists(file)) {
            QString error;
            if (!CreateSqliteDatabase(file, &error))
                return fail(error);
            out() << "created database file " << file << Qt::endl;
        }
        // With folder /x, the file /x/invoice.db is stored as "invoice.db". /y/a.db would be
        // "../y/a.db", which starts with "..", so the absolute path is stored instead.
        const QString relative = dir.relativeFilePath(file);
        initString = QStringLiteral("Provider=SQLite;Data Source=")
                     + (relative.startsWith(QStringLiteral("..")) ? file : relative);
        openString = QStringLiteral("Provider=SQLite;Data Source=") + file;
    }

    DbConnection conn;
    conn.setConnectionString(openString);
    if (!conn.open())
        return fail(conn.lastError());
    QString error;
    if (!DemoDb::createSchema(conn, &error))
        return fail(QStringLiteral("creating the tables failed: ") + error);
    out() << "tables ready (" << conn.driverName() << ")" << Qt::endl;

    // -1 means the table could not be read.
    const int existing = DemoDb::invoiceCount(conn, &error);
    if (existing < 0)
        return fail(error);
    // Demo data goes only into an empty database, so rerunning the tool does not add it twice.
    if (existing == 0) {
        DemoDb::Options options;
        options.invoices = invoices;
        if (!DemoDb::fillDemo(conn, options, &error))
            return fail(QStringLiteral("filling the demo data failed: ") + error);
        out() << "filled " << invoices << " demo invoices and the user admin (empty password)" << Qt::endl;
    } else {
        out() << "database already holds " << existing << " invoices; demo data left out" << Qt::endl;
    }

    if (generate > 0) {
        // The benchmark invoices fall between midnight of the month's first day and now.
        const QDate today = QDate::currentDate();
        const QDateTime from(QDate(today.year(), today.month(), 1), QTime(0, 0));
        const QDateTime to = QDateTime::currentDateTime();
        // The seed shifts with the number of existing invoices, so a second run does not reuse the
        // first run's seed.
        if (!DemoDb::generateInvoices(conn, generate, status, from, to, 4711u + existing, &error))
            return fail(QStringLiteral("generating invoices failed: ") + error);
        out() << "generated " << generate << " invoices of status " << status << Qt::endl;
    }
    // The database is closed before the files are written.
    conn.close();

    const QString ini = dir.filePath(QStringLiteral("SysConfig.ini"));
    // Each file is written only when missing, so edited settings survive reruns.
    if (!QFileInfo::exists(ini)) {
        if (!DemoDb::writeDemoSysConfig(ini, &error))
            return fail(error);
        out() << "wrote " << ini << Qt::endl;
    }
    // The certification database the demo settings name, with the demo
    // company as the registered enterprise.
    const QString certDb = DemoDb::demoCertDatabase(folder);
    if (!QFileInfo::exists(certDb)) {
        if (!QDir().mkpath(QFileInfo(certDb).absolutePath()))
            return fail(QStringLiteral("cannot create the folder of %1").arg(certDb));
        if (!CertDemoDb::create(certDb, {QStringLiteral("3100000001"), DemoDb::demoBuyerTaxId()}, QString(), &error))
            return fail(QStringLiteral("creating the certification database failed: ") + error);
        out() << "created certification database " << certDb << Qt::endl;
    }
    const QString udl = dir.filePath(QStringLiteral("DataConnect.udl"));
    if (!QFileInfo::exists(udl)) {
        // This writes initString, the password-free form, not openString.
        if (!DataLinkFile::write(udl, initString, &error))
            return fail(error);
        out() << "wrote " << udl << Qt::endl;
    }
    return 0;
}
