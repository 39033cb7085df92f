/*
 * Wraps the Firebird C client API. FbEngine sets up an embedded engine's configuration folder and
 * environment once per process. FbDatabase attaches to or creates a database file, FbTransaction
 * holds one transaction on it, and FbQuery prepares, binds, runs and reads SQL through that
 * transaction. Text crossing the API is converted with Gbk in both directions, and API failures
 * become FbError exceptions that carry the interpreted status messages. FbDatabase keeps a list of
 * registered transactions and a generation counter that is bumped on each attach and detach;
 * FbQuery records the generation its statement was allocated under and only frees or closes that
 * statement while the counts match and the database is open. A query runs as setSql, then
 * bindValue, then open or execSql, which prepare on demand and start the transaction if it is not
 * running.
 */
#include "platform/FbClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <ibase.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Database.h"
#include "platform/Gbk.h"

#ifndef FPRZ_FIREBIRD_ROOT
// Used only when the build defines no FPRZ_FIREBIRD_ROOT; writeConfig copies the character-set
// module from the intl folder below it.
#define FPRZ_FIREBIRD_ROOT "/usr/lib/x86_64-linux-gnu/firebird/3.0"
#endif

// ---- engine configuration --------------------------------------------------------

namespace FbEngine {

namespace {
// Compared byte for byte with the firebird.conf already on disk, so that file is rewritten only
// when its text differs from this.
const QByteArray kConf =
    "# Written by fprz: the embedded engine shares database files between\n"
    "# processes through the lock folder (FIREBIRD_LOCK).\n"
    "ServerMode = SuperClassic\n";

bool copyIfDifferent(const QString& from, const QString& to, QString* error)
{
    const QFileInfo src(from), dst(to);
    // Skips the copy when the destination already has the same size and is no older than the
    // source; a module that changed without changing size, and carries an older time stamp, is not
    // copied again.
    if (dst.exists() && dst.size() == src.size() && dst.lastModified() >= src.lastModified())
        return true;
    // Copied, not linked: the engine refuses a character-set module whose
    // real place lies outside its root folder.
    const QString temp = to + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    QFile::remove(temp);
    if (!QFile::copy(from, temp)) {
        if (error)
            *error = QStringLiteral("无法复制 %1 到 %2").arg(from, to);
        return false;
    }
    // rename() replaces the old copy in one step: another process starting
    // its engine meanwhile finds one whole module or the other.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        if (error)
            *error = QStringLiteral("无法写入 %1").arg(to);
        return false;
    }
    return true;
}
}  // namespace

// Makes folder and its intl subfolder (mkpath creates both), writes firebird.conf, then copies
// libfbintl.so into intl; returns false with a message in error at the first step that fails.
bool writeConfig(const QString& folder, QString* error)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("intl"))) {
        if (error)
            *error = QStringLiteral("无法创建文件夹 %1").arg(folder);
        return false;
    }
    const QString confPath = dir.filePath(QStringLiteral("firebird.conf"));
    QFile existing(confPath);
    // A missing or unreadable file counts as different; QSaveFile writes a temporary file and
    // replaces the config only on commit, so a failed write leaves the old file in place.
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != kConf) {
        // Closed before QSaveFile replaces the same path.
        existing.close();
        QSaveFile conf(confPath);
        if (!conf.open(QIODevice::WriteOnly) || conf.write(kConf) != kConf.size() || !conf.commit()) {
            if (error)
                *error = QStringLiteral("无法写入 %1").arg(confPath);
            return false;
        }
    }
    const QString module = QStringLiteral(FPRZ_FIREBIRD_ROOT "/intl/libfbintl.so");
    return copyIfDifferent(module, dir.filePath(QStringLiteral("intl/libfbintl.so")), error);
}

QString ownConfigFolder()
{
    // Falls back to the temporary folder when no cache location is known, so the returned path is
    // never empty.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/fprz/firebird");
}

QString sharedLockFolder()
{
    // Firebird's own default, so that any embedded engine on the machine
    // that has not been told otherwise coordinates with this one.
    return QStringLiteral("/tmp/firebird");
}

