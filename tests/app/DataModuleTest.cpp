#include <QFile>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/DataModule.h"
#include "common/Commonu.h"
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

}  // namespace
