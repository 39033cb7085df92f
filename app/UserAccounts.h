#pragma once

#include <QString>

// UserInfo as the login and password windows use it.
namespace UserAccounts {

struct User {
    QString name;            // UserName
    QString storedPassword;  // UserPassword as stored (hash, old digit text or empty)
};

// Reads UserName and UserPassword of id (bound) through OpenSQL on
// qrySelect without reconnecting. False when no row has that id; a failing
// statement throws (OpenSQL has shown its box).
bool LookUp(const QString& id, User* user);

// Stores a fresh hash of newPassword for id through RunSQL on qryExec.
// True when the row was changed; *stored then holds the new value, and a
// reset's demand for a new password is met (cleared quietly: the demand
// then only comes once more). A failure has shown RunSQL's box and leaves
// the stored value as it was. An empty newPassword is refused: false,
// nothing stored, no box (the window says "新密码不能为空!").
bool SetPassword(const QString& id, const QString& newPassword, QString* stored);

// After a successful check against an old-form or empty value: stores the
// password again as a hash. Quiet: the login does not depend on it, and
// the old value keeps working when the update cannot be made.
bool Rehash(const QString& id, const QString& password);

}  // namespace UserAccounts