// Runs the setup at most once per process; the outcome and message are kept in statics, so every
// later call reports the first call's result. When FIREBIRD or FIREBIRD_LOCK is already set,
// nothing is written or changed and the result is true.
bool prepare(QString* error)
{
    static std::once_flag once;
    static bool ok = true;
    static QString failure;
    std::call_once(once, [] {
        if (!qEnvironmentVariableIsEmpty("FIREBIRD") || !qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
            return;
        const QString folder = ownConfigFolder();
        if (!writeConfig(folder, &failure)) {
            ok = false;
            return;
        }
        // Set only after the folder is ready, so a failed setup leaves the environment untouched;
        // open and create call prepare before attaching, so these are in place by then.
        qputenv("FIREBIRD", QFile::encodeName(folder));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(sharedLockFolder()));
    });
    if (!ok && error)
        *error = failure;
    return ok;
}

}  // namespace FbEngine

// ---- GB 2312 -----------------------------------------------------------------------

bool FitsGb2312(const QString& text)
{
    // The GBK round trip first rejects characters GBK cannot encode; the scan below then checks
    // each double-byte pair against the GB 2312 ranges, lead 0xA1 to 0xF7 and trail 0xA1 to 0xFE.
    const QByteArray bytes = Gbk::fromUnicode(text);
    if (Gbk::toUnicode(bytes) != text)
        return false;   // not even GBK holds it
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        // A lead byte at the very end has no trail byte. Example: a GBK-only pair whose lead is
        // 0x81 fails the lead check, and so does any pair whose trail is below 0xA1.
        if (i + 1 >= bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
            return false;
    }
    return true;
}

// ---- status vectors ---------------------------------------------------------------

namespace {

// fb_interpret moves p past one message per call and returns 0 once the vector is exhausted; each
// message is decoded as GBK, and the messages are joined one per line.
QString statusText(const ISC_STATUS* status)
{
    QStringList parts;
    const ISC_STATUS* p = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        parts << Gbk::toUnicode(QByteArray(buffer));
    return parts.join(QLatin1Char('\n'));
}

[[noreturn]] void raise(const ISC_STATUS* status)
{
    // The SQL code from isc_sqlcode travels with the text, so callers can tell error kinds apart.
    throw FbError(statusText(status), isc_sqlcode(status));
}

// Builds a version-1 parameter block of entries, each a tag, a one-byte length and the value.
// Example: user "SYSDBA" adds the user tag, the byte 6 and the six name bytes.
QByteArray dpbFor(const FbConnectParams& p)
{
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    auto add = [&](char tag, const QByteArray& value) {
        dpb.append(tag);
        dpb.append(char(value.size()));
        dpb.append(value);
    };
    add(char(isc_dpb_user_name), Gbk::fromUnicode(p.user));
    // An empty password is left out of the block entirely.
    if (!p.password.isEmpty())
        add(char(isc_dpb_password), Gbk::fromUnicode(p.password));
    add(char(isc_dpb_lc_ctype), p.charset.toLatin1());
    // The dialect is its own entry, with a length of 1 and the dialect number as the single value
    // byte.
    dpb.append(char(isc_dpb_sql_dialect));
    dpb.append(char(1));
    dpb.append(char(p.dialect));
    return dpb;
}

}  // namespace

// ---- FbDatabase -------------------------------------------------------------------

struct FbDatabase::Impl {
    // 0 means not attached; isOpen tests exactly this.
    isc_db_handle handle = 0;
    // Filled by the FbTransaction constructors; close commits each entry and the destructor clears
    // their handles.
    QList<FbTransaction*> transactions;
    // close bumps it as well, so a statement allocated before a detach never matches again.
    quint64 generation = 0;   // grows with every attachment
};

FbDatabase::FbDatabase() : d(std::make_unique<Impl>()) {}

FbDatabase::~FbDatabase()
{
    close();
    // forget zeroes each remaining transaction's handle, so none of them commits or rolls back
    // later on the detached attachment.
    for (FbTransaction* t : std::as_const(d->transactions))
        t->forget();
}

// Handed out as void* and cast back to isc_db_handle* by callers; the API writes into this field
// directly.
void* FbDatabase::handlePtr()
{
    return &d->handle;
}

void FbDatabase::registerTransaction(FbTransaction* t)
{
    d->transactions.append(t);
}

void FbDatabase::unregisterTransaction(FbTransaction* t)
{
    d->transactions.removeAll(t);
}

