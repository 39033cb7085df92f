#include "platform/firebird/FbClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <ibase.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/FailureCause.h"
#include "platform/firebird/FbClientInternal.h"
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"

#ifndef FPRZ_FIREBIRD_ROOT
#define FPRZ_FIREBIRD_ROOT "/usr/lib/x86_64-linux-gnu/firebird/3.0"
#endif

// ---- engine configuration --------------------------------------------------------

namespace FbEngine {

namespace {
const QByteArray kConf = "# Written by fprz: the embedded engine shares database files between\n"
                         "# processes through the lock folder (FIREBIRD_LOCK).\n"
                         "ServerMode = SuperClassic\n";

bool copyIfDifferent(const QString& from, const QString& to, QString* error)
{
    const QFileInfo src(from), dst(to);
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
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != kConf) {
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
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/fprz/firebird");
}

namespace {
// A folder this user alone owns and may write: the engine's lock files
// hold the shared memory of every attachment, and a folder another account
// made first refuses the rest.
bool ownWritableFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable() && info.ownerId() == ::getuid();
}
}  // namespace

QString sharedLockFolder()
{
    // One folder per user, never Firebird's machine-wide default: the first
    // account that made that one owns it. The runtime folder is the user's
    // own and emptied at logout, as lock files should be.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ownWritableFolder(runtime))
        return QDir(runtime).filePath(QStringLiteral("fprz/firebird-lock"));
    return ownConfigFolder() + QStringLiteral("-lock");
}

QString lockFolder()
{
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    return set.isEmpty() ? sharedLockFolder() : set;
}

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
        const QString lock = sharedLockFolder();
        if (!QDir().mkpath(lock)) {
            failure = QStringLiteral("无法创建文件夹 %1").arg(lock);
            ok = false;
            return;
        }
        QFile::setPermissions(lock, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("FIREBIRD", QFile::encodeName(folder));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    });
    if (!ok && error)
        *error = failure;
    return ok;
}

}  // namespace FbEngine

// ---- GB 2312 -----------------------------------------------------------------------

bool FitsGb2312(const QString& text)
{
    // The engine's GB_2312 takes any pair of bytes in the double-byte range,
    // assigned or not, and stores an unassigned one as '?'; so the test is
    // the character set's own table (glibc's GB2312), not GBK's byte ranges.
    // One descriptor per thread: the send tests every text of every row.
    struct Descriptor {
        iconv_t cd = iconv_open("GB2312", "UTF-8");
        ~Descriptor()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    };
    thread_local Descriptor descriptor;
    if (descriptor.cd == reinterpret_cast<iconv_t>(-1))
        return false;
    QByteArray utf8 = text.toUtf8();
    if (QString::fromUtf8(utf8) != text)
        return false;  // a lone surrogate
    iconv(descriptor.cd, nullptr, nullptr, nullptr, nullptr);
    char* in = utf8.data();
    size_t inLeft = size_t(utf8.size());
    QByteArray out(utf8.size() + 8, '\0');
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    // Every GB 2312 character takes no more bytes than its UTF-8 form, so
    // the output never runs short: a failure is a character it lacks.
    return iconv(descriptor.cd, &in, &inLeft, &dst, &dstLeft) != size_t(-1) && inLeft == 0;
}

// ---- status vectors ---------------------------------------------------------------

QString FbStatusText(const ISC_STATUS* status)
{
    QStringList parts;
    const ISC_STATUS* p = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        parts << Gbk::toUnicode(QByteArray(buffer));
    return ExplainedFailure(parts.join(QLatin1Char('\n')));
}

FbError::Kind FbStatusKind(const ISC_STATUS* status)
{
    // The vector is a list of (argument kind, value) pairs; the engine's
    // codes are the values of isc_arg_gds, the most general first.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS arg = *p++;
        if (arg == isc_arg_cstring) {
            p += 2;  // length and text
            continue;
        }
        const ISC_STATUS value = *p++;
        if (arg != isc_arg_gds)
            continue;
        switch (value) {
        case isc_string_truncation:
            return FbError::Kind::TextTooLong;
        case isc_lock_timeout:
        case isc_lock_conflict:
        case isc_deadlock:
        case isc_update_conflict:
            return FbError::Kind::LockTimeout;
        case isc_io_error:
        case isc_io_write_err:
        case isc_io_create_err:
        case isc_read_only_database:
            return FbError::Kind::CannotWrite;
        default:
            break;
        }
    }
    return FbError::Kind::Other;
}

[[noreturn]] void RaiseFbStatus(const ISC_STATUS* status)
{
    throw FbError(FbStatusText(status), isc_sqlcode(status), FbStatusKind(status));
}

