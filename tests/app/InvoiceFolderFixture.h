#pragma once

// What the backup and restore tests start from: an SQLite program folder
// with a few invoices and the scripted dialogs, and the invoices counted
// in a database file without the program's connection.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>

#include "app/DatabaseBackup.h"
#include "common/Commonu.h"
#include "platform/sql/SqliteBackup.h"
#include "support/TestDb.h"
#include "support/WithDialogs.h"
#include "tools/demodb/DemoDb.h"

inline qint64 InvoicesInFile(const QString& path)
{
    QStringList missing;
    qint64 rows = -1;
    SqliteBackup::Inspect(path, {}, &missing, QStringLiteral("InvoiceMaster"), &rows);
    return rows;
}

inline DemoDb::Invoice TestInvoice(int serial)
{
    return DemoDb::makeInvoice(20261217, serial, QDateTime(QDate(2026, 12, 1), QTime(9, 0)), 0);
}

class InvoiceFolderFixture : public WithDialogs {
protected:
    void SetUp() override
    {
        WithDialogs::SetUp();
        db = std::make_unique<TestDb>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        addInvoices(0, 3);
    }
    void TearDown() override
    {
        CurUserId.clear();
        db.reset();
        WithDialogs::TearDown();
    }
    void addInvoices(int from, int count)
    {
        QString error;
        for (int i = from; i < from + count; ++i)
            ASSERT_TRUE(DemoDb::insertInvoice(db->conn(), TestInvoice(i), &error)) << error.toStdString();
    }
    QString database() const { return db->folder() + QStringLiteral("invoice.db"); }
    QString folder() const { return DatabaseBackup::BackupFolder(); }
    static QDateTime at(int second) { return QDateTime(QDate(2026, 12, 17), QTime(8, 0)).addSecs(second); }

    std::unique_ptr<TestDb> db;
};
