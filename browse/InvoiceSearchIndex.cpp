#include "browse/InvoiceSearchIndex.h"

#include <QSqlError>
#include <QSqlQuery>

#include "browse/InvoiceSearchLogic.h"
#include "common/InvoiceColumns.h"
#include "common/SqlHelpers.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

const char* const SearchScanNoteText = "这个数据库不能建立查询索引，查询要逐张比对全部发票，可能较慢。";

namespace {

// The texts that never change after receipt, joined by char(31): a word
// holds no control character, so no match runs from one into the next.
const char* const kMasterText = "coalesce(FInvCode, '') || char(31) || coalesce(FInvNumber, '') || char(31) || "
                                "coalesce(FSaleTaxID, '') || char(31) || coalesce(FSaleName, '')";

// A row of the compact table from InvoiceMaster's row, in its columns' order.
const char* const kMasterRow = "coalesce(FRecivetime, ''), FIndexId, rowid, %1, FCustOrderId, round(FNoTaxSum * 100), "
                               "round(FTax * 100), round((FNoTaxSum + FTax) * 100)";

// Only immutable functions may make an index: || rather than concat_ws.
const char* const kPgText = "lower(coalesce(FInvCode::text, '') || chr(31) || coalesce(FInvNumber::text, '') || "
                            "chr(31) || coalesce(FSaleTaxID::text, '') || chr(31) || coalesce(FSaleName::text, '') "
                            "|| chr(31) || coalesce(FCustOrderId::text, ''))";

bool Exec(DbConnection& conn, const QString& sql, QString* error, const SqlParams& params = {})
{
    QSqlQuery q(conn.database());
    // PostgreSQL prepares no DDL: a statement without values runs as it is.
    if (params.isEmpty()) {
        if (q.exec(sql))
            return true;
        *error = q.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    if (!q.prepare(sql)) {
        *error = q.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    for (const auto& p : params)
        q.bindValue(p.first, p.second);
    if (!q.exec()) {
        *error = q.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    return true;
}

bool Scalar(DbConnection& conn, const QString& sql, QVariant* value, QString* error, const SqlParams& params = {})
{
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    for (const auto& p : params)
        q.bindValue(p.first, p.second);
    if (!q.exec()) {
        *error = q.lastError().text() + QStringLiteral(": ") + sql;
        return false;
    }
    *value = q.next() ? q.value(0) : QVariant();
    return true;
}

// Characters, not UTF-16 units: the trigram tokenizer counts code points.
qsizetype CodePoints(const QString& word)
{
    return word.toUcs4().size();
}

// A write that cannot be: the index is not to be had on this database.
bool IsPermanent(const QString& error)
{
    const QString e = error.toLower();
    return e.contains(QLatin1String("readonly")) || e.contains(QLatin1String("read-only"))
           || e.contains(QLatin1String("no such module")) || e.contains(QLatin1String("no such tokenizer"))
           || e.contains(QLatin1String("permission denied")) || e.contains(QLatin1String("must be owner"))
           || e.contains(QLatin1String("pg_trgm")) || e.contains(QLatin1String("without rowid"))
           || e.contains(QLatin1String("no such column: rowid"));
}

}  // namespace

InvoiceSearchIndex::InvoiceSearchIndex(DbConnection& conn) : m_conn(conn)
{
}

QString InvoiceSearchIndex::takeNote()
{
    if (m_note.isEmpty() || m_noteGiven)
        return QString();
    m_noteGiven = true;
    return m_note;
}

void InvoiceSearchIndex::prepare()
{
    m_added = m_removed = 0;
    if (m_kind == Kind::Scan && !m_note.isEmpty())
        return;  // the database allows none: said once, not tried again
    const QString driver = m_conn.driverName();
    if (driver == u"QPSQL") {
        preparePostgres();
        return;
    }
    if (driver != u"QSQLITE") {
        m_kind = Kind::Scan;
        return;
    }
    QString error;
    if (!ensureSqliteTables(&error) || !syncSqlite(&error)) {
        m_synced = false;
        m_kind = Kind::Scan;
        if (IsPermanent(error))
            m_note = QString::fromUtf8(SearchScanNoteText);
        return;
    }
    m_kind = Kind::SqliteTrigram;
}

bool InvoiceSearchIndex::ensureSqliteTables(QString* error)
{
    if (m_tablesMade)
        return true;
    // The time of receipt is kept as stored (no type), so that the
    // table's order is InvoiceMaster's; the primary key keeps the rows
    // newest first, and a search that finds many stops early.
    const QString statements[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS InvoiceSearchText (FRecivetime NOT NULL, "
                       "FIndexId TEXT COLLATE NOCASE NOT NULL, FMasterRow INTEGER NOT NULL, FText TEXT NOT NULL, "
                       "FCustOrderId TEXT, FAmount, FTax, FTotal, "
                       "PRIMARY KEY (FRecivetime DESC, FIndexId, FMasterRow)) WITHOUT ROWID"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ix_invoicesearchtext_row ON InvoiceSearchText (FMasterRow)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicesearchtext_key ON InvoiceSearchText (FIndexId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicesearchtext_amount ON InvoiceSearchText (FAmount)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicesearchtext_tax ON InvoiceSearchText (FTax)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicesearchtext_total ON InvoiceSearchText (FTotal)"),
        // Contentless: the texts are in InvoiceSearchText already. The
        // order number is here too, changed by NoteOrderIdChanged.
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS InvoiceSearchTrigram USING fts5(FText, FCustOrderId, "
                       "content='', tokenize='trigram')"),
    };
    // The connection is the search's own: room for the index's pages
    // while it is built and brought up to date.
    if (!Exec(m_conn, QStringLiteral("PRAGMA cache_size = -65536"), error)
        || !Exec(m_conn, QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    for (const QString& sql : statements) {
        if (!Exec(m_conn, sql, error)) {
            QString ignored;
            Exec(m_conn, QStringLiteral("ROLLBACK"), &ignored);
            return false;
        }
    }
    if (!Exec(m_conn, QStringLiteral("COMMIT"), error))
        return false;
    m_tablesMade = true;
    return true;
}

bool InvoiceSearchIndex::syncSqlite(QString* error)
{
    QVariant version;
    if (!Scalar(m_conn, QStringLiteral("PRAGMA data_version"), &version, error))
        return false;
    // Nobody else has written since the last look: the index is as it was.
    if (m_synced && version.toLongLong() == m_dataVersion)
        return true;

    const QString row = QString::fromLatin1(kMasterRow).arg(QString::fromLatin1(kMasterText));
    auto rollback = [this] {
        QString ignored;
        Exec(m_conn, QStringLiteral("ROLLBACK"), &ignored);
        return false;
    };
    // New invoices: the rows after the last one taken, a batch a
    // transaction, so that the first build of a large table never keeps
    // the receiving program from writing for long. One writer at a time;
    // another seat waits, then finds nothing left to do.
    m_added = 0;
    for (;;) {
        if (!Exec(m_conn, QStringLiteral("BEGIN IMMEDIATE"), error))
            return false;
        QVariant last;
        if (!Scalar(m_conn, QStringLiteral("select coalesce(max(FMasterRow), 0) from InvoiceSearchText"), &last, error))
            return rollback();
        const SqlParams after = {{QStringLiteral(":last"), last.toLongLong()}};
        QVariant added;
        if (!Scalar(m_conn,
                    QStringLiteral("select count(*) from (select 1 from InvoiceMaster where rowid > :last limit %1)")
                        .arg(m_batch),
                    &added, error, after)
            || (added.toInt() > 0
                && (!Exec(m_conn,
                          // In the table's order: a large batch writes its
                          // pages one after the other.
                          QStringLiteral("insert into InvoiceSearchText select * from (select %1 from InvoiceMaster "
                                         "where rowid > :last order by rowid limit %2) order by 1 desc, 2, 3")
                              .arg(row)
                              .arg(m_batch),
                          error, after)
                    || !Exec(m_conn,
                             QStringLiteral("insert into InvoiceSearchTrigram (rowid, FText, FCustOrderId) "
                                            "select FMasterRow, FText, coalesce(FCustOrderId, '') "
                                            "from InvoiceSearchText where FMasterRow > :last"),
                             error, after))))
            return rollback();
        m_added += added.toInt();
        if (added.toInt() < m_batch)
            break;  // the transaction stays open for the deletions' check
        if (!Exec(m_conn, QStringLiteral("COMMIT"), error))
            return rollback();
    }

    // The same count and the same newest row mean nothing was deleted: a
    // deletion with new rows after it leaves a count apart, and a new row
    // in a deleted newest row's place a key or time apart.
    QVariant same;
    if (!Scalar(
            m_conn,
            QStringLiteral("select (select count(*) from InvoiceMaster) = (select count(*) from InvoiceSearchText) and "
                           "coalesce((select m.FIndexId = s.FIndexId and coalesce(m.FRecivetime, '') = s.FRecivetime "
                           "from InvoiceMaster m join InvoiceSearchText s on s.FMasterRow = m.rowid "
                           "where m.rowid = (select max(rowid) from InvoiceMaster)), "
                           "not exists (select 1 from InvoiceMaster))"),
            &same, error))
        return rollback();
    if (!same.toBool()) {
        const QString gone = QStringLiteral(
            "not exists (select 1 from InvoiceMaster m where m.rowid = s.FMasterRow and m.FIndexId = s.FIndexId "
            "and coalesce(m.FRecivetime, '') = s.FRecivetime)");
        const QString missing =
            QStringLiteral("not exists (select 1 from InvoiceSearchText s where s.FMasterRow = InvoiceMaster.rowid)");
        QVariant removed, readded;
        if (!Scalar(m_conn, QStringLiteral("select count(*) from InvoiceSearchText s where ") + gone, &removed, error)
            || !Exec(m_conn,
                     QStringLiteral("insert into InvoiceSearchTrigram (InvoiceSearchTrigram, rowid, FText, "
                                    "FCustOrderId) select 'delete', FMasterRow, FText, coalesce(FCustOrderId, '') "
                                    "from InvoiceSearchText s where ")
                         + gone,
                     error)
            || !Exec(m_conn, QStringLiteral("delete from InvoiceSearchText as s where ") + gone, error)
            || !Scalar(m_conn, QStringLiteral("select count(*) from InvoiceMaster where ") + missing, &readded, error)
            || !Exec(m_conn,
                     QStringLiteral("insert into InvoiceSearchTrigram (rowid, FText, FCustOrderId) "
                                    "select rowid, %1, coalesce(FCustOrderId, '') from InvoiceMaster where ")
                             .arg(QString::fromLatin1(kMasterText))
                         + missing,
                     error)
            || !Exec(m_conn,
                     QStringLiteral("insert into InvoiceSearchText select %1 from InvoiceMaster where ").arg(row)
                         + missing,
                     error))
            return rollback();
        m_removed = removed.toInt();
        m_added += readded.toInt();
    }
    if (!Exec(m_conn, QStringLiteral("COMMIT"), error))
        return rollback();
    // Our own commit leaves this connection's data_version as it was.
    m_dataVersion = version.toLongLong();
    m_synced = true;
    return true;
}

void InvoiceSearchIndex::preparePostgres()
{
    if (m_kind == Kind::PgTrigram)
        return;
    QString error;
    const QString statements[] = {
        // The connection is the search's own: "already exists" is no news.
        QStringLiteral("SET client_min_messages = warning"),
        QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicemaster_search_trgm ON InvoiceMaster USING gin ((%1) "
                       "gin_trgm_ops)")
            .arg(QString::fromLatin1(kPgText)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicemaster_search_amount ON InvoiceMaster "
                       "(round(FNoTaxSum * 100))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicemaster_search_tax ON InvoiceMaster (round(FTax * 100))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicemaster_search_total ON InvoiceMaster "
                       "(round((FNoTaxSum + FTax) * 100))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_invoicemaster_search_received ON InvoiceMaster "
                       "(FRecivetime DESC, FIndexId)"),
    };
    for (const QString& sql : statements) {
        if (!Exec(m_conn, sql, &error)) {
            m_kind = Kind::Scan;
            m_note = QString::fromUtf8(SearchScanNoteText);
            return;
        }
    }
    m_kind = Kind::PgTrigram;
}

InvoiceQueryStatement InvoiceSearchIndex::statement(const QString& text, bool withLimit)
{
    switch (m_kind) {
    case Kind::SqliteTrigram:
        return sqliteStatement(text, withLimit);
    case Kind::PgTrigram:
        return postgresStatement(text, withLimit);
    default:
        return BuildInvoiceSearch(text, withLimit);
    }
}

InvoiceQueryStatement InvoiceSearchIndex::sqliteStatement(const QString& text, bool withLimit)
{
    InvoiceQueryStatement st;
    const QList<SearchTerm> terms = SearchTerms(text);
    if (terms.isEmpty())
        return st;
    // Each word as the scan takes it, on the compact table's copy: the
    // joined texts hold a word where one of the four columns does.
    QStringList conditions;
    int driver = -1;
    for (qsizetype w = 0; w < terms.size(); ++w) {
        const SearchTerm& t = terms.at(w);
        QStringList matches;
        const QString p = QStringLiteral(":w%1p").arg(w);
        const QString o = QStringLiteral(":w%1o").arg(w);
        matches << QStringLiteral("s.FText like %1 escape '!'").arg(p)
                << QStringLiteral("s.FCustOrderId like %1 escape '!'").arg(o);
        st.params.append({p, t.pattern});
        st.params.append({o, t.pattern});
        if (t.amount) {
            const char* columns[] = {"FAmount", "FTax", "FTotal"};
            for (int a = 0; a < 3; ++a) {
                const QString name = QStringLiteral(":w%1a%2").arg(w).arg(a);
                matches << QStringLiteral("s.%1 = %2").arg(QLatin1String(columns[a]), name);
                st.params.append({name, t.cents});
            }
        }
        conditions << u'(' + matches.join(QLatin1String(" or ")) + u')';
        if (CodePoints(t.word) >= 3 && (driver < 0 || CodePoints(t.word) > CodePoints(terms.at(driver).word)))
            driver = int(w);
    }
    // The longest word of three characters or more: its few candidates
    // from the trigram table, else the compact table newest first.
    if (driver >= 0) {
        const SearchTerm& t = terms.at(driver);
        QString phrase = t.word;
        phrase.replace(u'"', QLatin1String("\"\""));
        phrase = u'"' + phrase + u'"';
        // Its candidates read once: as numbers in the statement, they
        // are not looked for a second time.
        QSqlQuery probe(m_conn.database());
        probe.setForwardOnly(true);
        QStringList rows;
        bool read = probe.prepare(QStringLiteral("select rowid from InvoiceSearchTrigram where InvoiceSearchTrigram "
                                                 "match :q limit %1")
                                      .arg(m_candidateCap + 1));
        probe.bindValue(QStringLiteral(":q"), phrase);
        read = read && probe.exec();
        while (read && probe.next())
            rows << QString::number(probe.value(0).toLongLong());
        if (read && rows.size() <= m_candidateCap) {
            QStringList candidates;
            candidates << QStringLiteral("select FMasterRow from InvoiceSearchText where FMasterRow in (%1)")
                              .arg(rows.join(u','));
            if (t.amount) {
                const char* columns[] = {"FAmount", "FTax", "FTotal"};
                for (int a = 0; a < 3; ++a) {
                    const QString name = QStringLiteral(":ca%1").arg(a);
                    candidates << QStringLiteral("select FMasterRow from InvoiceSearchText where %1 = %2")
                                      .arg(QLatin1String(columns[a]), name);
                    st.params.append({name, t.cents});
                }
            }
            conditions.prepend(QStringLiteral("s.FMasterRow in (") + candidates.join(QLatin1String(" union ")) + u')');
        }
    }
    const QString fields = SearchFieldList(QStringLiteral("m."));
    st.sql = QStringLiteral("select %1 from (select s.FMasterRow as row from InvoiceSearchText s where %2 "
                            "order by s.FRecivetime desc, s.FIndexId, s.FMasterRow%3) found "
                            "join InvoiceMaster m on m.rowid = found.row order by m.%4 desc, m.%5")
                 .arg(fields, conditions.join(QLatin1String(" and ")),
                      withLimit ? QStringLiteral(" limit %1").arg(SearchRowCap + 1) : QString(),
                      InvoiceColumnFields(colReceived).value(0), InvoiceColumnFields(colIndexId).value(0));
    return st;
}

InvoiceQueryStatement InvoiceSearchIndex::postgresStatement(const QString& text, bool withLimit) const
{
    InvoiceQueryStatement st;
    const QList<SearchTerm> terms = SearchTerms(text);
    if (terms.isEmpty())
        return st;
    QStringList conditions;
    for (qsizetype w = 0; w < terms.size(); ++w) {
        const SearchTerm& t = terms.at(w);
        // A word of one or two characters has no trigram: the index would
        // be read whole. Its rows are found by the receipt-time index,
        // newest first, or by the scan, as the planner finds cheaper.
        if (CodePoints(t.word) < 3) {
            conditions << SearchTermCondition(t, int(w), QString(), &st.params);
            continue;
        }
        // The trigram index answers this one; the scan's own condition
        // beside it keeps the answer the scan's, whatever the columns'
        // types (citext or text) make of case.
        const QString name = QStringLiteral(":w%1i").arg(w);
        QString indexed = QStringLiteral("%1 like lower(%2) escape '!'").arg(QString::fromLatin1(kPgText), name);
        st.params.append({name, t.pattern});
        if (t.amount) {
            const QString sums[] = {QStringLiteral("round(FNoTaxSum * 100)"), QStringLiteral("round(FTax * 100)"),
                                    QStringLiteral("round((FNoTaxSum + FTax) * 100)")};
            for (int a = 0; a < 3; ++a) {
                const QString an = QStringLiteral(":w%1j%2").arg(w).arg(a);
                indexed += QStringLiteral(" or %1 = %2").arg(sums[a], an);
                st.params.append({an, t.cents});
            }
        }
        conditions << u'(' + indexed + u')' << SearchTermCondition(t, int(w), QString(), &st.params);
    }
    st.sql = QStringLiteral("select ") + SearchFieldList(QString()) + QStringLiteral(" from InvoiceMaster where ")
             + conditions.join(QLatin1String(" and "))
             + QStringLiteral(" order by %1 desc, %2")
                   .arg(InvoiceColumnFields(colReceived).value(0), InvoiceColumnFields(colIndexId).value(0));
    if (withLimit)
        st.sql += QStringLiteral(" limit %1").arg(SearchRowCap + 1);
    return st;
}

bool InvoiceSearchIndex::DropTables(DbConnection& conn, QString* error)
{
    return Exec(conn, QStringLiteral("DROP TABLE IF EXISTS InvoiceSearchTrigram"), error)
           && Exec(conn, QStringLiteral("DROP TABLE IF EXISTS InvoiceSearchText"), error);
}

void NoteOrderIdChanged(DbQuery* query, const QString& key, const QString& orderId)
{
    if (!query || !query->connection() || query->connection()->driverName() != u"QSQLITE")
        return;
    DbConnection& conn = *query->connection();
    QVariant exists;
    QString error;
    if (!Scalar(conn,
                QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = "
                               "'InvoiceSearchText'"),
                &exists, &error)
        || exists.toInt() == 0)
        return;
    const SqlParams params = {{QStringLiteral(":o"), orderId}, {QStringLiteral(":k"), key}};
    const SqlParams keyOnly = {{QStringLiteral(":k"), key}};
    // Out of the trigram table with the old number, in with the new.
    if (!Exec(conn, QStringLiteral("SAVEPOINT search_order"), &error))
        return;
    const bool ok =
        Exec(conn,
             QStringLiteral("insert into InvoiceSearchTrigram (InvoiceSearchTrigram, rowid, FText, FCustOrderId) "
                            "select 'delete', FMasterRow, FText, coalesce(FCustOrderId, '') from InvoiceSearchText "
                            "where FIndexId = :k"),
             &error, keyOnly)
        && Exec(conn, QStringLiteral("update InvoiceSearchText set FCustOrderId = :o where FIndexId = :k"), &error,
                params)
        && Exec(conn,
                QStringLiteral("insert into InvoiceSearchTrigram (rowid, FText, FCustOrderId) select FMasterRow, "
                               "FText, coalesce(FCustOrderId, '') from InvoiceSearchText where FIndexId = :k"),
                &error, keyOnly);
    if (!ok)
        Exec(conn, QStringLiteral("ROLLBACK TO search_order"), &error);
    Exec(conn, QStringLiteral("RELEASE search_order"), &error);
}
