#pragma once

// UserInfo as the settings window administers it: the grid's rows and the
// add, modify and delete of one user. Values go into the statements bound,
// exactly as typed.

#include <QString>
#include <QVector>

namespace UserAdmin {

struct UserRow {
    QString id;           // userid
    QString name;         // username
    QString description;  // description
};

// Every user, in the order the database returns them. A failing statement
// throws DbError.
QVector<UserRow> ListUsers();

enum class AddResult { Added, Exists, Failed };

// Adds a user without a password (the first login accepts the empty one).
// Exists when a row has that id as the database compares ids; Failed after
// RunSQL's box. A failing existence check has shown OpenSQL's box and
// throws DbError.
AddResult AddUser(const QString& id, const QString& name, const QString& description);

// Changes id, name and description of the user oldId; the stored password
// stays as it is. False after RunSQL's box, or silently when no row has
// oldId any more.
bool ModifyUser(const QString& oldId, const QString& id, const QString& name, const QString& description);

// Gives the user id the empty password, stored in the form the login
// stores passwords in; the user then sets a new one with "密码修改" at the
// login window. False after RunSQL's box, or when no row had the id.
bool ResetPassword(const QString& id);

// True when UserInfo holds a user other than id (as the database compares
// ids), one who could still log in. A failing statement has shown
// OpenSQL's box and throws DbError.
bool OtherUsersExist(const QString& id);

enum class DeleteResult { Deleted, LastUser, Failed };

// Deletes the user id, unless no other user would remain: without a row in
// UserInfo nobody could ever log in again. The test and the delete are one
// statement, so a user deleted meanwhile elsewhere cannot make it the last.
// Failed after RunSQL's box, or when no row had the id.
DeleteResult DeleteUser(const QString& id);

}  // namespace UserAdmin
