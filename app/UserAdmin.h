#pragma once

// UserInfo as the settings window administers it: the grid's rows and the
// add, modify, delete and password reset of one user, each with its role
// row and its row of the user administration record, all in one
// transaction. Only an administrator may make these changes: each
// statement checks the acting user's role itself, so that a role taken
// away on another seat meanwhile counts. Values go into the statements
// bound, exactly as typed.

#include <QString>
#include <QVector>

#include "common/UserRoles.h"

class InvoiceDatabase;

// Each change works on the database given, or on the one the data module
// has open (CurrentDatabase()) in the forms without it.
namespace UserAdmin {

struct UserRow {
    QString id;           // userid
    QString name;         // username
    QString description;  // description
    UserRoles::Role role = UserRoles::Role::Clerk;
};

// Every user, in the order the database returns them, with the role kept
// for them (a clerk when the role table cannot be read). A failing
// statement throws DbError.
QVector<UserRow> ListUsers();

// What a change came to.
enum class Outcome {
    Done,
    NotAdministrator,   // the acting user is no administrator (now)
    Exists,             // adding: a user has that id as the database compares ids
    NoSuchUser,         // no row has the id (any more)
    LastUser,           // deleting: no other user would remain
    LastAdministrator,  // deleting or making a clerk: no other administrator would remain
    Failed,             // *error holds the failed statement and the database's reason
};

// The message a window shows for an outcome other than Done and Failed.
QString OutcomeText(Outcome outcome);

// Adds a user without a password (the first login accepts the empty one
// and asks for a new password at once) with the role given.
Outcome AddUser(const QString& actor, const QString& id, const QString& name, const QString& description,
                UserRoles::Role role, QString* error);
Outcome AddUser(InvoiceDatabase& db, const QString& actor, const QString& id, const QString& name,
                const QString& description, UserRoles::Role role, QString* error);

// Changes id, name, description and role of the user oldId; the stored
// password stays as it is, the role row follows a changed id. A change of
// role is recorded as such. Exists when id is another user's id (as the
// database compares ids); LastAdministrator when the last administrator
// would become a clerk.
Outcome ModifyUser(const QString& actor, const QString& oldId, const QString& id, const QString& name,
                   const QString& description, UserRoles::Role role, QString* error);
Outcome ModifyUser(InvoiceDatabase& db, const QString& actor, const QString& oldId, const QString& id,
                   const QString& name, const QString& description, UserRoles::Role role, QString* error);

// Gives the user id the empty password, stored in the form the login
// stores passwords in, and marks that the user must set a new one at the
// next login.
Outcome ResetPassword(const QString& actor, const QString& id, QString* error);
Outcome ResetPassword(InvoiceDatabase& db, const QString& actor, const QString& id, QString* error);

// Deletes the user id, unless no other user, or (for an administrator) no
// other administrator, would remain. The tests and the delete are one
// statement, run while the administrators' role rows are held (a removal
// of an administrator on another seat waits for it, then sees it), so a
// change meanwhile elsewhere cannot make it the last.
Outcome DeleteUser(const QString& actor, const QString& id, QString* error);
Outcome DeleteUser(InvoiceDatabase& db, const QString& actor, const QString& id, QString* error);

// True when UserInfo holds a user other than id (as the database compares
// ids), one who could still log in. Throws DbError.
bool OtherUsersExist(const QString& id);
bool OtherUsersExist(InvoiceDatabase& db, const QString& id);
// True when id is an administrator and no other user in UserInfo is one.
// Throws DbError.
bool IsLastAdministrator(const QString& id);
bool IsLastAdministrator(InvoiceDatabase& db, const QString& id);

// Whether the acting user may administer users on this database: an
// administrator, on a database login allowed to change UserInfo and the
// role table. False with *why, a sentence for the users tab, otherwise.
bool MayAdminister(const QString& actor, QString* why);

// Records in the database the program is leaving that an administrator
// moved it to another (described without its password). Quiet: the move
// is done whether or not the old database takes the row.
bool RecordDataLinkChange(const QString& actor, const QString& oldConnectionString, const QString& newDatabase);

}  // namespace UserAdmin
