#pragma once

// One open invoice database and what it keeps. Every program of the
// program folder (fprz, fprz-receive) opens the database through
// InvoiceDatabase::openProgramFolder and works on the object it returns:
// the connection, and what that database keeps beside the invoice tables
// (the status history, the role table, the user administration record),
// found out once, when the object is made, and kept on it. Nothing of it
// lives anywhere else, so a database opened again (a reconnect, a restore,
// a switch to another database) is a new object that looks afresh.
//
// What the database keeps is asked with the rule every probe follows: only
// a lasting refusal (no right to create, read or write the table, another
// object of that name) is remembered as "does not keep it". A failure that
// says nothing of the database's rights (a lock held past the wait, a full
// disk, a lost connection) is remembered as nothing: the change that met
// it fails with it, and the next change asks again.

#include <QString>
#include <memory>
#include <optional>

#include "common/StatusHistory.h"
#include "common/UserAdminLog.h"
#include "common/UserRoles.h"
#include "platform/sql/DbConnection.h"

class InvoiceDatabase {
public:
    // The entry point: opens the invoice database that DataConnect.udl in
    // programFolder names, makes the tables of ours it lacks (the history,
    // the roles, the user record) and returns the object; nullptr with
    // *why (the engine's reason) when the link cannot be read or the
    // database not opened. A relative database file in the link is the
    // program folder's.
    static std::unique_ptr<InvoiceDatabase> openProgramFolder(const QString& programFolder, QString* why);
    // The same for a connection string ("FILE NAME=<udl>" or an init
    // string) read as the start-up reads it.
    static std::unique_ptr<InvoiceDatabase> open(const QString& connectionString, const QString& programFolder,
                                                 QString* why);
    // DataConnect.udl of programFolder, as an absolute path.
    static QString dataLinkFilePath(const QString& programFolder);

    // An object on a connection the caller opens (tests, tools): it asks
    // what the database keeps when first asked.
    InvoiceDatabase();
    ~InvoiceDatabase();
    InvoiceDatabase(const InvoiceDatabase&) = delete;
    InvoiceDatabase& operator=(const InvoiceDatabase&) = delete;

    DbConnection& connection() { return m_conn; }
    const DbConnection& connection() const { return m_conn; }

    // Asks every question below once; passing failures are left for the
    // next question. open() calls it.
    void prepare();

    // What a login may do with the history (ProbeStatusHistory), asked
    // once. Throws LastingDbError on a passing failure. Ask outside a
    // transaction; inside one, historyKnown tells what was found.
    HistoryAccess history();
    bool keepsHistory() { return history().writable; }
    bool readsHistory() { return history().readable; }
    // What history() found, without asking (nothing known: nothing kept).
    HistoryAccess historyKnown() const { return m_history.value_or(HistoryAccess()); }
    // For a change about to begin: history() when no transaction is open,
    // else what is known.
    HistoryAccess historyBeforeChange();

    // The role table (EnsureRoleTable): a passing failure is returned with
    // its passing flag and asked again next time.
    UserRoles::TableState roles();
    // The user administration record (EnsureUserAdminLog): nothing kept
    // when a passing failure stopped the question, asked again next time.
    UserAdminLogState userAdminLog();
    UserAdminLogState userAdminLogKnown() const { return m_userLog.value_or(UserAdminLogState()); }

private:
    DbConnection m_conn;
    std::optional<HistoryAccess> m_history;
    std::optional<UserRoles::TableState> m_roles;
    std::optional<UserAdminLogState> m_userLog;
};

// The database the data module has open (nullptr when none is): the one
// the windows and the logic below them work on. Set by the data module (and
// the tests' setup) together with CommDBConn, its connection.
InvoiceDatabase* CurrentDatabase();
// Makes db the current database: CommDBConn is its connection and the
// shared queries are attached to it (nullptr: none, the queries freed).
void SetCurrentDatabase(InvoiceDatabase* db);
