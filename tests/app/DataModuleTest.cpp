/*
 * Tests the data module's start-up connection and the switch to another database that a changed
 * data link file triggers. It also tests the program's own tables, a restore, and a change of
 * database followed by a change back. The tests share global state: CommDBConn, CurrentDatabase(),
 * the program folder set with SetProgramFolder, the DialogService instance, and CurUserId. Each
 * test restores these when it ends. The editor and the connection dialog are replaced by
 * ScriptedLinkUi, which records its calls and can rewrite the file or return a working string.
 */
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/DataModule.h"
#include "app/DatabaseBackup.h"
#include "app/Settings.h"
#include "app/SysSetU.h"
#include "app/UserAdmin.h"
#include "browse/StatusOps.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStore.h"
#include "platform/AppError.h"
#include "platform/desktop/ShellServices.h"
#include "platform/sql/Database.h"
#include "support/PgTestCluster.h"
#include "support/TestDb.h"
#include "tools/demodb/DemoDb.h"

namespace {

// The editor and dialog as the test scripts them.
class ScriptedLinkUi : public DataLinkUi {
public:
    // Runs after an edit is recorded, with the file's path. A repair writes a working string into
    // that file.
    std::function<void(const QString&)> onEdit;
    std::function<QString(const QString&)> onPrompt;
    QStringList edited;
    QStringList prompted;

    void editFile(const QString& path) override
    {
        edited << path;
        if (onEdit)
            onEdit(path);
    }
    QString promptConnectionString(const QString& current) override
    {
        prompted << current;
        // With no onPrompt set, the current string comes back unchanged. The first case of the
        // start-up test expects the connection to fail when that happens.
        return onPrompt ? onPrompt(current) : current;
    }
};

// Each case pairs a state of DataConnect.udl with what the UI does. Missing leads to one prompt
// with "FILE NAME=" plus the file path. Broken leads to one editor call on that path. Working
// leads to neither. A failure ends with exactly one box carrying the fixed text, no icon and the
// program's caption.
TEST(DataModuleTest, FailedConnectionGoesThroughTheEditorOrDialogAndEndsWithTheMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder keeps a trailing slash, because the file names below are appended to it directly.
    const QString folder = dir.path() + u'/';
    const QString dbFile = folder + "invoice.db";
    ASSERT_TRUE(CreateSqliteDatabase(dbFile));
    const QString working = "Provider=SQLite;Data Source=" + dbFile;
    // The file exists, but the provider name is unknown, so opening with this string fails.
    const QString broken = "Provider=NoSuchProvider;Data Source=" + dbFile;
    const QString udl = folder + "DataConnect.udl";
    const QString failed = "数据库连接失败，请与系统管理员联系!";

    enum UdlState { Missing, Broken, Working };
    enum UiAction { Nothing, Repair };
    struct Case {
        const char* what;
        UdlState udl;
        UiAction action;
        bool ok;
        int edits, prompts;
    };
    const QList<Case> cases = {
        {"missing file, dialog cancelled", Missing, Nothing, false, 0, 1},
        {"missing file, dialog gives a working string", Missing, Repair, true, 0, 1},
        {"broken file, editor closed unchanged", Broken, Nothing, false, 1, 0},
        {"broken file, editor repairs it", Broken, Repair, true, 1, 0},
        {"working file", Working, Nothing, true, 0, 0},
    };
    // The module looks for DataConnect.udl in the program folder. This is shown by the prompted
    // string, which names udl in this folder.
    SetProgramFolder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed so that a Broken or Working file from an earlier case cannot stand
        // in for Missing.
        QFile::remove(udl);
        QString error;
        if (c.udl != Missing) {
            ASSERT_TRUE(DataLinkFile::write(udl, c.udl == Broken ? broken : working, &error)) << error.toStdString();
        }

        ScriptedDialogService dialogs;
        DialogService::setInstance(&dialogs);
        ScriptedLinkUi ui;
        if (c.action == Repair) {
            // The editor rewrites the very file it was given, and the prompt returns the working
            // string.
            ui.onEdit = [&](const QString& path) { DataLinkFile::write(path, working, nullptr); };
            ui.onPrompt = [&](const QString&) { return working; };
        }
        {
            // The module lives only in this block. After it is destroyed, CommDBConn must be null
            // again, which is checked below.
            TDataModule1 dm(&ui);
            EXPECT_EQ(CommDBConn, nullptr);
            EXPECT_EQ(dm.DataModuleCreate(), c.ok);
            // The connection is that of the database's object, made once it opened.
            EXPECT_EQ(dm.Database() != nullptr, c.ok);
            // CommDBConn is not a connection of its own. It points at the connection owned by the
            // opened database object, and it stays null when no database opened.
            EXPECT_EQ(CommDBConn, dm.Database() ? &dm.Database()->connection() : nullptr);
            EXPECT_EQ(CommDBConn && CommDBConn->isOpen(), c.ok);
            EXPECT_EQ(ui.edited.size(), c.edits);
            EXPECT_EQ(ui.prompted.size(), c.prompts);
            if (c.edits) {
                EXPECT_EQ(ui.edited.first(), udl);
            }
            if (c.prompts) {
                EXPECT_EQ(ui.prompted.first(), "FILE NAME=" + udl);
            }
            if (c.ok) {
                EXPECT_TRUE(dialogs.texts().isEmpty());
            } else {
                ASSERT_EQ(dialogs.texts(), QStringList{failed});
                EXPECT_EQ(dialogs.shown().first().icon, DialogService::Icon::None);
                EXPECT_EQ(dialogs.shown().first().caption, "发票认证接口软件");
            }
            // The dialog's string is for this run only: no file appears.
            if (c.udl == Missing) {
                EXPECT_FALSE(QFile::exists(udl));
            }
        }
        EXPECT_EQ(CommDBConn, nullptr);
        // `dialogs` is local to this iteration, so the instance is cleared before it goes away.
        DialogService::setInstance(nullptr);
    }
    SetProgramFolder(QString());
}

