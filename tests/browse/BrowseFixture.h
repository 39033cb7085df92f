#pragma once

// A fresh invoice database per test, on SQLite and on the PostgreSQL test
// cluster, with the scripted dialog service installed.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <memory>

#include "support/BackendTest.h"
#include "platform/Database.h"
#include "platform/DialogService.h"
#include "tools/demodb/DemoDb.h"

class BrowseDb : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DialogService::setInstance(&dialogs);
    }
    void TearDown() override
    {
        DialogService::setInstance(nullptr);
        BackendTest::TearDown();
    }

    // One invoice with key code + number; tweak adjusts it before insertion.
    DemoDb::Invoice add(const QString& code, const QString& number, int status, const QDateTime& received,
                        const std::function<void(DemoDb::Invoice&)>& tweak = {})
    {
        DemoDb::Invoice inv = DemoDb::makeInvoice(1234, ++m_serial, received, status);
        inv.invCode = code;
        inv.invNumber = number;
        if (tweak)
            tweak(inv);
        QString error;
        EXPECT_TRUE(DemoDb::insertInvoice(db->conn(), inv, &error)) << error.toStdString();
        return inv;
    }

    int storedStatus(const QString& key)
    {
        return db->scalar(QStringLiteral("select FStatus from InvoiceMaster where FIndexId = :k"), {{":k", key}})
            .toInt();
    }
    int count(const QString& table, const QString& key)
    {
        return db->scalar(QStringLiteral("select count(*) from %1 where FIndexId = :k").arg(table), {{":k", key}})
            .toInt();
    }

    // DDL straight on the connection (not through a prepared statement).
    void ddl(const QString& sql)
    {
        QSqlQuery q(db->conn().database());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << "\n" << sql.toStdString();
    }

    // A delete from InvoiceMaster of this key fails.
    void lockMasterRow(const QString& key)
    {
        if (pg()) {
            ddl(QStringLiteral("CREATE FUNCTION lock_master() RETURNS trigger AS $$ BEGIN "
                               "IF old.FIndexId = '%1' THEN RAISE EXCEPTION 'locked'; END IF; "
                               "RETURN old; END $$ LANGUAGE plpgsql")
                    .arg(key));
            ddl(QStringLiteral("CREATE TRIGGER lock_master BEFORE DELETE ON InvoiceMaster "
                               "FOR EACH ROW EXECUTE FUNCTION lock_master()"));
        } else {
            ddl(QStringLiteral("CREATE TRIGGER lock_master BEFORE DELETE ON InvoiceMaster "
                               "WHEN old.FIndexId = '%1' BEGIN SELECT RAISE(ABORT, 'locked'); END")
                    .arg(key));
        }
    }

    static QDateTime at(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
    }

    ScriptedDialogService dialogs;

private:
    int m_serial = 0;
};

#define BROWSE_BACKENDS(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                        \
                             ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL), BackendName)
