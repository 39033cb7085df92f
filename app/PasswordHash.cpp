/*
 * Hashes and checks user passwords with libsodium's argon2id string format, and still accepts the
 * older stored forms. Each public call that uses libsodium first runs ensureSodium. Password bytes
 * live in SecretBytes, which wipes them when it goes out of scope. verify picks its path from the
 * stored value: a hash string, an empty value, or the old encoded text decoded by DecodePsd.
 * needsRehash reports true for anything that is not a current hash.
 */
#include "app/PasswordHash.h"

#include <sodium.h>

#include <QByteArray>

#include "common/Commonu.h"
#include "platform/AppError.h"

namespace {

void ensureSodium()
{
    // The static runs sodium_init once and keeps its result, so a failed start makes every later
    // call throw as well.
    static const int ready = sodium_init();
    if (ready < 0)
        throw AppError(QStringLiteral("密码库初始化失败"));
}

// The UTF-8 bytes of a password, wiped when the check is over.
class SecretBytes {
public:
    explicit SecretBytes(const QString& text) : m_bytes(text.toUtf8()) {}
    ~SecretBytes() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const char* data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

// Compares two texts in time independent of where they differ.
bool sameText(const QString& a, const QString& b)
{
    SecretBytes x(a), y(b);
    // A length mismatch returns at once; only equal-length texts reach the constant-time
    // comparison.
    if (x.size() != y.size())
        return false;
    // Two empty texts are equal without calling sodium_memcmp on zero bytes.
    if (x.size() == 0)
        return true;
    return sodium_memcmp(x.data(), y.data(), size_t(x.size())) == 0;
}

}  // namespace

QString PasswordHash::hash(const QString& password)
{
    ensureSodium();
    SecretBytes secret(password);
    // crypto_pwhash_str writes a NUL-terminated ASCII string into this buffer, so fromLatin1 reads
    // exactly the hash text.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw AppError(QStringLiteral("无法计算密码散列(内存不足)"));
    return QString::fromLatin1(out);
}

bool PasswordHash::isHash(const QString& stored)
{
    // The prefix covers every argon2 variant libsodium writes, not only argon2id.
    return stored.startsWith(QLatin1String("$argon2"));
}

bool PasswordHash::verify(const QString& password, const QString& stored)
{
    if (isHash(stored)) {
        ensureSodium();
        const QByteArray str = stored.toLatin1();
        SecretBytes secret(password);
        return crypto_pwhash_str_verify(str.constData(), secret.data(), secret.size()) == 0;
    }
    // Empty or null: the user has no password yet. Anything else is the
    // old digit-triple form.
    if (stored.isEmpty())
        return password.isEmpty();
    ensureSodium();
    QString decoded = DecodePsd(stored);
    const bool same = sameText(decoded, password);
    // The decoded old password is overwritten before the QString is released.
    decoded.fill(QChar(0));
    return same;
}

bool PasswordHash::needsRehash(const QString& stored)
{
    if (!isHash(stored))
        return true;
    ensureSodium();
    const QByteArray str = stored.toLatin1();
    // A result of 1 (outdated parameters) and -1 (a string libsodium cannot parse) both count as
    // needing a new hash.
    return crypto_pwhash_str_needs_rehash(str.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
           != 0;
}