// A relative database file is the program folder's: the start-up reads the
// connection string once, and the later reconnecting reads do not follow the
// current folder, which the certification program's start moves into that
// program's own folder.
TEST(DataModuleTest, RelativeDatabaseFileStaysThatOfTheProgramFolder)
{
    // The invoice database is made in the program folder with its schema and a clerk user. The
    // other folder stands for the certification program's folder, which the current folder is
    // moved into later.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("program");
    const QString certification = dir.filePath("Korvane");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(certification));
    {
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + program + "/invoice.db");
        ASSERT_TRUE(CreateSqliteDatabase(program + "/invoice.db"));
        QString error;
        ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
        ASSERT_TRUE(DemoDb::createSchema(conn, &error)) << error.toStdString();
        ASSERT_TRUE(DemoDb::insertUser(conn, "clerk", "会计", "", "", &error)) << error.toStdString();
    }
    // The database is named relative to a folder, so reading it depends on which folder it is
    // resolved against.
    const QString relative = "Provider=SQLite;Data Source=invoice.db";

    struct Case {
        const char* what;
        bool udl;                   // DataConnect.udl holds the string, else the start-up dialog gives it
        const char* startFolder;    // the current folder when the program starts, under dir
        const char* programFolder;  // as the program is given it
    };
    // The third case gives the program folder itself relatively, as "program", while the current
    // folder is dir. The folder can only be found right at start-up, before the current folder
    // moves.
    const Case cases[] = {
        {"the data link file's string", true, "program", nullptr},
        {"the start-up dialog's string", false, "program", nullptr},
        {"a program folder given relatively", true, "", "program"},
    };
    // Restores the current folder, the program folder and the dialog instance at scope exit. This
    // also happens when an ASSERT leaves the test early.
    struct Restore {
        QString folder = QDir::currentPath();
        ~Restore()
        {
            QDir::setCurrent(folder);
            SetProgramFolder(QString());
            DialogService::setInstance(nullptr);
        }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(program + "/DataConnect.udl");
        if (c.udl) {
            ASSERT_TRUE(DataLinkFile::write(program + "/DataConnect.udl", relative, nullptr));
        }
        ASSERT_TRUE(QDir::setCurrent(dir.filePath(c.startFolder)));
        SetProgramFolder(c.programFolder ? QString::fromUtf8(c.programFolder) : program);
        ScriptedDialogService dialogs;
        DialogService::setInstance(&dialogs);
        ScriptedLinkUi ui;
        // The prompt's answer is used only in the case without a file, where the start-up dialog
        // gives the string.
        ui.onPrompt = [&](const QString&) { return relative; };
        {
            TDataModule1 dm(&ui);
            ASSERT_TRUE(dm.DataModuleCreate());
            InitSharedQueries();
            const QString sql = "select username from UserInfo where userid = 'clerk'";
            // OpenSQL runs the query with its last argument true, which is a reconnecting read.
            // Its failure text is returned instead of being thrown, so the comparison shows the
            // cause.
            auto reconnectingRead = [&] {
                try {
                    OpenSQL(sql, qrySelect, true);
                    return qrySelect->fieldAsString(0);
                } catch (const AppError& e) {
                    return "failed: " + e.message();
                }
            };
            EXPECT_EQ(reconnectingRead(), "会计");
            // The current folder moves as it does when the certification program starts. The
            // second read must still reach invoice.db in the program folder.
            DesktopShell().setCurrentDir(certification);
            EXPECT_EQ(reconnectingRead(), "会计");
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        }
    }
}

