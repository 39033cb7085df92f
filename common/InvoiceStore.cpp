/*
 * Creates and inspects the invoice store's four tables on SQLite or PostgreSQL, choosing column
 * types by driver. Case-insensitive text is citext on PostgreSQL and COLLATE NOCASE on SQLite. The
 * column lists are function-local statics shared by table creation and InvoiceInsertStatement, so
 * the schema and the insert name the same columns in the same order. CreateInvoiceTables runs its
 * statements one by one and stops at the first failure. SetUpEmptyInvoiceStore wraps creation and
 * the admin row in one transaction, and ReadInvoiceStoreState classifies a database by which of
 * the four table names it finds.
 */
#include "common/InvoiceStore.h"

#include <QSqlError>
#include <QSqlQuery>

#include "platform/sql/Database.h"

namespace {

// Sets *error when a pointer is given and returns false, so a failure reads as return
// setError(...).
bool setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// FIndexId is the only NOT NULL text column. Money is numeric(18,2) on PostgreSQL but REAL on
// SQLite, and any name not listed falls to case-insensitive text.
QString masterColumnType(const QString& column, bool pg)
{
    if (column == u"FStatus")
        return pg ? QStringLiteral("integer NOT NULL DEFAULT 0") : QStringLiteral("INTEGER NOT NULL DEFAULT 0");
    if (column == u"FNoTaxSum" || column == u"FTax")
        return pg ? QStringLiteral("numeric(18,2)") : QStringLiteral("REAL");
    if (column == u"FRecivetime")
        return pg ? QStringLiteral("timestamp") : QStringLiteral("TEXT");
    if (column == u"FIndexId")
        return pg ? QStringLiteral("citext NOT NULL") : QStringLiteral("TEXT COLLATE NOCASE NOT NULL");
    return pg ? QStringLiteral("citext") : QStringLiteral("TEXT COLLATE NOCASE");
}

// Like masterColumnType, except that FNo is an integer and the amounts are NUMERIC with no fixed
// scale on either driver.
QString lineColumnType(const QString& column, bool pg)
{
    if (column == u"FNo")
        return pg ? QStringLiteral("integer") : QStringLiteral("INTEGER");
    if (column == u"FCount" || column == u"FPrice" || column == u"FSum" || column == u"FTax")
        return pg ? QStringLiteral("numeric") : QStringLiteral("NUMERIC");
    if (column == u"FIndexId")
        return pg ? QStringLiteral("citext NOT NULL") : QStringLiteral("TEXT COLLATE NOCASE NOT NULL");
    return pg ? QStringLiteral("citext") : QStringLiteral("TEXT COLLATE NOCASE");
}

// Example: columns {FIndexId, FNo} with lineColumnType and pg false give "CREATE TABLE IF NOT
// EXISTS t (FIndexId TEXT COLLATE NOCASE NOT NULL, FNo INTEGER)".
QString createTable(const QString& table, const QStringList& columns, bool pg, QString (*type)(const QString&, bool))
{
    QStringList defs;
    for (const QString& c : columns)
        defs << c + u' ' + type(c, pg);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, defs.join(QStringLiteral(", ")));
}

bool ensureOpen(DbConnection& conn, QString* error)
{
    // Opens the connection only when it is closed; a failed open copies the connection's own
    // error.
    if (conn.isOpen() || conn.open())
        return true;
    return setError(error, conn.lastError());
}

}  // namespace

const QStringList& InvoiceMasterColumns()
{
    static const QStringList columns = {
        "FIndexId",       "FInvCode",     "FInvNumber",  "FInvID",       "FDate",      "FCustName",
        "FCustTaxID",     "FCustOrderId", "FAddressTel", "FBankAccount", "FSaleName",  "FSaleTaxID",
        "FSaleAddr",      "FSaleBank",    "FMM1",        "FMM2",         "FMM3",       "FMM4",
        "FGather",        "FChecker",     "FMaker",      "FNoTaxSum",    "FTax",       "FTaxRate",
        "FMainGoodsName", "FRemark",      "FStatus",     "FRecivetime",  "FItemsFlag", "FIsCancle",
    };
    return columns;
}

const QStringList& InvoiceLineColumns()
{
    static const QStringList columns = {
        "FIndexId", "FNo", "FGoodsName", "FModel", "FUnit", "FCount", "FPrice", "FSum", "FTaxRate", "FTax",
    };
    return columns;
}

QString InvoiceInsertStatement(const QString& table)
{
    // Any name other than InvoiceMaster, compared without case, gets the line columns. So
    // InvoiceDetail and InvoiceList share one statement shape.
    const QStringList& columns =
        table.compare(u"InvoiceMaster", Qt::CaseInsensitive) == 0 ? InvoiceMasterColumns() : InvoiceLineColumns();
    QStringList holders;
    for (const QString& c : columns)
        holders << u':' + c;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), holders.join(QStringLiteral(", ")));
}

