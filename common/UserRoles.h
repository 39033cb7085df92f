#pragma once

// Who may administer: the roles 管理员 (administrator) and 操作员 (clerk),
// kept in the table UserRole of the invoice database (user id, role, and
// the flag "must set a new password"), beside UserInfo, which stays as the
// companion receiving program made it. A user without a row is a clerk.
//
// The roles guard against mistakes and casual misuse by people using this
// program; whoever can write the tables directly can change them.

#include <QString>

class DbConnection;
class InvoiceDatabase;

namespace UserRoles {

extern const char* const RoleTable;          // "UserRole"
extern const char* const AdministratorText;  // "管理员"
extern const char* const ClerkText;          // "操作员"

enum class Role { Clerk, Administrator };

// The text shown for a role, and the code stored in FRole.
QString RoleText(Role role);
QString RoleCode(Role role);
// The role of a text shown or a code stored; a clerk for anything else.
Role RoleFromText(const QString& text);
Role RoleFromCode(const QString& code);

// Who became administrator when this run created the table.
enum class FirstAdministrators {
    NotCreatedHere,  // the table was there (or another seat made it)
    UserAdmin,       // the user admin
    EveryUser,       // no user admin: every user then in UserInfo
};

struct TableState {
    bool ready = false;  // the table can be read
    // Not ready for a reason that says nothing of the database's rights (a
    // lock held past the wait, a full disk, a lost connection): nothing is
    // concluded, the next question looks again.
    bool passing = false;
    FirstAdministrators created = FirstAdministrators::NotCreatedHere;
    QString why;  // when not ready: the database's reason
};

// Makes the table when it is missing, in one transaction with its first
// rows: the user admin becomes administrator, or, when there is no such
// user, every user, so that nobody is locked out. It looks every time it
// is called: what it finds is kept by the database's InvoiceDatabase,
// which asks once. Call it outside a transaction.
TableState EnsureRoleTable(DbConnection& conn);

// The codes stored in FRole, as SQL literals for the statements that
// compare with them ("'admin'", "'clerk'").
QString RoleSql(Role role);

// The SQL condition "the user bound as :<actorParam> is an administrator
// of this database now", for the statements that change users, so that a
// role taken away on another seat meanwhile counts. The user is looked up
// in UserInfo as the database compares ids.
QString AdministratorCondition(const QString& actorParam);

// Is the user an administrator of db? The one answer for every window
// that offers an administrator's work (user administration, the data
// link, backup and restore, the certification program's settings): read
// afresh, so a change made on another seat counts. False for a clerk, for
// a user not in UserInfo, and when the role table is missing and cannot be
// made or read (nobody administers a database whose roles are unknown);
// *why (may be null) then says why the database could not answer.
bool IsAdministrator(InvoiceDatabase& db, const QString& userId, QString* why = nullptr);
// The same for the database the data module has open (false when none is).
bool IsAdministrator(const QString& userId, QString* why = nullptr);

// The role stored for the user (a clerk without a row or a table).
// Throws DbError.
Role RoleOf(InvoiceDatabase& db, const QString& userId);

// True when the user must set a new password at the next login: an
// administrator reset it or added the user, and the user has not set one
// yet. False when the table is missing.
bool MustSetNewPassword(InvoiceDatabase& db, const QString& userId);

}  // namespace UserRoles
