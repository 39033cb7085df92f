#include "platform/sql/DbQuery.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaType>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

#include "platform/AppError.h"
#include "platform/sql/DbConnection.h"
#include "platform/sql/DbFailure.h"
#include "platform/text/Gbk.h"

namespace {

const char* const kClosedDataset = "Cannot perform this operation on a closed dataset";

}  // namespace

QString TrimDecimalText(QString text)
{
    if (!text.contains(u'.') || text.contains(u'e') || text.contains(u'E'))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty() || text == u"-")
        return QStringLiteral("0");
    if (text == u"-0")
        return QStringLiteral("0");
    return text;
}

namespace {

// A character of a bound name or a first word: ASCII letters, digits, "_".
bool isNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Every ":name" in sql, each taken whole (":keys" does not hold ":key").
// Read in one pass: a batch statement binds hundreds of names.
QSet<QString> usedNames(const QString& sql)
{
    QSet<QString> names;
    for (qsizetype at = sql.indexOf(u':'); at >= 0; at = sql.indexOf(u':', at + 1)) {
        qsizetype end = at + 1;
        while (end < sql.size() && isNameCharacter(sql[end]))
            ++end;
        if (end > at + 1)
            names.insert(sql.mid(at, end - at));
    }
    return names;
}

}  // namespace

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
    releaseQuery();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

void DbQuery::releaseQuery()
{
    close();
    m_prepared.reset();
    m_preparedConnection.clear();
}

void DbQuery::close()
{
    m_query.reset();
    m_record = QSqlRecord();
    m_floatColumn.clear();
    m_fieldIndex.clear();
    m_active = false;
    m_eof = true;
    m_pos = -1;
}

void DbQuery::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    m_bindings.clear();
}

void DbQuery::bindValue(const QString& name, const QVariant& value)
{
    m_bindings.insert(name.startsWith(u':') ? name : u':' + name, value);
}

void DbQuery::connectForStatement()
{
    if (!m_connection)
        throw DbError(QStringLiteral("The query has no connection"));
    // As ADO does: a query on a closed connection opens it first. Without
    // a connection, or with its file gone, every statement fails alike.
    if (!m_connection->isOpen() && !m_connection->open())
        throw LastingDbError(m_connection->lastError());
    // Inside a transaction the file was checked when it began and is
    // checked again at its commit; a look at the file per statement would
    // cost a walk of ten thousand rows a sixth of its time.
    if (!m_connection->inTransaction() && !m_connection->ensureSameFile())
        throw LastingDbError(m_connection->lastError());
}

void DbQuery::bindTo(QSqlQuery& query) const
{
    if (m_usedNamesSql != m_sql) {
        m_usedNames = usedNames(m_sql);
        m_usedNamesSql = m_sql;
    }
    for (auto b = m_bindings.cbegin(); b != m_bindings.cend(); ++b) {
        // a name the statement does not use is left out rather than
        // shifting the values of the others
        if (m_usedNames.contains(b.key()))
            query.bindValue(b.key(), b.value());
    }
}

void DbQuery::exec(bool forward)
{
    close();
    connectForStatement();
    auto query = std::make_unique<QSqlQuery>(m_connection->database());
    query->setForwardOnly(forward);
    if (m_bindings.isEmpty()) {
        // Nothing to bind: run the text as it is. PostgreSQL cannot
        // prepare statements such as CREATE TABLE.
        if (!query->exec(m_sql))
            ThrowDbFailure(query->lastError().text(), m_connection->driverName(), query->lastError());
        m_query = std::move(query);
        return;
    }
    if (!query->prepare(m_sql))
        ThrowDbFailure(query->lastError().text(), m_connection->driverName(), query->lastError());
    bindTo(*query);
    if (!query->exec())
        ThrowDbFailure(query->lastError().text(), m_connection->driverName(), query->lastError());
    m_query = std::move(query);
}

void DbQuery::open()
{
    exec(true);
    m_record = m_query->record();
    // Read once: a QSqlField copy per cell costs more than the cell's value.
    m_floatColumn.assign(size_t(m_record.count()), 0);
    for (int i = 0; i < m_record.count(); ++i) {
        const int declared = m_record.field(i).metaType().id();
        m_floatColumn[size_t(i)] = declared == QMetaType::Double || declared == QMetaType::Float;
    }
    m_active = true;
    m_eof = !m_query->isSelect() || !m_query->next();
    m_pos = m_eof ? -1 : 0;
}

namespace {
// SQLite reports the row count of the last INSERT, UPDATE or DELETE even
// for a statement that changes no rows at all (CREATE, PRAGMA, ...), so
// such a statement would seem to have changed the rows of the one before.
bool changesRows(const QString& sql)
{
    qsizetype i = 0;
    while (i < sql.size() && (sql[i] == u' ' || (sql[i] >= u'\t' && sql[i] <= u'\r')))
        ++i;
    qsizetype end = i;
    while (end < sql.size() && isNameCharacter(sql[end]))
        ++end;
    const QStringView word = QStringView(sql).mid(i, end - i);
    for (const char* verb : {"insert", "update", "delete", "replace", "with"})
        if (word.compare(QLatin1String(verb), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
}  // namespace

int DbQuery::execSql()
{
    // SQLite prepares any statement, so a statement without values (a
    // savepoint run once a row) is prepared once too; PostgreSQL prepares
    // only queries and data changes.
    const bool sqlite = m_connection && m_connection->driverName() == QLatin1String("QSQLITE");
    if (m_bindings.isEmpty() && !sqlite) {
        exec(true);
        const int rows = m_query->numRowsAffected();
        close();
        return rows;
    }
    // The same statement run row after row (a walk over thousands of
    // checked rows) is prepared once and run again with new values.
    close();
    connectForStatement();
    const QString connectionName = m_connection->database().connectionName();
    if (!m_prepared || m_preparedSql != m_sql || m_preparedConnection != connectionName) {
        m_prepared.reset();
        auto query = std::make_unique<QSqlQuery>(m_connection->database());
        query->setForwardOnly(true);
        if (!query->prepare(m_sql))
            ThrowDbFailure(query->lastError().text(), m_connection->driverName(), query->lastError());
        m_prepared = std::move(query);
        m_preparedSql = m_sql;
        m_preparedConnection = connectionName;
    }
    bindTo(*m_prepared);
    if (!m_prepared->exec()) {
        const QSqlError error = m_prepared->lastError();
        m_prepared->finish();
        ThrowDbFailure(error.text(), m_connection->driverName(), error);
    }
    int rows = m_prepared->numRowsAffected();
    if (sqlite && !changesRows(m_sql))
        rows = -1;
    m_prepared->finish();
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
    if (m_pos <= 0)  // on the first row already, or an empty result
        return;
    // Forward-only results cannot go back: run the statement again.
    open();
}

void DbQuery::next()
{
    ensureActive();
    if (m_eof)
        return;
    if (m_query->next()) {
        ++m_pos;
    } else {
        m_eof = true;
        ++m_pos;
    }
}

bool DbQuery::eof() const
{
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
    if (m_floatColumn[size_t(index)] && v.typeId() == QMetaType::QString && !v.isNull())
        return TrimDecimalText(v.toString());
    return DbValueToText(v);
}

QString DbValueToText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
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
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
        return Gbk::toUnicode(value.toByteArray());
    default:
        return value.toString();
    }
}
