/*
 * Runs SQL against a Firebird attachment through the DSQL C API, with named parameters and column
 * values read back as text. setSql stores the text and clears the bindings, and bindValue records
 * values under upper-cased names. open and execSql close any cursor, then prepare, which reuses
 * the statement while the SQL and the attachment generation are unchanged. They then bind every
 * marker and execute. prepare gives the output descriptor one buffer per column and builds the
 * input descriptor from describe_bind, and bindAll rewrites each input variable's type to match
 * its value. open fetches the first row at once, so eof and fieldAsString describe the current row
 * until next fetches another.
 */
#include "platform/firebird/FbClient.h"

#include <QDateTime>
#include <QVariant>

#include <ibase.h>

#include <cstring>
#include <vector>

#include "platform/firebird/FbClientInternal.h"
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"

// ---- FbQuery --------------------------------------------------------------------------

namespace {

// Owns the memory of an XSQLDA with room for n variables. resize zeroes it, sets version and sqln,
// and clamps n to at least one, so a statement with no columns or markers still has a valid
// descriptor. Every resize invalidates pointers taken earlier from da().
struct XsqldaBuffer {
    std::vector<char> raw;
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(raw.data()); }
    void resize(int n)
    {
        raw.assign(XSQLDA_LENGTH(std::max(n, 1)), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = short(std::max(n, 1));
    }
};

QDateTime fromTimestamp(const ISC_TIMESTAMP& ts)
{
    tm t{};
    isc_decode_timestamp(const_cast<ISC_TIMESTAMP*>(&ts), &t);
    // Firebird time counts 1/10000 seconds, and isc_decode_timestamp fills only whole seconds, so
    // milliseconds come from the remainder: a time of 123456789 leaves 6789 ten-thousandths, which
    // gives 678 ms.
    const int ms = int((ts.timestamp_time % 10000) / 10);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted back to calendar values.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec, ms));
}

ISC_TIMESTAMP toTimestamp(const QDateTime& dt)
{
    tm t{};
    const QDate d = dt.date();
    const QTime tm_ = dt.time();
    t.tm_year = d.year() - 1900;
    t.tm_mon = d.month() - 1;
    t.tm_mday = d.day();
    t.tm_hour = tm_.hour();
    t.tm_min = tm_.minute();
    t.tm_sec = tm_.second();
    ISC_TIMESTAMP ts;
    isc_encode_timestamp(&t, &ts);
    // The encoder takes whole seconds only, so milliseconds are added in ten-thousandths: 250 ms
    // adds 2500.
    ts.timestamp_time += ISC_TIME(tm_.msec()) * 10;
    return ts;
}

// Writes a scaled integer as decimal text without going through floating point. With value -5 and
// scale -2, the digits "5" are padded to "005", split into "0" and "05", and give "-0.05". A scale
// of zero or more gives the plain integer text.
QString scaledText(qint64 value, int scale)
{
    if (scale >= 0)
        return QString::number(value);
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    const int places = -scale;
    if (digits.size() <= places)
        digits = QString(places - digits.size() + 1, u'0') + digits;
    QString text = digits.left(digits.size() - places) + u'.' + digits.right(places);
    return negative ? u'-' + text : text;
}

}  // namespace

// State of one prepared statement: the handle, the attachment generation it was allocated under,
// the SQL it was prepared from, and the descriptors. It also holds the buffers that the
// descriptors' sqldata and sqlind point into, which must stay put while those descriptors are
// used.
struct FbQuery::Impl {
    isc_stmt_handle stmt = 0;
    quint64 generation = 0;  // of the attachment the statement belongs to
    QString preparedSql;
    QStringList paramNames;
    bool isSelect = false;
    bool cursorOpen = false;
    // True until a cursor has fetched a row, and again after the last row.
    bool eof = true;
    XsqldaBuffer in, out;
    // Filled by bindAll, one entry per input marker; the input XSQLVARs point into them until the
    // next bind.
    std::vector<QByteArray> inData;
    std::vector<short> inNull;
    // Sized by prepare, one buffer and one indicator per selected column; fetch writes each row
    // straight into them.
    std::vector<std::vector<char>> outData;
    std::vector<short> outNull;
    QStringList columns;  // upper-cased, in select order
};