bool FbDatabase::isOpen() const
{
    return d->handle != 0;
}

// Returns false instead of throwing. The status text goes to m_lastError, followed by any setup
// error from FbEngine::prepare, which is reported only when attaching fails.
bool FbDatabase::open(const FbConnectParams& params)
{
    // Detaching first commits the previous attachment's transactions and bumps the generation.
    close();
    m_params = params;
    m_lastError.clear();
    QString setupError;
    FbEngine::prepare(&setupError);
    const QByteArray dpb = dpbFor(params);
    const QByteArray name = QFile::encodeName(params.database);
    ISC_STATUS_ARRAY status;
    if (isc_attach_database(status, short(name.size()), name.constData(), &d->handle, short(dpb.size()),
                            dpb.constData())) {
        // Reset so that isOpen reports false after a failed attach.
        d->handle = 0;
        m_lastError = statusText(status);
        if (!setupError.isEmpty())
            m_lastError += QLatin1Char('\n') + setupError;
        return false;
    }
    // Statements prepared before this attach now carry an older generation, so prepare allocates
    // them again.
    ++d->generation;
    return true;
}

bool FbDatabase::create(const FbConnectParams& params, QString* error)
{
    close();
    m_params = params;
    // Here a setup failure is not reported; only the create call's own status is.
    FbEngine::prepare();
    // Through the parameter block, not a CREATE DATABASE statement: the
    // file name then stays in the file system's bytes, whatever characters
    // the folder names hold.
    QByteArray dpb = dpbFor(params);
    // The default character set is appended as one more tag, length and value entry after the
    // common entries from dpbFor.
    const QByteArray charset = params.charset.toLatin1();
    dpb.append(char(isc_dpb_set_db_charset));
    dpb.append(char(charset.size()));
    dpb.append(charset);
    const QByteArray name = QFile::encodeName(params.database);
    ISC_STATUS_ARRAY status;
    if (isc_create_database(status, short(name.size()), name.constData(), &d->handle, short(dpb.size()),
                            dpb.constData(), 0)) {
        d->handle = 0;
        m_lastError = statusText(status);
        if (error)
            *error = m_lastError;
        return false;
    }
    ++d->generation;
    return true;
}

// Runs sql in a transaction of its own, not in any registered FbTransaction, and commits it at
// once; throws FbError when not attached or when any API call fails.
void FbDatabase::executeImmediate(const QString& sql)
{
    if (!isOpen())
        throw FbError(QStringLiteral("数据库没有连接"));
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &d->handle, 0, nullptr))
        raise(status);
    const QByteArray text = Gbk::fromUnicode(sql);
    if (isc_dsql_execute_immediate(status, &d->handle, &tr, 0, text.constData(), ushort(m_params.dialect),
                                   nullptr)) {
        // Rolled back with a separate status array, so the execute error left in status is what
        // gets raised.
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
        raise(status);
    }
    if (isc_commit_transaction(status, &tr))
        raise(status);
}

// Does nothing when not attached. Otherwise each registered transaction is committed, or rolled
// back when its commit throws, before the detach; the generation bump then marks every statement
// of this attachment as stale.
void FbDatabase::close()
{
    if (!d->handle)
        return;
    for (FbTransaction* t : std::as_const(d->transactions)) {
        try {
            t->commit();
        } catch (const FbError&) {
            t->rollback();
        }
    }
    ISC_STATUS_ARRAY status;
    // A successful detach clears the handle itself; on failure it is zeroed here.
    if (isc_detach_database(status, &d->handle))
        d->handle = 0;   // the attachment is gone either way
    ++d->generation;
}

// ---- FbTransaction ------------------------------------------------------------------

struct FbTransaction::Impl {
    isc_tr_handle handle = 0;
};

// Registers with the database so that closing the database commits this transaction; the
// destructor unregisters again, so the database has to outlive this object.
FbTransaction::FbTransaction(FbDatabase& database) : m_db(database), d(std::make_unique<Impl>())
{
    m_db.registerTransaction(this);
}

FbTransaction::~FbTransaction()
{
    // Commits a running transaction on destruction and falls back to rollback when the commit
    // throws.
    if (d->handle) {
        try {
            commit();
        } catch (const FbError&) {
            rollback();
        }
    }
    m_db.unregisterTransaction(this);
}