bool CreateInvoiceTables(DbConnection& conn, QString* error)
{
    if (!ensureOpen(conn, error))
        return false;
    // Driver name QPSQL selects the PostgreSQL types; every other driver gets the SQLite ones.
    const bool pg = conn.driverName() == u"QPSQL";
    QStringList statements;
    if (pg)
        statements << QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext");
    statements
        << createTable(QStringLiteral("InvoiceMaster"), InvoiceMasterColumns(), pg, &masterColumnType)
        << createTable(QStringLiteral("InvoiceDetail"), InvoiceLineColumns(), pg, &lineColumnType)
        << createTable(QStringLiteral("InvoiceList"), InvoiceLineColumns(), pg, &lineColumnType)
        << (pg ? QStringLiteral("CREATE TABLE IF NOT EXISTS UserInfo (userid citext NOT NULL PRIMARY KEY, "
                                "username citext, description citext, UserPassword text)")
               : QStringLiteral("CREATE TABLE IF NOT EXISTS UserInfo (userid TEXT COLLATE NOCASE NOT NULL "
                                "PRIMARY KEY, username TEXT COLLATE NOCASE, description TEXT COLLATE NOCASE, "
                                "UserPassword TEXT)"))
        << QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ix_invoicemaster_indexid ON InvoiceMaster (FIndexId)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicemaster_status ON InvoiceMaster (FStatus, FRecivetime)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicedetail_indexid ON InvoiceDetail (FIndexId)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicelist_indexid ON InvoiceList (FIndexId)");
    // One query object runs the statements in order. This function does not undo earlier
    // statements when a later one fails; the error text starts with the failing SQL.
    QSqlQuery q(conn.database());
    for (const QString& sql : statements) {
        if (!q.exec(sql))
            return setError(error, QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
    }
    return true;
}

bool CreateEmptyInvoiceStore(DbConnection& conn, QString* error)
{
    if (!CreateInvoiceTables(conn, error))
        return false;
    // No password yet (NULL): the login takes the empty password and then
    // stores its hash.
    QSqlQuery q(conn.database());
    // INSERT ... SELECT ... WHERE NOT EXISTS makes the call repeatable: an existing admin row,
    // password included, is left as it is.
    if (!q.exec(QStringLiteral("INSERT INTO UserInfo (userid, username, description, UserPassword) "
                               "SELECT 'admin', '系统管理员', '', NULL "
                               "WHERE NOT EXISTS (SELECT 1 FROM UserInfo WHERE userid = 'admin')")))
        return setError(error, q.lastError().text());
    return true;
}

const QStringList& InvoiceStoreTables()
{
    static const QStringList tables = {"InvoiceMaster", "InvoiceDetail", "InvoiceList", "UserInfo"};
    return tables;
}

InvoiceStoreState ReadInvoiceStoreState(DbConnection& conn, QStringList* missing, QString* error)
{
    if (missing)
        missing->clear();
    // A closed connection is reported as Foreign with its last error, never as Empty.
    if (!conn.isOpen()) {
        setError(error, conn.lastError());
        return InvoiceStoreState::Foreign;
    }
    // Tables and views of every schema the login sees (the driver leaves
    // out the engines' own); PostgreSQL folds the names to lower case, and
    // the companion program's engine compares them without case.
    QStringList present = conn.database().tables(QSql::Tables) + conn.database().tables(QSql::Views);
    const QSqlError readError = conn.database().lastError();
    // An error counts only when no names came back. A listing that returned names is classified
    // even if an error was also set.
    if (readError.isValid() && present.isEmpty()) {
        setError(error, readError.text());
        return InvoiceStoreState::Foreign;
    }
    QStringList lowered;
    for (const QString& table : std::as_const(present))
        lowered << table.section(u'.', -1).toLower();
    QStringList absent;
    for (const QString& table : InvoiceStoreTables())
        if (!lowered.contains(table.toLower()))
            absent << table;
    if (missing)
        *missing = absent;
    if (absent.isEmpty())
        return InvoiceStoreState::Complete;
    // A partial store is Foreign; only a database with no tables or views is Empty. Example: with
    // only UserInfo present, *missing lists three tables and the result is Foreign.
    return present.isEmpty() ? InvoiceStoreState::Empty : InvoiceStoreState::Foreign;
}

bool SetUpEmptyInvoiceStore(DbConnection& conn, QString* error)
{
    if (!conn.beginTrans())
        return setError(error, conn.lastError());
    // On a creation failure the transaction is rolled back, and *error keeps the creation's
    // message, not the rollback's.
    if (!CreateEmptyInvoiceStore(conn, error)) {
        conn.rollbackTrans();
        return false;
    }
    if (!conn.commitTrans())
        return setError(error, conn.lastError());
    return true;
}
