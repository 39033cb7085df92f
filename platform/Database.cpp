/*
 * Reads and writes OLE DB data link files and connection strings, opens a Qt SQL connection from
 * them, and runs queries over it with a cursor in the style of ADO. A connection string goes
 * through `splitInitString` and `parseInitString` into a `DataLink`; `DbConnection::open` maps its
 * provider to a Qt driver and sets the driver's options from its properties. Every `DbQuery`
 * registers with its connection, so closing or destroying the connection releases each query's
 * result first. `DbTransaction` wraps `beginTrans`, `commitTrans` and `rollbackTrans` and turns
 * their failures into thrown `DbError`s. Values read through a query are turned into text by one
 * set of rules.
 */
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QStringDecoder>
#include <atomic>

#include "platform/AppError.h"
#include "platform/Gbk.h"

namespace {

const char* const kClosedDataset = "Cannot perform this operation on a closed dataset";
const char* const kUdlComment = "; Everything after this line is an OLE DB initstring";

// Strips one pair of matching outer quotes and turns each doubled quote of that kind back into
// one, e.g. 'It''s' becomes It's; any other text is returned unchanged.
QString unquote(const QString& text)
{
    if (text.size() >= 2) {
        const QChar q = text.front();
        if ((q == u'"' || q == u'\'') && text.back() == q) {
            QString inner = text.mid(1, text.size() - 2);
            inner.replace(QString(2, q), QString(q));
            return inner;
        }
    }
    return text;
}

// Splits "k=v;k=v" at the semicolons that stand outside quoted values.
QStringList splitInitString(const QString& text)
{
    QStringList parts;
    QString current;
    QChar quote;
    // Only the first '=' of a part counts, and a quote is special only when it is the first
    // non-space character of the value, so a quote inside a key or in the middle of a value is
    // plain text.
    bool afterEquals = false;
    bool valueStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            current += c;
            if (c == quote) {
                // A doubled quote keeps the scan inside the quoted value, so in
                // Password='a'';b';User=x the ';' after the doubled quote does not split the
                // value.
                if (i + 1 < text.size() && text[i + 1] == quote) {   // doubled quote inside
                    current += text[++i];
                } else {
                    quote = QChar();
                }
            }
            continue;
        }
        if (c == u';') {
            // The quotes are kept in each part; `unquote` removes them later, after trimming.
            parts << current;
            current.clear();
            afterEquals = valueStarted = false;
            continue;
        }
        if (c == u'=' && !afterEquals) {
            afterEquals = true;
        } else if (afterEquals && !valueStarted && !c.isSpace()) {
            valueStarted = true;
            if (c == u'"' || c == u'\'')
                quote = c;
        }
        current += c;
    }
    // The text after the last ';' is always added, even when empty; callers skip empty parts.
    parts << current;
    return parts;
}

QString quoteIfNeeded(const QString& value)
{
    // Leading or trailing spaces need quotes because the reader trims every value; ';' and quotes
    // need them so the splitter keeps the value whole.
    const bool needs = value.contains(u';') || value.contains(u'"') || value.contains(u'\'')
                       || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needs)
        return value;
    if (!value.contains(u'"'))
        return u'"' + value + u'"';
    if (!value.contains(u'\''))
        return u'\'' + value + u'\'';
    // A value holding both kinds of quote is wrapped in double quotes with each inner double quote
    // doubled: a"b'c becomes "a""b'c", which `unquote` turns back into a"b'c.
    QString doubled = value;
    doubled.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + doubled + u'"';
}

