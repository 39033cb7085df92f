#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "common/InvoiceDatabase.h"
#include "platform/sql/Database.h"

// What start-up shows when the invoice database cannot be opened: the data
// link editor on an existing DataConnect.udl, or the data link dialog when
// there is none. Tests put a scripted one in its place.
class DataLinkUi {
public:
    virtual ~DataLinkUi() = default;
    // Opens the data link editor on path and returns when it is closed.
    virtual void editFile(const QString& path) = 0;
    // Shows the data link dialog pre-filled with current; returns the
    // connection string chosen, or current when the user cancels. A
    // relative database file in it is the program folder's.
    virtual QString promptConnectionString(const QString& current) = 0;
};

// The real editor and dialog (DataLinkDialog), parented to the desktop.
class WidgetDataLinkUi : public DataLinkUi {
public:
    void editFile(const QString& path) override;
    QString promptConnectionString(const QString& current) override;
};

// The data module: owner of the open invoice database, the one
// InvoiceDatabase the windows work on (CurrentDatabase(), its connection
// CommDBConn). Opening another database, or the same one again after a
// restore, replaces the object: nothing the old one found out survives.
class TDataModule1 {
public:
    // ui: where the editor and dialog come from (nullptr: the real windows).
    explicit TDataModule1(DataLinkUi* ui = nullptr);
    ~TDataModule1();
    TDataModule1(const TDataModule1&) = delete;
    TDataModule1& operator=(const TDataModule1&) = delete;

    // Opens the invoice database through DataConnect.udl in the program
    // folder, with one more attempt after the editor or dialog. False after
    // the message "数据库连接失败，请与系统管理员联系!": the program must end.
    // The connection string is read once, here: CommDBConn keeps the init
    // string with its database file made absolute, so neither a later
    // change of the current folder nor of the file moves the connection.
    bool DataModuleCreate();

    // The database open now (nullptr before DataModuleCreate succeeded).
    InvoiceDatabase* Database() const { return m_database.get(); }
    // Opens the current database again as a new object (after a restore
    // replaced its file). False with *why when it cannot be opened: the
    // old object stays current then.
    bool Reopen(QString* why);
    // Makes db the current database, the old one closed and gone.
    void Replace(std::unique_ptr<InvoiceDatabase> db);

    // DataConnect.udl of the program folder, as an absolute path.
    static QString DataLinkFilePath();
    // "FILE NAME=" + DataLinkFilePath().
    static QString DataLinkConnectionString();

private:
    DataLinkUi* m_ui;
    WidgetDataLinkUi m_widgetUi;
    std::unique_ptr<InvoiceDatabase> m_database;
};

extern TDataModule1* DataModule1;

// After a restore put another file under the open database's name: the
// data module opens it as a new InvoiceDatabase, which makes the tables of
// ours a backup from before them lacks (nothing without a data module).
// False with *why (may be null) when it cannot be opened.
bool ReopenAfterRestore(QString* why = nullptr);

// What came of a data link file the editor saved while the program runs.
enum class DataLinkChange { Unchanged, Reconnected, Refused };

// The question that offers to make an empty database the invoice store.
extern const char* const DataLinkSetUpQuestion;

// After the data link editor saved path (which held previous before, or
// did not exist when existed is false): the data module's database is
// replaced by the one the file names (the shared queries attach to it, and
// every other query reads the new database on its next statement), when that database
// holds the four invoice tables. An empty one (a SQLite file of 0 bytes or
// without tables, a PostgreSQL database without tables) is offered through
// offerSetUp (asked DataLinkSetUpQuestion; true: yes) to be set up as a new
// invoice store, as the first start makes it. Unchanged when the file names
// the database CommDBConn already has. Refused when the new database cannot
// be opened, is another program's, or was not set up: CommDBConn stays as it
// was, the file gets its old content back, and *why says why.
DataLinkChange ApplyDataLinkFile(const QString& path, const QByteArray& previous, bool existed, QString* why,
                                 const std::function<bool(const QString&)>& offerSetUp = {});
