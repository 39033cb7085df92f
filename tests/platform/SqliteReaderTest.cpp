#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/sql/Database.h"
#include "platform/sql/SqliteReader.h"
#include "support/BackendTest.h"

namespace {

// Cells whose text SQLite gives in another form than the query does:
// doubles (SQLite's own text has 15 digits and exponents), minus zero,
// infinities, text in a column declared REAL, GBK bytes in a BLOB, bytes
// that are no UTF-8 and code points SQLite's conversion replaces.
// clang-format off
const char* const kValues[] = {
    "NULL", "0", "-5", "9223372036854775807", "-9223372036854775808",
    "12.5", "0.1 + 0.2", "-0.0", "1e20", "1e-7", "123456789.125", "1.5e300", "9e999", "-9e999",
    "1.7976931348623157e308", "5e-324", "-123.456", "0.000123", "1e15", "1e16", "1234567.5", "-2.5e-5",
    "0.01", "-0.05", "-0.5", "100", "12345678.9", "999999999999.99", "1000000000000.01", "0.015", "-0.004",
    "'abc'", "''", "'中文发票 ｜全角'", "'12.50'", "'1.2.0'", "'x.50'",
    "CAST(X'C0AF' AS TEXT)", "CAST(X'EFBFBE' AS TEXT)", "CAST(X'EDA080' AS TEXT)", "CAST(X'E4B8' AS TEXT)",
    "CAST(X'F4908080' AS TEXT)", "CAST(X'61006200' AS TEXT)",
    // long ASCII runs before, between and after characters of every length
    "'abcdefgh中文ijklmnopqrstuvwx'", "'0123456789abcdefé€𝄞'",
    "CAST(X'6162636465666768C0AF' AS TEXT)", "CAST(X'61626364656667686162636465666768EDA080' AS TEXT)",
    "CAST(X'6162636465666768E4B8ADE4B8' AS TEXT)", "CAST(X'E4B8AD6162636465666768EFBFBF' AS TEXT)",
    "CAST(X'E0A080' AS TEXT)", "CAST(X'E080AF' AS TEXT)", "CAST(X'EE8080E1' AS TEXT)",
    "X'D6D0CEC4'", "X''",
};
// clang-format on

}  // namespace

class SqliteReaderTest : public BackendTest {};

// Every cell reads as the text the query gives for it, in every column
// type, on SQLite through SQLite's statement.
TEST_P(SqliteReaderTest, CellsReadAsTheQueryReadsThem)
{
    if (pg()) {
        // The value forms are SQLite's; on PostgreSQL the reader only stands aside.
        db->exec(
            QStringLiteral("CREATE TABLE Cells (k INTEGER, i INTEGER, r REAL, t TEXT, b TEXT, n NUMERIC, v TEXT)"));
        db->exec(QStringLiteral("INSERT INTO Cells VALUES (1, 2, 2.5, 'x', NULL, 1.50, NULL)"));
    } else {
        db->exec(QStringLiteral("CREATE TABLE Cells (k INTEGER, i INTEGER, r REAL, t TEXT, b BLOB, n NUMERIC, v)"));
        int key = 0;
        for (const char* value : kValues)
            db->exec(QStringLiteral("INSERT INTO Cells VALUES (%1, %2, %2, %2, %2, %2, %2)")
                         .arg(++key)
                         .arg(QString::fromUtf8(value)));
    }

    DbQuery q(&db->conn());
    q.setSql(QStringLiteral("SELECT i, r, t, b, n, v FROM Cells ORDER BY k"));
    q.open();
    QList<QStringList> expected;
    for (; !q.eof(); q.next()) {
        QStringList row;
        for (int c = 0; c < q.fieldCount(); ++c)
            row << q.fieldAsString(c);
        expected << row;
    }
    ASSERT_FALSE(expected.isEmpty());

    q.first();
    SqliteReader reader(q);
    if (pg()) {
        EXPECT_FALSE(reader.valid());
        return;
    }
    ASSERT_TRUE(reader.valid());
    QList<QStringList> read;
    for (; !reader.atEnd(); reader.next()) {
        QStringList row;
        for (int c = 0; c < 6; ++c)
            row << QString::fromUtf8(reader.text(c));
        read << row;
    }
    ASSERT_EQ(read.size(), expected.size());
    for (int r = 0; r < read.size(); ++r)
        EXPECT_EQ(read[r], expected[r]) << "value " << kValues[r];
    EXPECT_TRUE(q.eof());  // the reader took the rest of the result
}

// Doubles of every size: the shortest digits, written out without an
// exponent, as the query does.
TEST_P(SqliteReaderTest, DoublesOfEverySize)
{
    if (pg())
        GTEST_SKIP() << "SQLite's own doubles";
    db->exec(QStringLiteral("CREATE TABLE Numbers (k INTEGER, r REAL)"));
    std::mt19937_64 rng(11);
    for (int k = 0; k < 3000; ++k) {
        // random bits: every exponent; every third a number of cents
        double value = 0;
        if (k % 3 == 0) {
            value = double(std::uniform_int_distribution<qint64>(-10'000'000'000, 10'000'000'000)(rng)) / 100;
        } else {
            const quint64 bits = rng();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
        }
        db->exec(QStringLiteral("INSERT INTO Numbers VALUES (:k, :r)"), {{":k", k}, {":r", value}});
    }
    DbQuery q(&db->conn());
    q.setSql(QStringLiteral("SELECT r FROM Numbers ORDER BY k"));
    q.open();
    QStringList expected;
    for (; !q.eof(); q.next())
        expected << q.fieldAsString(0);
    q.first();
    SqliteReader reader(q);
    ASSERT_TRUE(reader.valid());
    QStringList read;
    for (; !reader.atEnd(); reader.next())
        read << QString::fromUtf8(reader.text(0));
    ASSERT_EQ(read.size(), expected.size());
    for (int i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], expected[i]);
}

// An empty result, and a statement read to its end and run again.
TEST_P(SqliteReaderTest, EmptyResultAndRunAgain)
{
    db->exec(QStringLiteral("CREATE TABLE Few (k INTEGER)"));
    DbQuery q(&db->conn());
    q.setSql(QStringLiteral("SELECT k FROM Few"));
    q.open();
    {
        SqliteReader reader(q);
        EXPECT_TRUE(reader.atEnd());
    }
    db->exec(QStringLiteral("INSERT INTO Few VALUES (1)"));
    db->exec(QStringLiteral("INSERT INTO Few VALUES (2)"));
    q.open();
    QStringList keys;
    for (int pass = 0; pass < 2; ++pass) {
        SqliteReader reader(q);
        if (!reader.valid())
            break;
        for (; !reader.atEnd(); reader.next())
            keys << QString::fromUtf8(reader.text(0));
        q.first();  // forward only: runs the statement again
    }
    if (!pg()) {
        EXPECT_EQ(keys, QStringList({"1", "2", "1", "2"}));
    }
    EXPECT_EQ(q.fieldAsString(0), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteReaderTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);