// The data link editor moves the program only to a database that holds the
// invoice store. An empty one (a SQLite file of 0 bytes or without tables, a
// PostgreSQL database without tables) is offered to become one; anything else
// is refused with its cause, and the connection and the file stay.
TEST(DataLinkChange, OnlyAnInvoiceStoreIsTakenAndAnEmptyDatabaseIsOfferedToBecomeOne)
{
    // TestDb gives a program folder with a database and DataConnect.udl. The file's bytes are kept
    // as `original` so that a refusal can be checked to leave them untouched.
    TestDb db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const QString folder = db.folder();
    const QString udl = folder + "DataConnect.udl";
    QByteArray original;
    {
        QFile f(udl);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        original = f.readAll();
    }
    // The clerk user marks the original database. A list of just clerk then shows that the
    // connection still reaches it.
    ASSERT_TRUE(DemoDb::insertUser(db.conn(), "clerk", "原来的", "", "", nullptr));
    // Queries through CommDBConn, which is whatever connection the module holds at that moment.
    auto currentUsers = [] {
        DbQuery q(CommDBConn);
        q.setSql("select userid from UserInfo order by userid");
        q.open();
        QStringList ids;
        for (; !q.eof(); q.next())
            ids << q.fieldAsString(0);
        return ids;
    };
    ASSERT_EQ(currentUsers(), (QStringList{"clerk"}));

    // A SQLite database in the program folder, made by the statements.
    auto sqlite = [&](const QString& name, const QStringList& statements) {
        const QString file = folder + name;
        EXPECT_TRUE(CreateSqliteDatabase(file));
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + file);
        EXPECT_TRUE(conn.open()) << conn.lastError().toStdString();
        if (statements == QStringList{"store"}) {
            EXPECT_TRUE(CreateInvoiceTables(conn));
            return;
        }
        QSqlQuery q(conn.database());
        for (const QString& sql : statements)
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    };
    sqlite("store.db", {"store"});
    // partial.db is built as a full store and then has UserInfo dropped below. That leaves three
    // of the four tables.
    sqlite("partial.db", {"store"});
    sqlite("bare.db", {});
    sqlite("other.db", {"create table Orders (id integer)"});
    {
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + folder + "partial.db");
        ASSERT_TRUE(conn.open());
        ASSERT_TRUE(QSqlQuery(conn.database()).exec("drop table UserInfo"));
    }
    // Opening for writing creates a file of 0 bytes. The temporary QFile closes it at once.
    QFile(folder + "zero.db").open(QIODevice::WriteOnly);
    {
        QFile text(folder + "text.db");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a file that exists but is not a database.
        text.write(QByteArray(4096, 'x'));
    }
    QStringList pgDatabases;
    // Makes a fresh PostgreSQL database in the test cluster, runs the statements in it, and
    // returns its init string. The name is kept so the database can be dropped at the end.
    auto pgDatabase = [&](const QStringList& statements) {
        QString error;
        const QString name = PgTestCluster::createDatabase(&error);
        EXPECT_FALSE(name.isEmpty()) << error.toStdString();
        pgDatabases << name;
        DbConnection conn;
        conn.setConnectionString(PgTestCluster::initString(name));
        EXPECT_TRUE(conn.open()) << conn.lastError().toStdString();
        QSqlQuery q(conn.database());
        for (const QString& sql : statements)
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return PgTestCluster::initString(name);
    };
    // The Data Source is relative, so it is resolved against the program folder that is set below.
    auto file = [](const char* name) { return "Provider=SQLite;Data Source=" + QString::fromLatin1(name); };

    // NotAsked means the offer must not be made. Yes and No are the offer's answer.
    enum Answer { NotAsked, Yes, No };
    struct Case {
        const char* what;
        QString link;
        Answer answer;
        DataLinkChange change;
        // A part that the refusal text must contain. It is not the whole text.
        QString why;  // part of the refusal
    };
    const QString notAStore =
        "所选的数据库不是发票数据库，缺少数据表 InvoiceMaster、InvoiceDetail、InvoiceList、UserInfo。";
    QList<Case> cases = {
        {"the invoice store", file("store.db"), NotAsked, DataLinkChange::Reconnected, ""},
        {"a new file of 0 bytes, set up", file("zero.db"), Yes, DataLinkChange::Reconnected, ""},
        {"a database without tables, declined", file("bare.db"), No, DataLinkChange::Refused,
         "所选的数据库没有建成发票数据库。"},
        {"a database without tables, set up", file("bare.db"), Yes, DataLinkChange::Reconnected, ""},
        {"another program's database", file("other.db"), NotAsked, DataLinkChange::Refused, notAStore},
        {"three of the four tables", file("partial.db"), NotAsked, DataLinkChange::Refused, "缺少数据表 UserInfo。"},
        {"no database at all", file("text.db"), NotAsked, DataLinkChange::Refused, "文件不是这种数据库（"},
    };
    // The PostgreSQL cases run only where a test cluster is configured.
    if (PgTestCluster::configured()) {
        cases.append({"an empty PostgreSQL database, set up", pgDatabase({}), Yes, DataLinkChange::Reconnected, ""});
        cases.append({"another program's PostgreSQL database", pgDatabase({"create table orders (id integer)"}),
                      NotAsked, DataLinkChange::Refused, notAStore});
    }

    SetProgramFolder(folder);
    // The data module owns the database it opened and each one the editor
    // moves it to.
    ScriptedLinkUi ui;
    // The module is opened once on the clerk database. Each case moves it to a new database and
    // then back.
    TDataModule1 dm(&ui);
    ASSERT_TRUE(dm.DataModuleCreate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_TRUE(DataLinkFile::write(udl, c.link, &error)) << error.toStdString();
        QStringList asked;
        auto offer = [&](const QString& question) {
            asked << question;
            return c.answer == Yes;
        };
        QString why;
        // The original bytes are passed so that a refusal can write them back. offer records each
        // question and answers Yes only in the Yes cases.
        const DataLinkChange change = ApplyDataLinkFile(udl, original, true, &why, offer);
        EXPECT_EQ(change, c.change) << why.toStdString();
        // An empty database gets exactly one question, the set-up question. Every other database
        // gets none.
        EXPECT_EQ(asked, c.answer == NotAsked ? QStringList{} : QStringList{QString::fromUtf8(DataLinkSetUpQuestion)});
        QFile saved(udl);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // A refusal leaves the file's bytes as they were and the connection on the clerk database.
        // It also gives a cause that contains the expected part.
        if (change == DataLinkChange::Refused) {
            EXPECT_EQ(saved.readAll(), original) << "the old file stays";
            EXPECT_EQ(currentUsers(), (QStringList{"clerk"})) << "the old connection stays";
            EXPECT_TRUE(why.contains(c.why)) << why.toStdString();
            continue;
        }
        EXPECT_NE(saved.readAll(), original);
        // The store as the first start makes it: the tables and admin.
        EXPECT_EQ(ReadInvoiceStoreState(*CommDBConn), InvoiceStoreState::Complete);
        if (c.answer == Yes) {
            // A database that was just set up holds only the admin user that the set-up creates.
            EXPECT_EQ(currentUsers(), (QStringList{"admin"}));
        }
        // Switching back to the clerk database lets the next case start from the same connection.
        // No offer is passed here.
        ASSERT_TRUE(DataLinkFile::write(udl, db.initString(), &error));
        ASSERT_EQ(ApplyDataLinkFile(udl, original, true, &why), DataLinkChange::Reconnected) << why.toStdString();
        ASSERT_EQ(currentUsers(), (QStringList{"clerk"}));
    }
    SetProgramFolder(QString());
    // The PostgreSQL databases made by pgDatabase are dropped at the end.
    for (const QString& name : pgDatabases)
        PgTestCluster::dropDatabase(name);
}

}  // namespace