void* FbTransaction::handlePtr()
{
    return &d->handle;
}

// Called from the database's destructor; it drops the handle without any API call.
void FbTransaction::forget()
{
    d->handle = 0;
}

bool FbTransaction::inTransaction() const
{
    return d->handle != 0;
}

// Does nothing when the transaction is already running. It starts on the database's single handle
// with no parameter block, so the engine's default transaction options apply.
void FbTransaction::start()
{
    if (d->handle)
        return;
    if (!m_db.isOpen())
        throw FbError(QStringLiteral("数据库没有连接"));
    ISC_STATUS_ARRAY status;
    auto* db = static_cast<isc_db_handle*>(m_db.handlePtr());
    if (isc_start_transaction(status, &d->handle, 1, db, 0, nullptr)) {
        // Reset so that a failed start leaves inTransaction false.
        d->handle = 0;
        raise(status);
    }
}

// When the commit fails, the handle is kept and FbError is thrown, so the caller can still roll
// back.
void FbTransaction::commit()
{
    if (!d->handle)
        return;
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &d->handle))
        raise(status);
    d->handle = 0;
}

void FbTransaction::rollback()
{
    if (!d->handle)
        return;
    ISC_STATUS_ARRAY status;
    // Errors are ignored; the handle is cleared whatever the outcome.
    isc_rollback_transaction(status, &d->handle);
    d->handle = 0;
}

// ---- FbQuery --------------------------------------------------------------------------

namespace {

// Owns a byte buffer sized by XSQLDA_LENGTH for n variables, at least one, so da() points at a
// valid descriptor even for zero columns or markers. resize zeroes the whole buffer, so the
// sqldata and sqlind pointers must be set again after it.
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

// ISC time counts ten-thousandths of a second, and the decoded tm holds whole seconds only, so
// milliseconds come from the raw value. Example: a time ending in 1234 gives 1234 / 10 = 123 ms.
QDateTime fromTimestamp(const ISC_TIMESTAMP& ts)
{
    tm t{};
    isc_decode_timestamp(const_cast<ISC_TIMESTAMP*>(&ts), &t);
    const int ms = int((ts.timestamp_time % 10000) / 10);
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec, ms));
}

// The reverse of fromTimestamp: the whole fields go through isc_encode_timestamp, then the
// milliseconds are added in ten-thousandths of a second, so 123 ms adds 1230.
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
    ts.timestamp_time += ISC_TIME(tm_.msec()) * 10;
    return ts;
}

// Formats a scaled integer as decimal text, where a negative scale is the count of decimal places.
// Example: value -12345 with scale -2 gives the digits "12345", split into "123.45", then
// "-123.45".
QString scaledText(qint64 value, int scale)
{
    if (scale >= 0)
        return QString::number(value);
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    const int places = -scale;
    // Pads with zeros so that at least one digit stays before the point. Example: 5 with scale -3
    // becomes "0005", then "0.005".
    if (digits.size() <= places)
        digits = QString(places - digits.size() + 1, u'0') + digits;
    QString text = digits.left(digits.size() - places) + u'.' + digits.right(places);
    return negative ? u'-' + text : text;
}

}  // namespace

struct FbQuery::Impl {
    isc_stmt_handle stmt = 0;
    quint64 generation = 0;        // of the attachment the statement belongs to
    // The SQL that stmt was prepared from; prepare skips all work while m_sql still matches it.
    QString preparedSql;
    // Upper-cased marker names in the order of their ? markers, from translate; a name used twice
    // appears twice.
    QStringList paramNames;
    bool isSelect = false;
    bool cursorOpen = false;
    // Set false by open before the first fetch, and set true again after the last row or by close.
    bool eof = true;
    XsqldaBuffer in, out;
    // Own the bytes and null indicators that the in descriptor's sqlvar entries point to during
    // execute.
    std::vector<QByteArray> inData;
    std::vector<short> inNull;
    // Per-column result buffers that the out descriptor's sqlvar entries point at; each fetch
    // writes its row here.
    std::vector<std::vector<char>> outData;
    std::vector<short> outNull;
    QStringList columns;           // upper-cased, in select order
};