// Decodes the bytes of a data link file; false with *error when they cannot
// be text of one.
bool decodeUdl(const QByteArray& bytes, QString* text, QString* error)
{
    // An empty file fails here; a file with a byte order mark but no text after it decodes to an
    // empty string and fails later as holding no connection string.
    if (bytes.isEmpty()) {
        *error = QStringLiteral("the file is empty");
        return false;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        // UTF-16 uses two bytes per unit, so an odd size cannot be whole UTF-16 text.
        if (bytes.size() % 2 != 0) {
            *error = QStringLiteral("the file is truncated (odd number of bytes in UTF-16 text)");
            return false;
        }
        QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        *text = dec.decode(bytes.mid(2));
        if (dec.hasError()) {
            *error = QStringLiteral("the file holds invalid UTF-16 text");
            return false;
        }
        return true;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        *text = dec.decode(bytes.mid(3));
        if (dec.hasError()) {
            *error = QStringLiteral("the file holds invalid UTF-8 text");
            return false;
        }
        return true;
    }
    // No byte order mark: UTF-8 when the bytes are valid UTF-8, else the
    // ANSI code page (GBK).
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString utf8 = dec.decode(bytes);
    *text = dec.hasError() ? Gbk::toUnicode(bytes) : utf8;
    // This branch never fails, because GBK decoding accepts any bytes.
    return true;
}

QString providerKey(const QString& provider)
{
    // "MSDASQL.1", "Microsoft.Jet.OLEDB.4.0": versions do not change the driver.
    QString p = provider.trimmed().toLower();
    // Removes every trailing ".digits" group, so "Microsoft.Jet.OLEDB.4.0" becomes
    // "microsoft.jet.oledb" and "MSDASQL.1" becomes "msdasql".
    static const QRegularExpression version(QStringLiteral("(\\.\\d+)+$"));
    p.remove(version);
    return p;
}

// Gives the Qt driver name for a provider, or an empty string for one it does not know, which
// `open` reports as an unknown provider.
QString driverForProvider(const QString& provider)
{
    const QString p = providerKey(provider);
    if (p == u"sqlite" || p == u"sqlite3")
        return QStringLiteral("QSQLITE");
    if (p == u"postgresql" || p == u"postgres" || p == u"pgsql" || p == u"pgnp")
        return QStringLiteral("QPSQL");
    if (p == u"msdasql" || p == u"odbc" || p == u"microsoft.jet.oledb" || p == u"microsoft.ace.oledb")
        return QStringLiteral("QODBC");
    if (p == u"oraoledb.oracle" || p == u"msdaora" || p == u"oracle")
        return QStringLiteral("QOCI");
    if (p == u"mysql" || p == u"mysqlprov")
        return QStringLiteral("QMYSQL");
    return {};
}

// Returns the value of the first key that has a non-empty value, so an empty property counts as
// absent. The keys are written in lower case, as `parseInitString` stores them.
QString firstOf(const DataLink& link, std::initializer_list<const char*> keys)
{
    for (const char* k : keys) {
        const QString v = link.value(QString::fromLatin1(k));
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// Atomic, so two connections opened at once still get different Qt connection names.
std::atomic<int> g_connectionSerial{0};

// PostgreSQL numeric text keeps its scale ("12.50"); strip the trailing
// zeros so it reads like the same number stored as a double ("12.5").
QString trimDecimalText(QString text)
{
    // Text without a '.' is left alone, so "100" is not stripped to "1"; exponent forms are left
    // alone too.
    if (!text.contains(u'.') || text.contains(u'e') || text.contains(u'E'))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // Traces: "12.50" gives "12.5", "3.000" gives "3", ".0" gives "" and so "0", "-0.00" gives
    // "-0" and so "0".
    if (text.isEmpty() || text == u"-")
        return QStringLiteral("0");
    if (text == u"-0")
        return QStringLiteral("0");
    return text;
}

}  // namespace

// ---- data link files ---------------------------------------------------------

bool DataLinkFile::parseInitString(const QString& initString, DataLink* link, QString* error)
{
    // The result is built apart and copied to *link only on success, so a failed parse leaves the
    // caller's link untouched.
    DataLink result;
    for (const QString& rawPart : splitInitString(initString)) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf(u'=');
        // A part with no '=' at all, or one that starts with '=', has no name and fails the whole
        // string.
        if (eq <= 0) {
            if (error)
                *error = QStringLiteral("malformed connection property \"%1\" (expected name=value)").arg(part);
            return false;
        }
        const QString key = part.left(eq).trimmed();
        const QString value = unquote(part.mid(eq + 1).trimmed());
        const QString lower = key.toLower();
        // The provider is kept apart from the properties, so it is never listed among them.
        if (lower == u"provider") {
            result.provider = value;
            continue;
        }
        // `keys` keeps the first spelling and the first position of each name, while a repeated
        // name's last value wins: "User=a;USER=b" keeps key "User" with value b.
        if (!result.properties.contains(lower))
            result.keys << key;
        result.properties.insert(lower, value);
    }
    if (result.provider.isEmpty()) {
        if (error)
            *error = QStringLiteral("the connection string names no provider");
        return false;
    }
    if (link)
        *link = result;
    return true;
}