namespace {

// A program folder whose database the data module opens, with admin and
// two new invoices.
class DatabaseState : public ::testing::Test {
protected:
    // Adds admin and two invoices with status isNew to the database. It also installs the recorder
    // for boxes and makes admin the current user, so status walks and user changes act as admin.
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DialogService::setInstance(&dialogs);
        QString error;
        ASSERT_TRUE(DemoDb::insertUser(db.conn(), "admin", "管理员", "", "", &error)) << error.toStdString();
        for (int i = 0; i < 2; ++i) {
            invoices << DemoDb::makeInvoice(7, i, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), isNew);
            ASSERT_TRUE(DemoDb::insertInvoice(db.conn(), invoices.last(), &error)) << error.toStdString();
        }
        CurUserId = "admin";
    }
    void TearDown() override
    {
        CurUserId.clear();
        DialogService::setInstance(nullptr);
    }
    // The tables of the program's own in the database file.
    static QStringList ownTables(const QString& file)
    {
        // Lists which of the three tables of the program's own exist in the file. A file that
        // cannot be opened gives "<cannot open>", so it is not mistaken for a file that has none
        // of them.
        QStringList tables;
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + file);
        if (!conn.open())
            return {"<cannot open>"};
        QSqlQuery q(conn.database());
        q.exec("select name from sqlite_master where type = 'table' and name in ('UserRole', 'UserAdminLog', "
               "'InvoiceStatusLog') order by name");
        while (q.next())
            tables << q.value(0).toString();
        return tables;
    }
    // A status walk over the two invoices on the current database: the
    // invoices it changed.
    int matchBoth(int shownStatus)
    {
        // Builds a list view with both invoices checked, each showing shownStatus. It runs
        // MatchToggle as the current user and returns the count that ApplyStatusOperation reports.
        ListViewData list;
        list.captions = InvoiceListCaptions();
        for (const DemoDb::Invoice& i : std::as_const(invoices)) {
            ListRow r;
            r.cells = QStringList(InvoiceListColumnCount, QString());
            r.cells[colIndexId] = i.indexId();
            r.cells[colStatus] = StatusToText(QString::number(shownStatus));
            r.checked = true;
            list.rows << r;
        }
        return ApplyStatusOperation(StatusOperation::MatchToggle, list, CurUserId);
    }
    int historyRows() { return scalarOnCurrent("select count(*) from InvoiceStatusLog").toInt(); }
    QVariant scalarOnCurrent(const QString& sql)
    {
        DbQuery q(CommDBConn);
        q.setSql(sql);
        q.open();
        // Returns the first column of the first row, or an empty QVariant when there are no rows.
        return q.eof() ? QVariant() : q.fieldValue(q.fieldName(0));
    }

    TestDb db;
    ScriptedDialogService dialogs;
    ScriptedLinkUi ui;
    QList<DemoDb::Invoice> invoices;
};