namespace {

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
    if (!p.password.isEmpty())
        add(char(isc_dpb_password), Gbk::fromUnicode(p.password));
    add(char(isc_dpb_lc_ctype), p.charset.toLatin1());
    dpb.append(char(isc_dpb_sql_dialect));
    dpb.append(char(1));
    dpb.append(char(p.dialect));
    return dpb;
}

}  // namespace

// ---- FbDatabase -------------------------------------------------------------------

FbDatabase::FbDatabase() : d(std::make_unique<Impl>())
{
}

FbDatabase::~FbDatabase()
{
    close();
    for (FbTransaction* t : std::as_const(d->transactions))
        t->forget();
}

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

bool FbDatabase::open(const FbConnectParams& params)
{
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
        d->handle = 0;
        m_lastError = FbStatusText(status);
        if (!setupError.isEmpty())
            m_lastError += QLatin1Char('\n') + setupError;
        return false;
    }
    ++d->generation;
    return true;
}

bool FbDatabase::create(const FbConnectParams& params, QString* error)
{
    close();
    m_params = params;
    FbEngine::prepare();
    // Through the parameter block, not a CREATE DATABASE statement: the
    // file name then stays in the file system's bytes, whatever characters
    // the folder names hold.
    QByteArray dpb = dpbFor(params);
    const QByteArray charset = params.charset.toLatin1();
    dpb.append(char(isc_dpb_set_db_charset));
    dpb.append(char(charset.size()));
    dpb.append(charset);
    const QByteArray name = QFile::encodeName(params.database);
    ISC_STATUS_ARRAY status;
    if (isc_create_database(status, short(name.size()), name.constData(), &d->handle, short(dpb.size()),
                            dpb.constData(), 0)) {
        d->handle = 0;
        m_lastError = FbStatusText(status);
        if (error)
            *error = m_lastError;
        return false;
    }
    ++d->generation;
    return true;
}

void FbDatabase::executeImmediate(const QString& sql)
{
    if (!isOpen())
        throw FbError(QStringLiteral("数据库没有连接"));
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &d->handle, 0, nullptr))
        RaiseFbStatus(status);
    const QByteArray text = Gbk::fromUnicode(sql);
    if (isc_dsql_execute_immediate(status, &d->handle, &tr, 0, text.constData(), ushort(m_params.dialect), nullptr)) {
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
        RaiseFbStatus(status);
    }
    if (isc_commit_transaction(status, &tr))
        RaiseFbStatus(status);
}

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
    if (isc_detach_database(status, &d->handle))
        d->handle = 0;  // the attachment is gone either way
    ++d->generation;
}

// ---- FbTransaction ------------------------------------------------------------------

FbTransaction::FbTransaction(FbDatabase& database) : m_db(database), d(std::make_unique<Impl>())
{
    m_db.registerTransaction(this);
}

FbTransaction::~FbTransaction()
{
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

void FbTransaction::forget()
{
    d->handle = 0;
}

bool FbTransaction::inTransaction() const
{
    return d->handle != 0;
}

void FbTransaction::start()
{
    if (d->handle)
        return;
    if (!m_db.isOpen())
        throw FbError(QStringLiteral("数据库没有连接"));
    ISC_STATUS_ARRAY status;
    auto* db = static_cast<isc_db_handle*>(m_db.handlePtr());
    // The default kind, but waiting for a lock no longer than the timeout:
    // the certification program may hold one for as long as its user likes.
    const int timeout = std::max(0, m_db.params().lockTimeoutSeconds);
    char tpb[] = {isc_tpb_version3,
                  isc_tpb_write,
                  isc_tpb_concurrency,
                  timeout > 0 ? char(isc_tpb_wait) : char(isc_tpb_nowait),
                  isc_tpb_lock_timeout,
                  4,
                  char(timeout & 0xFF),
                  char((timeout >> 8) & 0xFF),
                  char((timeout >> 16) & 0xFF),
                  char((timeout >> 24) & 0xFF)};
    const short tpbLength = timeout > 0 ? short(sizeof tpb) : 4;
    if (isc_start_transaction(status, &d->handle, 1, db, tpbLength, tpb)) {
        d->handle = 0;
        RaiseFbStatus(status);
    }
}

void FbTransaction::commit()
{
    if (!d->handle)
        return;
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &d->handle))
        RaiseFbStatus(status);
    d->handle = 0;
}

void FbTransaction::rollback()
{
    if (!d->handle)
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &d->handle);
    d->handle = 0;
}
