#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

class DbQuery;
struct sqlite3_stmt;

// Walks the rows of a query that is open on an SQLite connection through
// SQLite's own statement, reading each cell as the UTF-8 text
// DbQuery::fieldAsString gives for it. A list of a hundred thousand rows
// then costs no QVariant and no UTF-16 string per cell; the statement
// itself was prepared, bound and run by the query, so its errors are the
// query's.
class SqliteReader {
public:
    // Takes over the rest of query's result: once the reader has been
    // used, the query is at its end. valid() is false for a query that is
    // not open on SQLite; read it through DbQuery then.
    explicit SqliteReader(DbQuery& query);
    SqliteReader(const SqliteReader&) = delete;
    SqliteReader& operator=(const SqliteReader&) = delete;

    bool valid() const { return m_stmt != nullptr; }
    bool atEnd() const { return m_atEnd; }
    // The text of a column of the current row; valid until next().
    QByteArrayView text(int column);
    // Moves to the next row; throws DbError when SQLite cannot read it.
    void next();

private:
    DbQuery& m_query;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_atEnd = true;
    std::vector<QByteArray> m_scratch;  // per column: texts made here, not SQLite's own
};