bool DataLinkFile::read(const QString& path, QString* initString, QString* error)
{
    // All failures gather in `err`, so *error is set and false returned in one place.
    QString err;
    QFile file(path);
    if (!file.exists()) {
        err = QStringLiteral("the data link file %1 does not exist").arg(QDir::toNativeSeparators(path));
    } else if (!file.open(QIODevice::ReadOnly)) {
        err = QStringLiteral("the data link file %1 cannot be read: %2")
                  .arg(QDir::toNativeSeparators(path), file.errorString());
    } else {
        QString text;
        QString decodeError;
        if (!decodeUdl(file.readAll(), &text, &decodeError)) {
            err = QStringLiteral("the data link file %1 is not valid: %2")
                      .arg(QDir::toNativeSeparators(path), decodeError);
        } else {
            const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            bool header = false;
            QString init;
            for (const QString& raw : lines) {
                const QString line = raw.trimmed();
                if (line.isEmpty())
                    continue;
                if (!header) {
                    // The first non-blank line must be the [oledb] header; anything else ends the
                    // scan with `header` still false.
                    if (line.compare(u"[oledb]", Qt::CaseInsensitive) != 0)
                        break;
                    header = true;
                    continue;
                }
                if (line.startsWith(u';'))
                    continue;
                // Only the first non-comment line after the header is taken; any lines after it
                // are ignored.
                init = line;
                break;
            }
            if (!header)
                err = QStringLiteral("%1 is not a data link file (no [oledb] line)").arg(QDir::toNativeSeparators(path));
            else if (init.isEmpty())
                err = QStringLiteral("the data link file %1 holds no connection string").arg(QDir::toNativeSeparators(path));
            else if (initString)
                *initString = init;
        }
    }
    if (!err.isEmpty()) {
        if (error)
            *error = err;
        return false;
    }
    return true;
}

