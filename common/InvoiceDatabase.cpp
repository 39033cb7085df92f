/*
 * Opens the invoice database from a data link and keeps, on each object, what that database holds
 * beside the invoice tables, in optional members that stay empty until an answer worth keeping is
 * found. open resolves the link, opens the connection, then prepare asks its questions in a fixed
 * order. A file-level pointer marks the current database, and SetCurrentDatabase rebinds
 * CommDBConn and the shared queries to it.
 */
#include "common/InvoiceDatabase.h"

#include <QDir>

#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/sql/DataLinkFile.h"
#include "platform/sql/DbFailure.h"

namespace {
// The object SetCurrentDatabase last set; it is not owned here.
InvoiceDatabase* current = nullptr;
}  // namespace

QString InvoiceDatabase::dataLinkFilePath(const QString& programFolder)
{
    return QDir(programFolder).absoluteFilePath(QString::fromLatin1(DataLinkFileName));
}

std::unique_ptr<InvoiceDatabase> InvoiceDatabase::openProgramFolder(const QString& programFolder, QString* why)
{
    return open(DataLinkFile::fileNameString(dataLinkFilePath(programFolder)), programFolder, why);
}

std::unique_ptr<InvoiceDatabase> InvoiceDatabase::open(const QString& connectionString, const QString& programFolder,
                                                       QString* why)
{
    QString init;
    QString error;
    if (!DataLinkFile::resolve(connectionString, QDir(programFolder).absolutePath(), &init, &error)) {
        if (why)
            *why = QStringLiteral("Cannot open the database: ") + error;
        return nullptr;
    }
    auto db = std::make_unique<InvoiceDatabase>();
    db->m_conn.setConnectionString(init);
    if (!db->m_conn.open()) {
        if (why)
            *why = db->m_conn.lastError();
        return nullptr;
    }
    db->prepare();
    return db;
}

InvoiceDatabase::InvoiceDatabase() = default;

InvoiceDatabase::~InvoiceDatabase()
{
    // Clearing the current database first frees the shared queries while the connection is still
    // open, and leaves no pointer to a destroyed object.
    if (current == this)
        SetCurrentDatabase(nullptr);
    m_conn.close();
}

void InvoiceDatabase::prepare()
{
    // The record first: the role table's creation writes its row there.
    userAdminLog();
    roles();
    try {
        // history() throws on a passing failure. It is swallowed so that opening still succeeds,
        // and m_history stays empty so the next call asks again.
        history();
    } catch (const DbError&) {
        // Asked again by the first change.
    }
}

HistoryAccess InvoiceDatabase::history()
{
    if (!m_history)
        m_history = ProbeStatusHistory(m_conn);
    return *m_history;
}

HistoryAccess InvoiceDatabase::historyBeforeChange()
{
    // With a transaction open the probe is not run. The known answer, or an empty HistoryAccess,
    // is used.
    return m_history || m_conn.inTransaction() ? historyKnown() : history();
}

UserRoles::TableState InvoiceDatabase::roles()
{
    if (m_roles)
        return *m_roles;
    const UserRoles::TableState state = UserRoles::EnsureRoleTable(m_conn);
    // Only a lasting answer is cached. A passing one is returned, but m_roles stays empty, so the
    // next call asks again.
    if (!state.passing)
        m_roles = state;
    return state;
}

UserAdminLogState InvoiceDatabase::userAdminLog()
{
    if (!m_userLog) {
        try {
            m_userLog = EnsureUserAdminLog(m_conn);
        } catch (const DbError&) {
            // A passing failure returns an empty state and caches nothing.
            return {};
        }
    }
    return *m_userLog;
}

InvoiceDatabase* CurrentDatabase()
{
    return current;
}

void SetCurrentDatabase(InvoiceDatabase* db)
{
    // The shared queries hold the old connection; they go first.
    if (CommDBConn)
        FreeSharedQueries();
    current = db;
    CommDBConn = db ? &db->connection() : nullptr;
    if (db)
        InitSharedQueries();
}
