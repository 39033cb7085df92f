#pragma once

// The record of user administration: the table UserAdminLog in the invoice
// database, one row per change (when, who did it, what, to which user),
// written in the same transaction as the change. A database that cannot
// hold the table (no right to create or write it) keeps no record, and the
// administration works as before.

#include <QString>
#include <QVector>

class DbConnection;
class DbQuery;

extern const char* const UserAdminLogTable;   // "UserAdminLog"
extern const char* const NoUserAdminLogText;  // "此数据库不保存用户管理记录。"

enum class UserAdminAction { Add, Modify, Delete, ResetPassword, RoleChange, DataLinkChange, RolesCreated, Restore };

// The code stored in FAction, and the text shown for a stored code (the
// code itself when it is not one of ours).
QString UserAdminActionCode(UserAdminAction action);
QString UserAdminActionText(const QString& code);

struct UserAdminLogState {
    bool readable = false;  // the record can be shown
    bool writable = false;  // changes are recorded
};

// Makes the table when it is missing and finds out whether a row can be
// written (tried and taken back). It looks every time it is called: what
// it finds is kept by the database's InvoiceDatabase, which asks once.
// Call it outside a transaction. Only a lasting refusal (no right to
// create, read or write the table) makes a part false; a failure that
// says nothing of the rights (a lock held past the wait, a full disk, a
// lost connection) throws LastingDbError, and the next call looks again.
UserAdminLogState EnsureUserAdminLog(DbConnection& conn);

// Writes one row through query, inside the change's transaction: the
// caller has asked its InvoiceDatabase whether the record is kept. True
// when written; false with *error when the insert failed (the caller then
// undoes the change).
bool RecordUserAdmin(DbQuery& query, const QString& actor, UserAdminAction action, const QString& target,
                     const QString& detail, QString* error);

struct UserAdminEntry {
    QString time;  // "yyyy-mm-dd hh:mm:ss"
    QString userId;
    QString action;  // text of the action
    QString target;
    QString detail;
};

// The record, newest first. Throws DbError.
QVector<UserAdminEntry> ReadUserAdminLog(DbConnection& conn);