bool DataLinkFile::write(const QString& path, const QString& initString, QString* error)
{
    // The file keeps the string as its one line after the comment; a reader
    // skips a blank line or one starting with ';' and stops at a line break,
    // so such a string would come back as something else (or nothing).
    const QString line = initString.trimmed();
    // Checks run on the trimmed string because the reader trims each line before looking at it.
    if (line.isEmpty() || line.startsWith(u';') || line.contains(u'\r') || line.contains(u'\n')) {
        if (error)
            *error = QStringLiteral("cannot write %1: the connection string %2")
                         .arg(QDir::toNativeSeparators(path),
                              line.isEmpty()          ? QStringLiteral("is empty")
                              : line.startsWith(u';') ? QStringLiteral("starts with ';'")
                                                      : QStringLiteral("holds a line break"));
        return false;
    }
    QString text = QStringLiteral("[oledb]\r\n") + QLatin1String(kUdlComment) + QStringLiteral("\r\n")
                   + initString + QStringLiteral("\r\n");
    // The file is written as UTF-16LE with its byte order mark, the first form `decodeUdl` checks
    // for.
    QByteArray bytes("\xFF\xFE", 2);
    QStringEncoder enc(QStringEncoder::Utf16LE);
    bytes += QByteArray(enc.encode(text));
    // `QSaveFile` writes to a temporary file and replaces the target only on `commit`, so a failed
    // write leaves any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// Writes Provider first, then the properties in `link.keys` order, then any properties missing
// from `keys`, sorted by their lower-case names. A name in `keys` with no property is skipped.
QString DataLinkFile::toInitString(const DataLink& link)
{
    QStringList parts;
    parts << QStringLiteral("Provider=") + quoteIfNeeded(link.provider);
    QStringList keys = link.keys;
    QStringList lowered;
    for (const QString& k : keys)
        lowered << k.toLower();
    QStringList extra;
    for (auto it = link.properties.cbegin(); it != link.properties.cend(); ++it)
        if (!lowered.contains(it.key()))
            extra << it.key();
    extra.sort();
    keys += extra;
    for (const QString& k : keys) {
        if (!link.properties.contains(k.toLower()))
            continue;
        parts << k + u'=' + quoteIfNeeded(link.properties.value(k.toLower()));
    }
    return parts.join(u';');
}

// ---- connection --------------------------------------------------------------

DbConnection::DbConnection() = default;

// The queries' back pointers are cleared after `close` has released their results, so a query
// destroyed later does not try to detach from a connection that no longer exists.
DbConnection::~DbConnection()
{
    close();
    for (DbQuery* q : std::as_const(m_queries))
        q->m_connection = nullptr;
}

bool DbConnection::fail(const QString& message)
{
    m_lastError = message;
    return false;
}

bool DbConnection::open()
{
    // Reopening first releases every attached query's result and any earlier Qt connection.
    close();
    m_lastError.clear();

    // The connection string is either "FILE NAME=<udl>" or an init string;
    // an init string may itself name the file among other properties.
    QString initString = m_connectionString.trimmed();
    // Relative database paths resolve against this folder: the current one, or the data link
    // file's folder when the string names one.
    QString baseDir = QDir::currentPath();
    if (initString.isEmpty())
        return fail(QStringLiteral("No connection string is set"));
    {
        QString udlPath;
        for (const QString& rawPart : splitInitString(initString)) {
            const QString part = rawPart.trimmed();
            const qsizetype eq = part.indexOf(u'=');
            // The loop does not stop at a match, so when "File Name" appears more than once, the
            // last one wins.
            if (eq > 0 && part.left(eq).trimmed().compare(u"file name", Qt::CaseInsensitive) == 0)
                udlPath = unquote(part.mid(eq + 1).trimmed());
        }
        if (!udlPath.isEmpty()) {
            QString err;
            QString fromFile;
            if (!DataLinkFile::read(udlPath, &fromFile, &err))
                return fail(QStringLiteral("Cannot open the database: %1").arg(err));
            // The file's string replaces the whole given string; any other properties next to
            // "File Name" are dropped.
            initString = fromFile;
            baseDir = QFileInfo(udlPath).absolutePath();
        }
    }

    DataLink link;
    QString parseError;
    if (!DataLinkFile::parseInitString(initString, &link, &parseError))
        return fail(QStringLiteral("Cannot open the database: %1").arg(parseError));
    m_link = link;

    const QString driver = driverForProvider(link.provider);
    if (driver.isEmpty())
        return fail(QStringLiteral("Cannot open the database: unknown provider \"%1\"").arg(link.provider));
    if (!QSqlDatabase::isDriverAvailable(driver))
        return fail(QStringLiteral("Cannot open the database: the driver %1 for provider \"%2\" is not installed")
                        .arg(driver, link.provider));

    // Each open gets a fresh Qt connection name, e.g. fprz_db_3, so connections never share a Qt
    // registry entry.
    const QString name = QStringLiteral("fprz_db_%1").arg(++g_connectionSerial);
    bool ok = false;
    QString error;
    // Set before the password is given to the driver, and from host, database or file only.
    QString target;  // what was opened, for the message; never a password
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (driver == u"QSQLITE") {
            QString file = firstOf(link, {"data source", "database"});
            if (file.isEmpty()) {
                error = QStringLiteral("the connection string names no database file (Data Source)");
            } else if (file != u":memory:") {
                if (QDir::isRelativePath(file))
                    file = QDir(baseDir).absoluteFilePath(file);
                file = QDir::cleanPath(file);
                // Never create an empty database in place of a missing one.
                if (!QFileInfo(file).isFile())
                    error = QStringLiteral("the database file %1 does not exist").arg(QDir::toNativeSeparators(file));
            }
            target = QDir::toNativeSeparators(file);
            if (error.isEmpty()) {
                db.setDatabaseName(file);
                // Waits up to 5000 ms on a locked SQLite database before failing.
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            }
        } else if (driver == u"QPSQL") {
            db.setHostName(firstOf(link, {"data source", "host", "server"}));
            const QString port = firstOf(link, {"port"});
            if (!port.isEmpty()) {
                bool portOk = false;
                const int p = port.toInt(&portOk);
                if (!portOk)
                    error = QStringLiteral("the port \"%1\" is not a number").arg(port);
                db.setPort(p);
            }
            db.setDatabaseName(firstOf(link, {"initial catalog", "database", "dbname"}));
            db.setUserName(firstOf(link, {"user id", "user", "uid", "username"}));
            target = QStringLiteral("%1 on %2").arg(db.databaseName(), db.hostName());
            db.setPassword(firstOf(link, {"password", "pwd"}));
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
            // numeric text stays exact instead of going through double
            db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        } else if (driver == u"QODBC") {
            // "Extended Properties", when set, is handed to ODBC as the whole connection string.
            QString odbc = firstOf(link, {"extended properties"});
            target = QStringLiteral("ODBC data source");
            if (odbc.isEmpty()) {
                const QString p = providerKey(link.provider);
                const QString source = firstOf(link, {"dsn", "data source"});
                // For the Jet and ACE providers the data source is an Access file, so a driver
                // string is built with its absolute path; for other providers the data source is
                // taken as a DSN as it stands.
                if (p.startsWith(u"microsoft.") && !source.isEmpty()) {
                    QString file = source;
                    if (QDir::isRelativePath(file))
                        file = QDir(baseDir).absoluteFilePath(file);
                    odbc = QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=%1")
                               .arg(QDir::toNativeSeparators(file));
                    target = QDir::toNativeSeparators(file);
                } else {
                    odbc = source;
                    target = source;
                }
            }
            if (odbc.isEmpty())
                error = QStringLiteral("the connection string names no ODBC data source");
            db.setDatabaseName(odbc);
            db.setUserName(firstOf(link, {"user id", "uid", "user"}));
            db.setPassword(firstOf(link, {"password", "pwd"}));
        } else {
            // The QOCI and QMYSQL drivers read host, database, user and password only.
            db.setHostName(firstOf(link, {"data source", "host", "server"}));
            db.setDatabaseName(firstOf(link, {"initial catalog", "database"}));
            db.setUserName(firstOf(link, {"user id", "user"}));
            db.setPassword(firstOf(link, {"password", "pwd"}));
        }

        if (error.isEmpty()) {
            if (!db.open()) {
                error = target.isEmpty() ? db.lastError().text()
                                         : target + QStringLiteral(": ") + db.lastError().text();
            } else if (driver == u"QSQLITE") {
                // The receiving program writes the same file: readers and the
                // writer must not block each other.
                QSqlQuery pragma(db);
                if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next())
                    error = pragma.lastError().text();
                else if (pragma.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0
                         && db.databaseName() != u":memory:")
                    error = QStringLiteral("the database cannot switch to WAL mode (journal mode %1)")
                                .arg(pragma.value(0).toString());
                pragma.finish();
            }
            // Any failure after `db.open` closes the database again, so `open` never leaves a
            // half-set-up connection behind.
            if (!error.isEmpty())
                db.close();
        }
        ok = error.isEmpty();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
        return fail(QStringLiteral("Cannot open the database: %1").arg(error));
    }
    // The name is stored only on success, so after a failed open `isOpen` is false and `close` has
    // nothing to remove.
    m_connectionName = name;
    m_driverName = driver;
    return true;
}

