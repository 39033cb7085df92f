#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class DbConnection;

// An ADO-style query over DbConnection: set the SQL text, bind values by
// name (":name"), open (rows) or execSql (count of affected rows), then
// walk first/eof/next reading fields by name as text. Opening on a closed
// connection opens the connection first, as ADO does. Reads are
// forward-only so tens of thousands of rows cost little memory.
class DbQuery {
public:
    explicit DbQuery(DbConnection* connection = nullptr);
    ~DbQuery();

    void setConnection(DbConnection* connection);
    DbConnection* connection() const { return m_connection; }

    void close();                     // ends the result set; keeps SQL and bindings
    void setSql(const QString& sql);  // also clears the bindings
    const QString& sql() const { return m_sql; }
    void bindValue(const QString& name, const QVariant& value);  // name with or without ':'

    void open();    // throws DbError; positions on the first row
    int execSql();  // throws DbError; rows affected, -1 unknown
    void first();   // throws DbError on a closed data set
    void next();
    bool eof() const;
    bool isActive() const { return m_active; }

    int fieldCount() const;
    QString fieldName(int index) const;
    bool hasField(const QString& name) const;
    QVariant fieldValue(const QString& name) const;  // throws DbError for an unknown field
    // The field's text form: null gives "", numbers in plain decimal text
    // without grouping, date-times as "yyyy-MM-dd hh:mm:ss".
    QString fieldAsString(const QString& name) const;
    QString fieldAsString(int index) const;
    int fieldIndex(const QString& name) const;  // -1 when unknown; case-insensitive

private:
    friend class DbConnection;
    friend class SqliteReader;
    void connectForStatement();
    void bindTo(QSqlQuery& query) const;
    void exec(bool forward);
    void ensureActive() const;
    void releaseQuery();  // the result and the prepared statement: the connection goes
    DbConnection* m_connection = nullptr;
    QSqlRecord m_record;
    std::vector<char> m_floatColumn;  // per column of m_record: declared Double or Float
    QString m_sql;
    QHash<QString, QVariant> m_bindings;  // by ":name"
    mutable QSet<QString> m_usedNames;    // the ":name"s m_sql holds
    mutable QString m_usedNamesSql;       // the text m_usedNames was read from
    std::unique_ptr<QSqlQuery> m_query;
    std::unique_ptr<QSqlQuery> m_prepared;  // execSql's statement, kept while its text stays
    QString m_preparedSql;
    QString m_preparedConnection;
    mutable QHash<QString, int> m_fieldIndex;
    bool m_active = false;
    bool m_eof = true;
    int m_pos = -1;
};

// Text form of a value read from the database, as fieldAsString gives it.
QString DbValueToText(const QVariant& value);
// The text of a number column read as text: PostgreSQL's numeric keeps its
// scale ("12.50"), a stored double does not ("12.5").
QString TrimDecimalText(QString text);
