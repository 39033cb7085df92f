#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/Startup.h"
#include "common/Commonu.h"
#include "platform/sql/Database.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The shared data of a fresh installation: the export's template only.
class UserProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(write(shared.filePath("database/发票数据.xls"), "template"));
        SetSharedDataFolders({shared.path()});
    }
    void TearDown() override { SetSharedDataFolders({}); }
    QString path(const QString& name) const { return home.filePath("fprz/" + name); }

    QTemporaryDir shared, home;
};

TEST_F(UserProgramFolder, AFreshFolderGetsTheSettingsTheDataLinkTheTemplateAndAnEmptyStore)
{
    QString error;
    ASSERT_TRUE(PrepareUserProgramFolder(home.filePath("fprz"), &error)) << error.toStdString();
    EXPECT_EQ(contents(path("database/发票数据.xls")), "template");
    EXPECT_EQ(ReadIniValue(path("SysConfig.ini"), "BuyerInfo", "GouFSMTPPort", "?"), "25");
    EXPECT_EQ(ReadIniValue(path("SysConfig.ini"), "BuyerInfo", "GouFsh", "?"), "");

    DbConnection conn;
    conn.setConnectionString("FILE NAME=" + path("DataConnect.udl"));
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    EXPECT_EQ(QFileInfo(conn.database().databaseName()).canonicalFilePath(),
              QFileInfo(path("invoice.db")).canonicalFilePath());
    QSqlQuery q(conn.database());
    for (const char* table : {"InvoiceMaster", "InvoiceDetail", "InvoiceList"}) {
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))) << table;
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0) << table;
    }
    ASSERT_TRUE(q.exec("SELECT userid, UserPassword FROM UserInfo WHERE userid = 'ADMIN'"));  // ids without case
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "admin");
    EXPECT_TRUE(q.value(1).isNull());
}

// What exists stays as it is; only what is missing is made.
TEST_F(UserProgramFolder, WhatExistsIsNeverChanged)
{
    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> files;  // present before the start
        bool storeMade;                           // invoice.db made by the start
    };
    const QByteArray pgLink = "Provider=PostgreSQL;Data Source=db.example;Initial Catalog=fp;User ID=clerk";
    const Case cases[] = {
        {"a database of its own: no invoice.db beside it", {{"DataConnect.udl", pgLink}}, false},
        {"the user's own settings and template",
         {{"SysConfig.ini", "[System]\r\nUserId=clerk\r\n"}, {"database/发票数据.xls", "own template"}},
         true},
        {"a store already there", {{"invoice.db", "not touched"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.filePath("fprz")).removeRecursively();
        QDir().mkpath(home.filePath("fprz"));
        for (const auto& [name, bytes] : c.files) {
            if (name == "DataConnect.udl")
                ASSERT_TRUE(DataLinkFile::write(path(name), QString::fromUtf8(bytes), nullptr));
            else
                ASSERT_TRUE(write(path(name), bytes));
        }
        QMap<QString, QByteArray> before;
        for (const auto& file : c.files)
            before[file.first] = contents(path(file.first));

        QString error;
        ASSERT_TRUE(PrepareUserProgramFolder(home.filePath("fprz"), &error)) << error.toStdString();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(contents(path(it.key())), it.value()) << it.key().toStdString();
        for (const char* made : {"SysConfig.ini", "DataConnect.udl", "database/发票数据.xls"})
            EXPECT_TRUE(QFileInfo(path(made)).isFile()) << made;
        const bool storeBefore = before.contains("invoice.db");
        EXPECT_EQ(QFileInfo(path("invoice.db")).isFile(), storeBefore || c.storeMade);
    }
}

}  // namespace