FbQuery::FbQuery(FbDatabase& database, FbTransaction& transaction)
    : m_db(database), m_tr(transaction), d(std::make_unique<Impl>())
{
}

FbQuery::~FbQuery()
{
    close();
    // The statement is dropped only when it belongs to the current attachment; a handle from an
    // earlier generation refers to an attachment that is gone, so it is left alone.
    if (d->stmt && d->generation == m_db.d->generation && m_db.isOpen()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
    }
}

// Turns named parameters into positional ? markers and appends each name, upper-cased, to names in
// order of appearance, so the nth ? matches the nth name and a repeated name appears twice. Text
// inside single or double quotes is copied unchanged, and a colon right after a letter, digit or
// underscore is not a parameter. Example: "where a = :id and b = ':x'" gives "where a = ? and b =
// ':x'" with names [ID].
QString FbQuery::translate(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            out += c;
            // A doubled quote inside a literal closes and at once reopens it, so the copy stays
            // correct.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        const bool identifierBefore = i > 0 && (sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == u'_');
        if (c == u':' && !identifierBefore && i + 1 < sql.size()
            && (sql.at(i + 1).isLetterOrNumber() || sql.at(i + 1) == u'_')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
                ++j;
            if (names)
                names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            // Set one short of j because the loop's ++i moves on to j.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Closes an open cursor with DSQL_close rather than DSQL_drop, so the prepared statement stays
// usable for another execute. eof is set whether or not a cursor was open.
void FbQuery::close()
{
    if (d->cursorOpen) {
        d->cursorOpen = false;
        if (d->stmt && d->generation == m_db.d->generation && m_db.isOpen()) {
            // A commit has closed it already on the server's side; that is fine.
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &d->stmt, DSQL_close);
        }
    }
    d->eof = true;
}

void FbQuery::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    // Bindings belong to the old text and are dropped; the statement stays prepared until prepare
    // sees different SQL.
    m_bindings.clear();
}

void FbQuery::bindValue(const QString& name, const QVariant& value)
{
    // Keys are stored without a leading colon and upper-cased, the form translate records, so
    // ":id" and "ID" bind the same marker.
    const QString key = name.startsWith(u':') ? name.mid(1) : name;
    m_bindings.insert(key.toUpper(), value);
}

void FbQuery::prepare()
{
    if (!m_db.isOpen())
        throw FbError(QStringLiteral("数据库没有连接"));
    // Called before the reuse check, so it runs on every prepare, reused or not.
    m_tr.start();
    if (d->stmt && d->generation == m_db.d->generation && d->preparedSql == m_sql)
        return;
    ISC_STATUS_ARRAY status;
    // A handle from an older generation is not freed, since its attachment is gone; it is simply
    // forgotten.
    if (d->stmt && d->generation == m_db.d->generation)
        isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
    d->stmt = 0;
    d->preparedSql.clear();
    auto* db = static_cast<isc_db_handle*>(m_db.handlePtr());
    auto* tr = static_cast<isc_tr_handle*>(m_tr.handlePtr());
    if (isc_dsql_allocate_statement(status, db, &d->stmt))
        RaiseFbStatus(status);
    d->generation = m_db.d->generation;

    d->paramNames.clear();
    const QByteArray text = Gbk::fromUnicode(translate(m_sql, &d->paramNames));
    // Room for 20 columns first; a select with more reports its true count in sqld and is
    // described again below.
    d->out.resize(20);
    if (isc_dsql_prepare(status, tr, &d->stmt, 0, text.constData(), ushort(m_db.params().dialect), d->out.da())) {
        ISC_STATUS_ARRAY ignored;
        // A separate status array is used so that status still holds the prepare error for
        // RaiseFbStatus.
        isc_dsql_free_statement(ignored, &d->stmt, DSQL_drop);
        d->stmt = 0;
        RaiseFbStatus(status);
    }
    if (d->out.da()->sqld > d->out.da()->sqln) {
        const int n = d->out.da()->sqld;
        d->out.resize(n);
        if (isc_dsql_describe(status, &d->stmt, 1, d->out.da()))
            RaiseFbStatus(status);
    }
    // The statement's kind: a select has a cursor to fetch from.
    static const char request[] = {isc_info_sql_stmt_type};
    char info[16] = {};
    if (isc_dsql_sql_info(status, &d->stmt, sizeof request, request, sizeof info, info))
        RaiseFbStatus(status);
    int type = 0;
    // The reply is a tag byte, a two-byte length read by isc_vax_integer, then the value. A reply
    // without the tag leaves type 0, which counts as not a select.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = short(isc_vax_integer(info + 1, 2));
        type = int(isc_vax_integer(info + 3, len));
    }
    // A select for update also opens a cursor to fetch from.
    d->isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;

    // Output buffers, one per column.
    XSQLDA* out = d->out.da();
    d->columns.clear();
    d->outData.assign(out->sqld, {});
    d->outNull.assign(out->sqld, 0);
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        d->columns << Gbk::toUnicode(QByteArray(v.aliasname, v.aliasname_length)).toUpper();
        int size = v.sqllen;
        // A VARYING value starts with a two-byte length, so its buffer needs two bytes more than
        // sqllen. Every buffer gets at least 8 bytes plus one.
        if ((v.sqltype & ~1) == SQL_VARYING)
            size += 2;
        d->outData[i].assign(std::max(size, 8) + 1, 0);
        // These pointers stay valid only because outData and outNull are not resized again until
        // the next prepare.
        v.sqldata = d->outData[i].data();
        v.sqlind = &d->outNull[i];
    }

    // Input markers.
    d->in.resize(int(d->paramNames.size()));
    if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.da()))
        RaiseFbStatus(status);
    if (d->in.da()->sqld > d->in.da()->sqln) {
        d->in.resize(d->in.da()->sqld);
        if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.da()))
            RaiseFbStatus(status);
    }
    // Set last, so a prepare that threw leaves preparedSql empty and the next call prepares
    // afresh.
    d->preparedSql = m_sql;
}

