#include <QFile>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/DataModule.h"
#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/desktop/ShellServices.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

// The editor and dialog as the test scripts them.
class ScriptedLinkUi : public DataLinkUi {
public:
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
        return onPrompt ? onPrompt(current) : current;
    }
};

TEST(DataModuleTest, FailedConnectionGoesThroughTheEditorOrDialogAndEndsWithTheMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    const QString dbFile = folder + "invoice.db";
    ASSERT_TRUE(CreateSqliteDatabase(dbFile));
    const QString working = "Provider=SQLite;Data Source=" + dbFile;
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
    SetProgramFolder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(udl);
        QString error;
        if (c.udl != Missing) {
            ASSERT_TRUE(DataLinkFile::write(udl, c.udl == Broken ? broken : working, &error)) << error.toStdString();
        }

        ScriptedDialogService dialogs;
        DialogService::setInstance(&dialogs);
        ScriptedLinkUi ui;
        if (c.action == Repair) {
            ui.onEdit = [&](const QString& path) { DataLinkFile::write(path, working, nullptr); };
            ui.onPrompt = [&](const QString&) { return working; };
        }
        {
            TDataModule1 dm(&ui);
            EXPECT_EQ(CommDBConn, &dm.CommDBConn);
            EXPECT_EQ(dm.DataModuleCreate(), c.ok);
            EXPECT_EQ(dm.CommDBConn.isOpen(), c.ok);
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
    const QString relative = "Provider=SQLite;Data Source=invoice.db";

    struct Case {
        const char* what;
        bool udl;                   // DataConnect.udl holds the string, else the start-up dialog gives it
        const char* startFolder;    // the current folder when the program starts, under dir
        const char* programFolder;  // as the program is given it
    };
    const Case cases[] = {
        {"the data link file's string", true, "program", nullptr},
        {"the start-up dialog's string", false, "program", nullptr},
        {"a program folder given relatively", true, "", "program"},
    };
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
        ui.onPrompt = [&](const QString&) { return relative; };
        {
            TDataModule1 dm(&ui);
            ASSERT_TRUE(dm.DataModuleCreate());
            InitSharedQueries();
            const QString sql = "select username from UserInfo where userid = 'clerk'";
            auto reconnectingRead = [&] {
                try {
                    OpenSQL(sql, qrySelect, true);
                    return qrySelect->fieldAsString(0);
                } catch (const AppError& e) {
                    return "failed: " + e.message();
                }
            };
            EXPECT_EQ(reconnectingRead(), "会计");
            DesktopShell().setCurrentDir(certification);
            EXPECT_EQ(reconnectingRead(), "会计");
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        }
    }
}

}  // namespace