FbQuery::FbQuery(FbDatabase& database, FbTransaction& transaction)
    : m_db(database), m_tr(transaction), d(std::make_unique<Impl>())
{
}

// Frees the statement only while it belongs to the current attachment; after a detach the handle
// is left untouched.
FbQuery::~FbQuery()
{
    close();
    if (d->stmt && d->generation == m_db.d->generation && m_db.isOpen()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
    }
}

// Turns :name markers into ? outside quoted text and appends each name, upper-cased, to names when
// one is given. A colon right after a letter, digit or underscore is kept as it is. Example:
// "where a = :Id and b = ':x'" becomes "where a = ? and b = ':x'" with names ["ID"].
QString FbQuery::translate(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        // Inside quotes every character is copied; a doubled quote closes and reopens the quote,
        // which copies the same text.
        if (!quote.isNull()) {
            out += c;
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
            // j is the first character past the name, and the loop's increment lands on it.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

void FbQuery::close()
{
    // DSQL_close ends the cursor but keeps the statement prepared for reuse.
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

// Clears the bindings; the prepared statement is kept until prepare sees that the SQL changed.
void FbQuery::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    m_bindings.clear();
}

// Keys are stored without a leading colon and upper-cased, so ":id" and "ID" bind the same marker;
// binding a key again replaces its value.
void FbQuery::bindValue(const QString& name, const QVariant& value)
{
    QString key = name.startsWith(u':') ? name.mid(1) : name;
    key = key.toUpper();
    for (auto& b : m_bindings) {
        if (b.first == key) {
            b.second = value;
            return;
        }
    }
    m_bindings.append({key, value});
}

// Starts the transaction first, because preparing needs one. Reuses the statement when it belongs
// to the current attachment and was prepared from the same SQL; throws FbError when not attached
// or when an API call fails.
void FbQuery::prepare()
{
    if (!m_db.isOpen())
        throw FbError(QStringLiteral("数据库没有连接"));
    m_tr.start();
    if (d->stmt && d->generation == m_db.d->generation && d->preparedSql == m_sql)
        return;
    ISC_STATUS_ARRAY status;
    // A handle of an older generation belonged to a detached attachment and is dropped without
    // being freed.
    if (d->stmt && d->generation == m_db.d->generation)
        isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
    d->stmt = 0;
    d->preparedSql.clear();
    auto* db = static_cast<isc_db_handle*>(m_db.handlePtr());
    auto* tr = static_cast<isc_tr_handle*>(m_tr.handlePtr());
    if (isc_dsql_allocate_statement(status, db, &d->stmt))
        raise(status);
    d->generation = m_db.d->generation;

    d->paramNames.clear();
    const QByteArray text = Gbk::fromUnicode(translate(m_sql, &d->paramNames));
    // Twenty columns are described up front; when the statement has more, the buffer is resized
    // and described again.
    d->out.resize(20);
    if (isc_dsql_prepare(status, tr, &d->stmt, 0, text.constData(), ushort(m_db.params().dialect), d->out.da())) {
        ISC_STATUS_ARRAY ignored;
        // A failed prepare frees the freshly allocated statement, so stmt never keeps an
        // unprepared handle.
        isc_dsql_free_statement(ignored, &d->stmt, DSQL_drop);
        d->stmt = 0;
        raise(status);
    }
    if (d->out.da()->sqld > d->out.da()->sqln) {
        const int n = d->out.da()->sqld;
        d->out.resize(n);
        if (isc_dsql_describe(status, &d->stmt, 1, d->out.da()))
            raise(status);
    }
    // The statement's kind: a select has a cursor to fetch from.
    static const char request[] = {isc_info_sql_stmt_type};
    char info[16] = {};
    if (isc_dsql_sql_info(status, &d->stmt, sizeof request, request, sizeof info, info))
        raise(status);
    int type = 0;
    // The reply is the item tag, a two-byte length and the value, all read with isc_vax_integer.
    // When the tag is missing, type stays 0 and the statement does not count as a select.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = short(isc_vax_integer(info + 1, 2));
        type = int(isc_vax_integer(info + 3, len));
    }
    d->isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;

    // Output buffers, one per column.
    XSQLDA* out = d->out.da();
    d->columns.clear();
    d->outData.assign(out->sqld, {});
    d->outNull.assign(out->sqld, 0);
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        d->columns << Gbk::toUnicode(QByteArray(v.aliasname, v.aliasname_length)).toUpper();
        // Varying columns get room for the two-byte length that comes before their text; every
        // buffer has at least 8 bytes plus one.
        int size = v.sqllen;
        if ((v.sqltype & ~1) == SQL_VARYING)
            size += 2;
        d->outData[i].assign(std::max(size, 8) + 1, 0);
        v.sqldata = d->outData[i].data();
        v.sqlind = &d->outNull[i];
    }

    // Input markers.
    d->in.resize(int(d->paramNames.size()));
    if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.da()))
        raise(status);
    if (d->in.da()->sqld > d->in.da()->sqln) {
        d->in.resize(d->in.da()->sqld);
        if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.da()))
            raise(status);
    }
    d->preparedSql = m_sql;
}