void DbConnection::close()
{
    // Query results are released before the Qt connection is removed, even when no connection is
    // open.
    for (DbQuery* q : std::as_const(m_queries))
        q->releaseQuery();
    if (m_connectionName.isEmpty())
        return;
    {
        // The second argument false looks up the connection without opening it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            // An unfinished transaction is rolled back rather than left to the driver when the
            // connection closes.
            if (m_inTransaction)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_inTransaction = false;
}

bool DbConnection::isOpen() const
{
    // True only while this object holds a registered Qt connection that is still open.
    return !m_connectionName.isEmpty() && QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase DbConnection::database() const
{
    if (m_connectionName.isEmpty())
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionName, false);
}

QString DbConnection::driverName() const
{
    // Empty while no connection is held, so callers comparing it with "QSQLITE" take the other
    // branch.
    return m_connectionName.isEmpty() ? QString() : m_driverName;
}

bool DbConnection::beginTrans()
{
    // Like queries, a transaction opens a closed connection first.
    if (!isOpen() && !open())
        return false;
    // Transactions do not nest: a second `beginTrans` fails until the first ends.
    if (m_inTransaction)
        return fail(QStringLiteral("A transaction is already in progress"));
    QSqlDatabase db = database();
    if (!db.transaction())
        return fail(QStringLiteral("Cannot begin a transaction: %1").arg(db.lastError().text()));
    m_inTransaction = true;
    return true;
}

bool DbConnection::commitTrans()
{
    if (!m_inTransaction || !isOpen())
        return fail(QStringLiteral("No transaction is in progress"));
    QSqlDatabase db = database();
    // On failure `m_inTransaction` stays true, so the caller can still roll back, as
    // `DbTransaction::commit` does.
    if (!db.commit())
        return fail(QStringLiteral("Cannot commit the transaction: %1").arg(db.lastError().text()));
    m_inTransaction = false;
    return true;
}

bool DbConnection::rollbackTrans()
{
    if (!m_inTransaction || !isOpen())
        return fail(QStringLiteral("No transaction is in progress"));
    // The flag is cleared before the rollback runs, so even a failed rollback does not block the
    // next `beginTrans`.
    m_inTransaction = false;
    QSqlDatabase db = database();
    if (!db.rollback())
        return fail(QStringLiteral("Cannot roll back the transaction: %1").arg(db.lastError().text()));
    return true;
}

// ---- transaction guard -----------------------------------------------------------

DbTransaction::DbTransaction(DbConnection& conn) : m_conn(conn)
{
    // A failed begin throws from the constructor, so no guard object exists that could later
    // commit or roll back.
    if (!m_conn.beginTrans())
        throw DbError(m_conn.lastError());
}

DbTransaction::~DbTransaction()
{
    // A guard that was neither committed nor rolled back undoes its work when it goes out of
    // scope, e.g. when an exception passes through.
    if (m_open)
        rollback();
}

void DbTransaction::commit()
{
    if (!m_open)
        throw DbError(QStringLiteral("The transaction has already ended"));
    // Cleared before the commit, so the destructor does not act on a transaction that has already
    // ended, whatever the outcome.
    m_open = false;
    if (!m_conn.commitTrans()) {
        // The commit error is copied first because `rollbackTrans` may overwrite `lastError` with
        // its own message.
        const QString err = m_conn.lastError();
        if (m_conn.inTransaction())
            m_conn.rollbackTrans();
        throw DbError(err);
    }
}

// Never throws and ignores a failed rollback, so the destructor can call it.
void DbTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_conn.inTransaction())
        m_conn.rollbackTrans();
}

