// Firebird's client library, loaded when the program first talks to a
// certification database rather than when it starts: the functions of its C
// interface that the client units call, each passing the call on to the
// library's own. Linked to the program, the library and the libraries it
// needs would be loaded and relocated before the login window opens, for
// a database that most runs of the program never open.
//
// When the library cannot be loaded, the calls that take a status vector
// fail with a status that names the library and why; the rest are only
// reached after such a call has succeeded.

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include <ibase.h>

namespace {

#ifndef FPRZ_FBCLIENT_SONAME
#define FPRZ_FBCLIENT_SONAME "libfbclient.so.2"
#endif

struct Library {
    QLibrary library{QStringLiteral(FPRZ_FBCLIENT_SONAME)};
    bool loaded = false;
    QByteArray failure;  // why it is not loaded, in the engine's text form
};

Library& library()
{
    static Library lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded: the engine keeps threads and handles until the
        // program ends.
        lib.library.setLoadHints(QLibrary::PreventUnloadHint);
        lib.loaded = lib.library.load();
        if (!lib.loaded)
            lib.failure = QStringLiteral("the Firebird client library %1 cannot be loaded: %2")
                              .arg(QStringLiteral(FPRZ_FBCLIENT_SONAME), lib.library.errorString())
                              .toLocal8Bit();
    });
    return lib;
}

template <typename Function> Function resolve(const char* name)
{
    Library& lib = library();
    return lib.loaded ? reinterpret_cast<Function>(lib.library.resolve(name)) : nullptr;
}

// The library's function of that name, looked up once.
#define FPRZ_FB_FUNCTION(name) static const auto real = resolve<decltype(&::name)>(#name)

// The status of a call that could not be passed on: a general error whose
// one argument is the reason.
ISC_STATUS unavailable(ISC_STATUS* status)
{
    if (status) {
        status[0] = isc_arg_gds;
        status[1] = isc_random;
        status[2] = isc_arg_string;
        status[3] = reinterpret_cast<ISC_STATUS>(library().failure.constData());
        status[4] = isc_arg_end;
    }
    return isc_random;
}

bool isUnavailable(const ISC_STATUS* status)
{
    return status && status[0] == isc_arg_gds && status[1] == isc_random && status[2] == isc_arg_string
           && status[3] == reinterpret_cast<ISC_STATUS>(library().failure.constData());
}

}  // namespace

extern "C" {

ISC_STATUS isc_attach_database(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name, isc_db_handle* db,
                               short dpbLength, const ISC_SCHAR* dpb)
{
    FPRZ_FB_FUNCTION(isc_attach_database);
    return real ? real(status, nameLength, name, db, dpbLength, dpb) : unavailable(status);
}

ISC_STATUS isc_create_database(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name, isc_db_handle* db,
                               short dpbLength, const ISC_SCHAR* dpb, short type)
{
    FPRZ_FB_FUNCTION(isc_create_database);
    return real ? real(status, nameLength, name, db, dpbLength, dpb, type) : unavailable(status);
}

ISC_STATUS isc_detach_database(ISC_STATUS* status, isc_db_handle* db)
{
    FPRZ_FB_FUNCTION(isc_detach_database);
    return real ? real(status, db) : unavailable(status);
}

// The library's own is variadic, which cannot be passed on: its arguments
// are (database, length of the parameter block, parameter block) per
// database, the same as the blocks of isc_start_multiple.
ISC_STATUS isc_start_transaction(ISC_STATUS* status, isc_tr_handle* tr, short count, ...)
{
    FPRZ_FB_FUNCTION(isc_start_multiple);
    if (!real)
        return unavailable(status);
    struct Block {
        isc_db_handle* db;
        int tpbLength;
        const ISC_SCHAR* tpb;
    };
    Block blocks[16];
    if (count < 1 || count > 16) {
        status[0] = isc_arg_gds;
        status[1] = isc_bad_teb_form;
        status[2] = isc_arg_end;
        return isc_bad_teb_form;
    }
    va_list args;
    va_start(args, count);
    for (short i = 0; i < count; ++i) {
        blocks[i].db = va_arg(args, isc_db_handle*);
        blocks[i].tpbLength = va_arg(args, int);
        blocks[i].tpb = va_arg(args, const ISC_SCHAR*);
    }
    va_end(args);
    return real(status, tr, count, blocks);
}

ISC_STATUS isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* tr)
{
    FPRZ_FB_FUNCTION(isc_commit_transaction);
    return real ? real(status, tr) : unavailable(status);
}

ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* tr)
{
    FPRZ_FB_FUNCTION(isc_rollback_transaction);
    return real ? real(status, tr) : unavailable(status);
}

ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db, isc_stmt_handle* stmt)
{
    FPRZ_FB_FUNCTION(isc_dsql_allocate_statement);
    return real ? real(status, db, stmt) : unavailable(status);
}

ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short length,
                            const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* sqlda)
{
    FPRZ_FB_FUNCTION(isc_dsql_prepare);
    return real ? real(status, tr, stmt, length, sql, dialect, sqlda) : unavailable(status);
}