// Fills each input marker from m_bindings by position: marker i takes the binding named
// paramNames[i], and a marker with no binding throws. The described type is overwritten with the
// value's own kind, with the nullable bit set so that sqlind is read.
void FbQuery::bindAll()
{
    XSQLDA* in = d->in.da();
    const int n = in->sqld;
    d->inData.assign(n, QByteArray());
    d->inNull.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = in->sqlvar[i];
        const QString name = i < d->paramNames.size() ? d->paramNames.at(i) : QString();
        const QVariant* value = nullptr;
        // bindValue keeps the keys unique, so at most one binding matches.
        for (const auto& b : m_bindings)
            if (b.first == name)
                value = &b.second;
        if (!value)
            throw FbError(QStringLiteral("参数 %1 没有赋值").arg(name));
        const short described = short(v.sqltype & ~1);
        QByteArray& data = d->inData[i];
        // A null value keeps the described type, sets the indicator to -1 and points at zeroed
        // bytes.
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
            // Int and LongLong values are sent as doubles too.
            const double number = value->toDouble();
            data = QByteArray(reinterpret_cast<const char*>(&number), sizeof number);
            v.sqltype = SQL_DOUBLE + 1;
            v.sqllen = short(sizeof number);
            v.sqlscale = 0;
        } else {
            // Any other kind is sent as its string form, converted to GBK bytes, as fixed-length
            // text; text longer than 32765 bytes is refused.
            data = Gbk::fromUnicode(value->toString());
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
            data = QByteArray(1, '\0');   // a valid address for an empty text
        v.sqldata = data.data();
        v.sqlind = &d->inNull[i];
    }
}

// Only for statements that return rows. The first row is fetched right away, so eof() is already
// true for an empty result.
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
        raise(status);
    d->cursorOpen = true;
    d->eof = false;
    fetch();
}

// Runs any kind of statement; for a select, the cursor the execute opened is closed at once and no
// rows are read.
void FbQuery::execSql()
{
    close();
    prepare();
    bindAll();
    ISC_STATUS_ARRAY status;
    auto* tr = static_cast<isc_tr_handle*>(m_tr.handlePtr());
    if (isc_dsql_execute(status, tr, &d->stmt, ushort(m_db.params().dialect), d->in.da()))
        raise(status);
    if (d->isSelect) {
        d->cursorOpen = true;
        close();
    }
}

// A return of 100 marks the end of the rows and sets eof instead of throwing.
void FbQuery::fetch()
{
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &d->stmt, ushort(m_db.params().dialect), d->out.da());
    if (rc == 100) {
        d->eof = true;
        return;
    }
    if (rc)
        raise(status);
}

bool FbQuery::eof() const
{
    return d->eof;
}

// Does nothing without an open cursor or after the last row.
void FbQuery::next()
{
    if (!d->cursorOpen || d->eof)
        return;
    fetch();
}

// Looks the column up case-insensitively by its upper-cased alias. An unknown column throws, while
// NULL, no current row or a closed cursor give an empty string. Integer types are scaled, so 12345
// with scale -2 reads as "123.45".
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
    case SQL_TEXT:
        return Gbk::toUnicode(QByteArray(p, v.sqllen));
    case SQL_VARYING: {
        short len;
        // Varying data starts with a two-byte length, followed by the bytes.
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
    case SQL_BOOLEAN:
        // Any nonzero byte reads as True.
        return *p ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return QString();   // blobs and arrays: nothing the system reads
    }
}