// Gives each input marker its value by position: the ith marker takes the binding named by the ith
// name translate found, and a marker with no binding throws. Each variable's type is rewritten to
// the value's kind (timestamp, double or text, with the nullable bit set), and its data lives in
// inData so it stays valid through execute.
void FbQuery::bindAll()
{
    XSQLDA* in = d->in.da();
    const int n = in->sqld;
    d->inData.assign(n, QByteArray());
    d->inNull.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = in->sqlvar[i];
        const QString name = i < d->paramNames.size() ? d->paramNames.at(i) : QString();
        const auto bound = m_bindings.constFind(name);
        const QVariant* value = bound == m_bindings.cend() ? nullptr : &bound.value();
        if (!value)
            throw FbError(QStringLiteral("参数 %1 没有赋值").arg(name));
        const short described = short(v.sqltype & ~1);
        QByteArray& data = d->inData[i];
        // A null keeps the described type but adds the nullable bit and a -1 indicator; the 8 zero
        // bytes only give sqldata an address.
        if (value->isNull()) {
            d->inNull[i] = -1;
            data = QByteArray(8, '\0');
            v.sqltype = short(described | 1);
        } else if (value->typeId() == QMetaType::QDateTime || value->typeId() == QMetaType::QDate) {
            const ISC_TIMESTAMP ts = toTimestamp(value->toDateTime());
            data = QByteArray(reinterpret_cast<const char*>(&ts), sizeof ts);
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = short(sizeof ts);
            v.sqlscale = 0;
        } else if (value->typeId() == QMetaType::Double || value->typeId() == QMetaType::Float
                   || value->typeId() == QMetaType::Int || value->typeId() == QMetaType::LongLong) {
            // Int and LongLong values are sent as doubles as well.
            const double number = value->toDouble();
            data = QByteArray(reinterpret_cast<const char*>(&number), sizeof number);
            v.sqltype = SQL_DOUBLE + 1;
            v.sqllen = short(sizeof number);
            v.sqlscale = 0;
        } else {
            data = Gbk::fromUnicode(value->toString());
            // sqllen is a short, so text past 32765 bytes is refused before its size is stored
            // there.
            if (data.size() > 32765)
                throw FbError(QStringLiteral("参数 %1 的文字太长").arg(name));
            // The marker's character set stays as described (the
            // connection's); other kinds take the text as it comes.
            if (described != SQL_TEXT && described != SQL_VARYING)
                v.sqlsubtype = 0;
            v.sqltype = SQL_TEXT + 1;
            v.sqllen = short(data.size());
            v.sqlscale = 0;
        }
        if (data.isEmpty())
            data = QByteArray(1, '\0');  // a valid address for an empty text
        v.sqldata = data.data();
        v.sqlind = &d->inNull[i];
    }
}

