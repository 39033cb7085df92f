#pragma once

#include <QString>

// Users' passwords in UserInfo.UserPassword. New values are salted
// argon2id hash strings; values written by older installations (the
// digit-triple text of EncodePsd, or empty/null for "no password yet")
// still verify, and the login stores them again as a hash.
class PasswordHash {
public:
    // A salted argon2id hash string ("$argon2id$..."). Throws AppError when
    // the hash cannot be computed (out of memory).
    static QString hash(const QString& password);

    // True when password is the one stored.
    static bool verify(const QString& password, const QString& stored);

    // True when stored is a hash string; false for the old digit form and
    // for the empty password.
    static bool isHash(const QString& stored);

    // True when stored should be replaced by a fresh hash after a
    // successful check (old digit form, empty value, outdated parameters).
    static bool needsRehash(const QString& stored);
};