// The data module opens the database through its object, which makes the
// tables of ours: the day's first backup, made after it, holds them.
TEST_F(DatabaseState, OpeningMakesTheOwnTablesBeforeTheFirstBackup)
{
    const QString file = db.folder() + "invoice.db";
    // The TestDb database does not have these tables yet.
    EXPECT_EQ(ownTables(file), QStringList{}) << "a database of the earlier version";
    TDataModule1 dm(&ui);
    ASSERT_TRUE(dm.DataModuleCreate());
    // DataModuleCreate makes the three tables. A backup taken afterwards therefore already holds
    // them.
    EXPECT_EQ(ownTables(file), (QStringList{"InvoiceStatusLog", "UserAdminLog", "UserRole"}));
    const DatabaseBackup::Outcome backup =
        DatabaseBackup::MakeBackup(file, DatabaseBackup::BackupFolder(), 10, QDateTime::currentDateTime());
    ASSERT_TRUE(backup.ok()) << backup.error.toStdString();
    EXPECT_EQ(ownTables(backup.path), (QStringList{"InvoiceStatusLog", "UserAdminLog", "UserRole"}));
}

// A backup from before the role and history tables, restored through the
// settings window: the restored database is a new object that makes them
// again, the status walk records its history without a box, and the
// administrator who restored still administers.
TEST_F(DatabaseState, RestoreOfABackupFromBeforeTheOwnTablesMakesThemAgain)
{
    // The backup is taken before the module opens the database, so it has none of the three
    // tables.
    const DatabaseBackup::Outcome backup = DatabaseBackup::MakeBackup(
        db.folder() + "invoice.db", DatabaseBackup::BackupFolder(), 10, QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
    ASSERT_TRUE(backup.ok()) << backup.error.toStdString();
    ASSERT_EQ(ownTables(backup.path), QStringList{});
    TDataModule1 dm(&ui);
    ASSERT_TRUE(dm.DataModuleCreate());
    // The walk changes both new invoices and writes one history row for each.
    ASSERT_EQ(matchBoth(isNew), 2);
    ASSERT_EQ(historyRows(), 2);
    // The database object as it was before the restore, used below to show that the restore makes
    // a new one.
    InvoiceDatabase* before = CurrentDatabase();
    // The restore refuses while another connection of the program keeps the
    // file open: only the data module's may.
    db.conn().close();

    // The settings are loaded before the settings window is built.
    LoadSettingsFile();
    {
        TSysSetFrm w(nullptr);
        w.show();
        // Answers the confirmation box of the restore with Yes.
        dialogs.setNextAnswer(DialogService::Yes);
        ModalScript script;
        // Selects the backup row whose first column starts with the backup's date, and restores
        // it.
        script.add("TRestoreFrm", [&](QDialog* d) {
            auto* list = child<QTableWidget>(d, "lvBackups");
            for (int r = 0; r < list->rowCount(); ++r)
                if (list->item(r, 0)->text().startsWith("2026-01-05"))
                    list->selectRow(r);
            click(d, "btnRestoreSelected");
        });
        click(&w, "btnRestore");
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    }
    // Two boxes are shown. The second reports the restore with the count of invoices in the
    // restored database.
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith("数据库已恢复，其中有 2 张发票。")) << dialogs.texts()[1].toStdString();
    EXPECT_NE(CurrentDatabase(), before);
    EXPECT_EQ(ownTables(db.folder() + "invoice.db"), (QStringList{"InvoiceStatusLog", "UserAdminLog", "UserRole"}));

    dialogs.clear();
    // The restored invoices are new again. The walk therefore changes both, with no box, and
    // writes two history rows into the newly made table.
    EXPECT_EQ(matchBoth(isNew), 2) << "the restored invoices are new again";
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(historyRows(), 2);

    EXPECT_TRUE(UserRoles::IsAdministrator("admin"));
    QString error;
    EXPECT_EQ(UserAdmin::AddUser("admin", "clerk", "张三", "", UserRoles::Role::Clerk, &error),
              UserAdmin::Outcome::Done)
        << error.toStdString();
    // The add writes exactly one 'add' row into the remade UserAdminLog.
    EXPECT_EQ(scalarOnCurrent("select count(*) from UserAdminLog where FAction = 'add'").toInt(), 1);
}