// Only a select may be opened. The first row is fetched at once, so right after open eof is
// already true for an empty result.
void FbQuery::open()
{
    close();
    prepare();
    if (!d->isSelect)
        throw FbError(QStringLiteral("语句不返回记录: ") + m_sql);
    bindAll();
    ISC_STATUS_ARRAY status;
    auto* tr = static_cast<isc_tr_handle*>(m_tr.handlePtr());
    if (isc_dsql_execute(status, tr, &d->stmt, ushort(m_db.params().dialect), d->in.da()))
        RaiseFbStatus(status);
    d->cursorOpen = true;
    d->eof = false;
    fetch();
}

// Runs any statement. For a select the cursor is marked open only so that close frees it; no row
// is read.
void FbQuery::execSql()
{
    close();
    prepare();
    bindAll();
    ISC_STATUS_ARRAY status;
    auto* tr = static_cast<isc_tr_handle*>(m_tr.handlePtr());
    if (isc_dsql_execute(status, tr, &d->stmt, ushort(m_db.params().dialect), d->in.da()))
        RaiseFbStatus(status);
    if (d->isSelect) {
        d->cursorOpen = true;
        close();
    }
}

void FbQuery::fetch()
{
    ISC_STATUS_ARRAY status;
    // Each successful call overwrites the output buffers with the next row; 100 means the result
    // set is exhausted and sets eof instead of raising.
    const ISC_STATUS rc = isc_dsql_fetch(status, &d->stmt, ushort(m_db.params().dialect), d->out.da());
    if (rc == 100) {
        d->eof = true;
        return;
    }
    if (rc)
        RaiseFbStatus(status);
}

bool FbQuery::eof() const
{
    return d->eof;
}

void FbQuery::next()
{
    // No-op after the end or when no cursor is open.
    if (!d->cursorOpen || d->eof)
        return;
    fetch();
}

// Finds the column by upper-cased alias in select order, and with duplicate aliases the first one
// wins. An unknown name throws, while a null value, no current row or a closed cursor give an
// empty string. The value is formatted by its described type with the nullable bit masked off.
QString FbQuery::fieldAsString(const QString& column) const
{
    const int index = int(d->columns.indexOf(column.toUpper()));
    if (index < 0)
        throw FbError(QStringLiteral("字段 %1 不存在").arg(column));
    if (d->eof || !d->cursorOpen || d->outNull[index] < 0)
        return QString();
    const XSQLVAR& v = d->out.da()->sqlvar[index];
    const char* p = v.sqldata;
    switch (v.sqltype & ~1) {
    case SQL_TEXT: {
        // A CHAR(n) value comes padded with blanks to the column's width;
        // the blanks are the column's, not the value's. A blank byte is
        // never the second byte of a double-byte character, so cutting
        // bytes cannot split one.
        qsizetype len = v.sqllen;
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return Gbk::toUnicode(QByteArray(p, len));
    }
    case SQL_VARYING: {
        // The first two bytes hold the byte length in host order, and the text follows.
        short len;
        std::memcpy(&len, p, 2);
        return Gbk::toUnicode(QByteArray(p + 2, len));
    }
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, p, sizeof x);
        return scaledText(x, v.sqlscale);
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, p, sizeof x);
        return scaledText(x, v.sqlscale);
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, p, sizeof x);
        return scaledText(x, v.sqlscale);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, sizeof x);
        return DbValueToText(double(x));
    }
    case SQL_DOUBLE: {
        double x;
        std::memcpy(&x, p, sizeof x);
        return DbValueToText(x);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        return DbValueToText(fromTimestamp(ts));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, p, sizeof x);
        tm t{};
        isc_decode_sql_date(&x, &t);
        return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday).toString(QStringLiteral("yyyy-MM-dd"));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, p, sizeof x);
        tm t{};
        isc_decode_sql_time(&x, &t);
        return QTime(t.tm_hour, t.tm_min, t.tm_sec).toString(QStringLiteral("hh:mm:ss"));
    }
    // One byte; any nonzero value reads as true.
    case SQL_BOOLEAN:
        return *p ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return QString();  // blobs and arrays: nothing the system reads
    }
}
