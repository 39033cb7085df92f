#include "platform/sql/SqliteReader.h"

#include <QLocale>
#include <QSqlResult>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>

#include <sqlite3.h>

#include "platform/AppError.h"
#include "platform/sql/DbConnection.h"
#include "platform/sql/DbQuery.h"
#include "platform/text/Gbk.h"

namespace {

// True when bytes are UTF-8 that SQLite hands over unchanged as UTF-16:
// well formed, and none of the code points its conversion replaces
// (surrogates, U+FFFE, U+FFFF).
bool PlainUtf8(const unsigned char* p, int n)
{
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    int i = 0;
    while (i < n) {
        // Most cells are ASCII (numbers, tax ids, cipher texts): eight
        // bytes a step until one has its high bit.
        while (n - i >= 8) {
            quint64 word;
            std::memcpy(&word, p + i, sizeof word);
            if (word & kHighBits)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // A Chinese character: three bytes whose lead excludes overlong
        // forms (E0), surrogates (ED) and U+FFFE/U+FFFF (EF).
        if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE) && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80
            && (p[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        int more = 0;
        char32_t u = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            u = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            u = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            u = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            u = (u << 6) | (p[i + k] & 0x3F);
        }
        if ((more == 2 && u < 0x800) || (more == 3 && (u < 0x10000 || u > 0x10FFFF)))
            return false;
        if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF)
            return false;
        i += more + 1;
    }
    return true;
}

// A double as DbValueToText writes it: the shortest digits that read back
// as the same number, written out in fixed notation (zeros after them, not
// the rest of the exact binary value), "0" for minus zero.
QByteArrayView DoubleText(double value, QByteArray& scratch)
{
    if (value == 0)
        return "0";
    if (!std::isfinite(value)) {
        scratch = QString::number(value, 'f', QLocale::FloatingPointShortest).toUtf8();
        return scratch;
    }
    // Amounts are whole cents. When cents/100 reads back as the value and
    // the value is below 1e12 (a step between doubles there is far below a
    // cent), no decimal of fewer digits reads back as it: the cents are
    // the shortest digits, written without the general conversion.
    if (std::fabs(value) < 1e12) {
        const long long cents = std::llround(value * 100);
        if (double(cents) / 100 == value) {
            unsigned long long whole =
                cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
            const int fraction = int(whole % 100);
            whole /= 100;
            scratch.resize(24);
            char* const begin = scratch.data();
            char* out = begin;
            if (cents < 0)
                *out++ = '-';
            out = std::to_chars(out, begin + scratch.size(), whole).ptr;
            if (fraction != 0) {
                *out++ = '.';
                *out++ = char('0' + fraction / 10);
                if (fraction % 10 != 0)
                    *out++ = char('0' + fraction % 10);
            }
            return QByteArrayView(begin, out - begin);
        }
    }
    char sci[40];  // "-d.ddddddddddddddddde+308"
    const char* const end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // The longest forms: 309 digits before the point, or 324 after it.
    scratch.resize(340);
    char* out = scratch.data();
    if (negative)
        *out++ = '-';
    if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i)
            *out++ = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            *out++ = '.';
            for (int i = exponent + 1; i < count; ++i)
                *out++ = digits[i];
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i)
            *out++ = '0';
        for (int i = 0; i < count; ++i)
            *out++ = digits[i];
    }
    return QByteArrayView(scratch.constData(), out - scratch.constData());
}

}  // namespace

SqliteReader::SqliteReader(DbQuery& query) : m_query(query)
{
    if (!query.m_active || !query.m_query || !query.m_connection
        || query.m_connection->driverName() != QLatin1String("QSQLITE"))
        return;
    const QVariant handle = query.m_query->result()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return;
    sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
    if (!stmt)
        return;
    // The query has stepped onto its first row (it tells whether there is
    // one); that row is still SQLite's current one.
    m_atEnd = query.m_eof;
    if (!m_atEnd && sqlite3_data_count(stmt) == 0)
        return;
    m_stmt = stmt;
    m_scratch.resize(size_t(sqlite3_column_count(stmt)));
}

QByteArrayView SqliteReader::text(int column)
{
    if (m_atEnd || column < 0 || size_t(column) >= m_scratch.size())
        return {};
    QByteArray& scratch = m_scratch[size_t(column)];
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER: {
        scratch.resize(24);
        const auto r = std::to_chars(scratch.data(), scratch.data() + scratch.size(),
                                     static_cast<long long>(sqlite3_column_int64(m_stmt, column)));
        return QByteArrayView(scratch.constData(), r.ptr - scratch.constData());
    }
    case SQLITE_FLOAT:
        return DoubleText(sqlite3_column_double(m_stmt, column), scratch);
    case SQLITE_BLOB: {
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        scratch = Gbk::toUnicode(QByteArray(bytes, sqlite3_column_bytes(m_stmt, column))).toUtf8();
        return scratch;
    }
    default:
        break;
    }
    const unsigned char* bytes = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    const bool floatColumn = m_query.m_floatColumn[size_t(column)];
    if (PlainUtf8(bytes, n) && !floatColumn)
        return QByteArrayView(reinterpret_cast<const char*>(bytes), n);
    // What the query reads: SQLite's own UTF-16 of the text.
    QString text(reinterpret_cast<const QChar*>(sqlite3_column_text16(m_stmt, column)),
                 sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(QChar)));
    if (floatColumn)
        text = TrimDecimalText(text);
    scratch = text.toUtf8();
    return scratch;
}

void SqliteReader::next()
{
    if (m_atEnd)
        return;
    const int result = sqlite3_step(m_stmt);
    m_query.m_pos = 1;  // past the first row: first() runs the statement again
    if (result == SQLITE_ROW)
        return;
    m_atEnd = true;
    m_query.m_eof = true;
    if (result != SQLITE_DONE) {
        // The query's own message for a row it cannot read.
        sqlite3* db = sqlite3_db_handle(m_stmt);
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)) + QStringLiteral(" Unable to fetch row"));
    }
}
