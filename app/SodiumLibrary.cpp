// libsodium, loaded when a password is first checked or hashed rather than
// when the program starts: the functions PasswordHash.cpp calls, each
// passing the call on to the library's own. Linked to the program, the
// library would be loaded and relocated before the login window opens.
//
// sodium_init fails (and PasswordHash reports that the password library
// cannot be set up) when the library cannot be loaded; PasswordHash calls
// it before any other of these, which are therefore only reached with the
// library loaded.

#include <QLibrary>
#include <QString>

#include <cstdlib>
#include <mutex>

#include <sodium.h>

namespace {

#ifndef FPRZ_SODIUM_SONAME
#define FPRZ_SODIUM_SONAME "libsodium.so.23"
#endif

QLibrary* library()
{
    static QLibrary lib{QStringLiteral(FPRZ_SODIUM_SONAME)};
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        lib.setLoadHints(QLibrary::PreventUnloadHint);
        loaded = lib.load();
    });
    return loaded ? &lib : nullptr;
}

// The library's function of that name, looked up once; a call that gets
// here without the library loaded is a fault of the caller.
template <typename Function> Function resolve(const char* name)
{
    QLibrary* lib = library();
    const auto function = lib ? reinterpret_cast<Function>(lib->resolve(name)) : nullptr;
    if (!function)
        std::abort();
    return function;
}

#define FPRZ_SODIUM_FUNCTION(name) static const auto real = resolve<decltype(&::name)>(#name)

}  // namespace

extern "C" {

int sodium_init(void)
{
    QLibrary* lib = library();
    const auto real = lib ? reinterpret_cast<decltype(&::sodium_init)>(lib->resolve("sodium_init")) : nullptr;
    return real ? real() : -1;
}

void sodium_memzero(void* const pnt, const size_t len)
{
    FPRZ_SODIUM_FUNCTION(sodium_memzero);
    real(pnt, len);
}

int sodium_memcmp(const void* const b1, const void* const b2, size_t len)
{
    FPRZ_SODIUM_FUNCTION(sodium_memcmp);
    return real(b1, b2, len);
}

int crypto_pwhash_str(char out[crypto_pwhash_STRBYTES], const char* const passwd, unsigned long long passwdlen,
                      unsigned long long opslimit, size_t memlimit)
{
    FPRZ_SODIUM_FUNCTION(crypto_pwhash_str);
    return real(out, passwd, passwdlen, opslimit, memlimit);
}

int crypto_pwhash_str_verify(const char str[crypto_pwhash_STRBYTES], const char* const passwd,
                             unsigned long long passwdlen)
{
    FPRZ_SODIUM_FUNCTION(crypto_pwhash_str_verify);
    return real(str, passwd, passwdlen);
}

int crypto_pwhash_str_needs_rehash(const char str[crypto_pwhash_STRBYTES], unsigned long long opslimit, size_t memlimit)
{
    FPRZ_SODIUM_FUNCTION(crypto_pwhash_str_needs_rehash);
    return real(str, opslimit, memlimit);
}

}  // extern "C"