// ---- query -------------------------------------------------------------------

DbQuery::DbQuery(DbConnection* connection)
{
    setConnection(connection);
}

DbQuery::~DbQuery()
{
    releaseQuery();
    if (m_connection)
        m_connection->detach(this);
}

void DbQuery::setConnection(DbConnection* connection)
{
    if (connection == m_connection)
        return;
    // The old result is released first, so the query never holds a result from a connection it has
    // left.
    close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

void DbQuery::releaseQuery()
{
    // After this the query is inactive: `eof` is true, `fieldCount` is 0 and the field name cache
    // is empty.
    m_query.reset();
    m_record = QSqlRecord();
    m_fieldIndex.clear();
    m_active = false;
    m_eof = true;
    m_pos = -1;
}

void DbQuery::close()
{
    releaseQuery();
}

void DbQuery::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    // Changing the text drops all bindings; values bound for the old statement would not match the
    // new one.
    m_bindings.clear();
}

void DbQuery::bindValue(const QString& name, const QVariant& value)
{
    // Names are stored with a leading ':', so "id" and ":id" are the same binding; binding a name
    // again replaces its value and keeps its place.
    const QString key = name.startsWith(u':') ? name : u':' + name;
    for (auto& b : m_bindings) {
        if (b.first == key) {
            b.second = value;
            return;
        }
    }
    m_bindings.append({key, value});
}