// A switch to another database and back: each database answers for itself,
// and nothing the other one found out is kept.
TEST_F(DatabaseState, ASwitchToAnotherDatabaseAndBackLeavesNothingBehind)
{
    TDataModule1 dm(&ui);
    ASSERT_TRUE(dm.DataModuleCreate());
    // The data link file that the module uses. Its bytes are kept as the original for
    // ApplyDataLinkFile.
    const QString udl = TDataModule1::DataLinkFilePath();
    QFile f(udl);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();

    // The other store: its InvoiceStatusLog is another program's view.
    const QString other = db.folder() + "other.db";
    {
        ASSERT_TRUE(CreateSqliteDatabase(other));
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + other);
        ASSERT_TRUE(conn.open());
        QString error;
        ASSERT_TRUE(DemoDb::createSchema(conn, &error)) << error.toStdString();
        ASSERT_TRUE(DemoDb::insertUser(conn, "admin", "管理员", "", "", &error));
        for (const DemoDb::Invoice& i : std::as_const(invoices))
            ASSERT_TRUE(DemoDb::insertInvoice(conn, i, &error)) << error.toStdString();
        // In other.db, InvoiceStatusLog is a view, not a table. The database object for other.db
        // must not read history from it.
        ASSERT_TRUE(QSqlQuery(conn.database()).exec("CREATE VIEW InvoiceStatusLog AS SELECT 1 AS FLogId"));
    }
    InvoiceDatabase* first = CurrentDatabase();
    ASSERT_TRUE(first->historyKnown().writable);

    QString why;
    ASSERT_TRUE(DataLinkFile::write(udl, "Provider=SQLite;Data Source=other.db", &why));
    // After the switch, CurrentDatabase() is a different object and reads no history. The walk
    // still changes both invoices and shows no box.
    ASSERT_EQ(ApplyDataLinkFile(udl, original, true, &why), DataLinkChange::Reconnected) << why.toStdString();
    ASSERT_NE(CurrentDatabase(), first);
    EXPECT_FALSE(CurrentDatabase()->readsHistory());
    EXPECT_EQ(matchBoth(isNew), 2);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();

    ASSERT_TRUE(DataLinkFile::write(udl, "Provider=SQLite;Data Source=invoice.db", &why));
    ASSERT_EQ(ApplyDataLinkFile(udl, original, true, &why), DataLinkChange::Reconnected) << why.toStdString();
    // Back on invoice.db, history is writable again. Its two rows come from this walk alone,
    // because the earlier walk ran on other.db.
    EXPECT_TRUE(CurrentDatabase()->historyKnown().writable);
    EXPECT_EQ(matchBoth(isNew), 2);
    EXPECT_EQ(historyRows(), 2);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

}  // namespace