ISC_STATUS isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect, XSQLDA* sqlda)
{
    FPRZ_FB_FUNCTION(isc_dsql_describe);
    return real ? real(status, stmt, dialect, sqlda) : unavailable(status);
}

ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect, XSQLDA* sqlda)
{
    FPRZ_FB_FUNCTION(isc_dsql_describe_bind);
    return real ? real(status, stmt, dialect, sqlda) : unavailable(status);
}

ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short dialect,
                            const XSQLDA* sqlda)
{
    FPRZ_FB_FUNCTION(isc_dsql_execute);
    return real ? real(status, tr, stmt, dialect, sqlda) : unavailable(status);
}

ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr, unsigned short length,
                                      const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA* sqlda)
{
    FPRZ_FB_FUNCTION(isc_dsql_execute_immediate);
    return real ? real(status, db, tr, length, sql, dialect, sqlda) : unavailable(status);
}

ISC_STATUS isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short dialect, const XSQLDA* sqlda)
{
    FPRZ_FB_FUNCTION(isc_dsql_fetch);
    return real ? real(status, stmt, dialect, sqlda) : unavailable(status);
}

ISC_STATUS isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short option)
{
    FPRZ_FB_FUNCTION(isc_dsql_free_statement);
    return real ? real(status, stmt, option) : unavailable(status);
}

ISC_STATUS isc_dsql_sql_info(ISC_STATUS* status, isc_stmt_handle* stmt, short itemsLength, const ISC_SCHAR* items,
                             short bufferLength, ISC_SCHAR* buffer)
{
    FPRZ_FB_FUNCTION(isc_dsql_sql_info);
    return real ? real(status, stmt, itemsLength, items, bufferLength, buffer) : unavailable(status);
}

ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** status)
{
    if (isUnavailable(*status)) {
        const QByteArray& text = library().failure;
        const size_t n = std::min(size_t(text.size()), size_t(size) - 1);
        std::memcpy(buffer, text.constData(), n);
        buffer[n] = '\0';
        *status += 4;  // up to the end marker
        return ISC_LONG(n);
    }
    FPRZ_FB_FUNCTION(fb_interpret);
    return real ? real(buffer, size, status) : 0;
}

ISC_LONG isc_sqlcode(const ISC_STATUS* status)
{
    if (isUnavailable(status))
        return -904;  // the engine's code for an unavailable resource
    FPRZ_FB_FUNCTION(isc_sqlcode);
    return real ? real(status) : -904;
}

ISC_LONG isc_vax_integer(const ISC_SCHAR* bytes, short length)
{
    FPRZ_FB_FUNCTION(isc_vax_integer);
    return real ? real(bytes, length) : 0;
}

void isc_decode_sql_date(const ISC_DATE* date, void* tm)
{
    FPRZ_FB_FUNCTION(isc_decode_sql_date);
    if (real)
        real(date, tm);
}

void isc_decode_sql_time(const ISC_TIME* time, void* tm)
{
    FPRZ_FB_FUNCTION(isc_decode_sql_time);
    if (real)
        real(time, tm);
}

void isc_decode_timestamp(const ISC_TIMESTAMP* timestamp, void* tm)
{
    FPRZ_FB_FUNCTION(isc_decode_timestamp);
    if (real)
        real(timestamp, tm);
}

void isc_encode_timestamp(const void* tm, ISC_TIMESTAMP* timestamp)
{
    FPRZ_FB_FUNCTION(isc_encode_timestamp);
    if (real)
        real(tm, timestamp);
}

}  // extern "C"