void DbQuery::exec(bool forward)
{
    // The result is stored in `m_query` only after a successful exec, so when any step throws, the
    // query stays released.
    close();
    if (!m_connection)
        throw DbError(QStringLiteral("The query has no connection"));
    // As ADO does: a query on a closed connection opens it first.
    if (!m_connection->isOpen() && !m_connection->open())
        throw DbError(m_connection->lastError());
    auto query = std::make_unique<QSqlQuery>(m_connection->database());
    // `open` and `execSql` both pass true, so their results can only be read forward.
    query->setForwardOnly(forward);
    if (m_bindings.isEmpty()) {
        // Nothing to bind: run the text as it is. PostgreSQL cannot
        // prepare statements such as CREATE TABLE.
        if (!query->exec(m_sql))
            throw DbError(query->lastError().text());
        m_query = std::move(query);
        return;
    }
    if (!query->prepare(m_sql))
        throw DbError(query->lastError().text());
    for (const auto& b : std::as_const(m_bindings)) {
        // a name the statement does not use is left out rather than
        // shifting the values of the others
        static const QRegularExpression nameEnd(QStringLiteral("^[A-Za-z0-9_]"));
        qsizetype at = m_sql.indexOf(b.first);
        bool used = false;
        while (at >= 0 && !used) {
            // Counts an occurrence only when no letter, digit or '_' follows it, so ":id" is not
            // taken as used by a statement that holds only ":idx".
            used = !nameEnd.match(m_sql.mid(at + b.first.size(), 1)).hasMatch();
            at = m_sql.indexOf(b.first, at + 1);
        }
        if (used)
            query->bindValue(b.first, b.second);
    }
    if (!query->exec())
        throw DbError(query->lastError().text());
    m_query = std::move(query);
}

void DbQuery::open()
{
    exec(true);
    m_record = m_query->record();
    m_active = true;
    // A statement that returns no rows, or a SELECT with no rows, opens at end of file with
    // position -1.
    m_eof = !m_query->isSelect() || !m_query->next();
    m_pos = m_eof ? -1 : 0;
}

namespace {
// SQLite reports the row count of the last INSERT, UPDATE or DELETE even
// for a statement that changes no rows at all (CREATE, PRAGMA, ...), so
// such a statement would seem to have changed the rows of the one before.
bool changesRows(const QString& sql)
{
    static const QRegularExpression firstWord(QStringLiteral("^\\s*(\\w+)"));
    const QString word = firstWord.match(sql).captured(1).toLower();
    // "with" is counted as a statement that changes rows, since a WITH clause can come before
    // INSERT, UPDATE or DELETE.
    return word == u"insert" || word == u"update" || word == u"delete" || word == u"replace"
           || word == u"with";
}
}  // namespace

int DbQuery::execSql()
{
    exec(true);
    int rows = m_query->numRowsAffected();
    // On SQLite a statement that changes no rows returns -1, not the count left over from the last
    // changing statement.
    if (m_connection && m_connection->driverName() == QLatin1String("QSQLITE") && !changesRows(m_sql))
        rows = -1;
    // `execSql` leaves the query inactive; reading fields after it throws the closed dataset
    // error.
    releaseQuery();
    return rows;
}

void DbQuery::ensureActive() const
{
    if (!m_active)
        throw DbError(QString::fromLatin1(kClosedDataset));
}

void DbQuery::first()
{
    ensureActive();
    // Position 0 is the first row, and -1 is an empty result. Any other position means the cursor
    // has moved on.
    if (m_pos <= 0)   // on the first row already, or an empty result
        return;
    // Forward-only results cannot go back: run the statement again.
    open();
}

void DbQuery::next()
{
    ensureActive();
    if (m_eof)
        return;
    // The position goes up even at the end, so after the last of N rows it is N and `m_pos <= 0`
    // in `first` stays false.
    if (m_query->next()) {
        ++m_pos;
    } else {
        m_eof = true;
        ++m_pos;
    }
}

bool DbQuery::eof() const
{
    // An inactive query reports end of file rather than throwing, so `while (!q.eof())` loops are
    // safe to write before `open` has run.
    return !m_active || m_eof;
}

int DbQuery::fieldCount() const
{
    return m_active ? m_record.count() : 0;
}

QString DbQuery::fieldName(int index) const
{
    return m_active ? m_record.fieldName(index) : QString();
}

bool DbQuery::hasField(const QString& name) const
{
    return fieldIndex(name) >= 0;
}

int DbQuery::fieldIndex(const QString& name) const
{
    if (!m_active)
        return -1;
    const QString key = name.toLower();
    // Looked up without regard to case. Misses are cached as -1 too, and the cache lives until the
    // result is released.
    auto it = m_fieldIndex.constFind(key);
    if (it != m_fieldIndex.constEnd())
        return it.value();
    int found = -1;
    for (int i = 0; i < m_record.count(); ++i) {
        if (m_record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    m_fieldIndex.insert(key, found);
    return found;
}

QVariant DbQuery::fieldValue(const QString& name) const
{
    ensureActive();
    const int index = fieldIndex(name);
    // An unknown name throws even at end of file; a known name at end of file gives an invalid
    // value.
    if (index < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    if (m_eof)
        return QVariant();
    return m_query->value(index);
}

QString DbQuery::fieldAsString(const QString& name) const
{
    ensureActive();
    const int index = fieldIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return fieldAsString(index);
}

QString DbQuery::fieldAsString(int index) const
{
    ensureActive();
    if (index < 0 || index >= m_record.count())
        throw DbError(QStringLiteral("Field index %1 out of range").arg(index));
    if (m_eof)
        return QString();
    const QVariant v = m_query->value(index);
    const int declared = m_record.field(index).metaType().id();
    // PostgreSQL with high precision returns a column declared as a floating type as text, e.g.
    // "12.50"; trimming makes it read "12.5", like the same value coming back as a double.
    if (v.typeId() == QMetaType::QString && !v.isNull()
        && (declared == QMetaType::Double || declared == QMetaType::Float))
        return trimDecimalText(v.toString());
    return DbValueToText(v);
}

QString DbValueToText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Shortest round-trip digits in fixed notation, so 0.1 gives "0.1" rather than a long
        // expansion, and -0.0 becomes "0".
        QString s = QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
        if (s == u"-0")
            s = QStringLiteral("0");
        return s;
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Bool:
        // Booleans read "True" or "False" rather than Qt's "true" or "false".
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
        // Raw bytes are taken as GBK text, the same fallback `decodeUdl` uses for a file with no
        // byte order mark.
        return Gbk::toUnicode(value.toByteArray());
    default:
        return value.toString();
    }
}
