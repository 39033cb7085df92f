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

#include "common/InvoiceColumns.h"
#include "common/InvoiceStatus.h"
#include "common/ListSort.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "support/BackendTest.h"
#include "tools/demodb/DemoDb.h"

// A row as a list shows it: the key and the status's text, the other cells
// empty.
inline ListRow ShownRow(const QString& key, int status, bool checked = true)
{
    ListRow r;
    r.cells = QStringList(InvoiceListColumnCount, QString());
    r.cells[colIndexId] = key;
    r.cells[colStatus] = StatusToText(QString::number(status));
    r.checked = checked;
    return r;
}

// A list of checked rows, each a key with the status it shows.
inline ListViewData CheckedRows(const QList<QPair<QString, int>>& keysAndShownStatus)
{
    ListViewData list;
    list.captions = InvoiceListCaptions();
    for (const auto& [key, status] : keysAndShownStatus)
        list.rows << ShownRow(key, status);
    return list;
}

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

    // A delete from (or, with "UPDATE", an update of) InvoiceMaster of this key fails.
    void lockMasterRow(const QString& key, const QString& event = QStringLiteral("DELETE"))
    {
        if (pg()) {
            ddl(QStringLiteral("CREATE FUNCTION lock_master() RETURNS trigger AS $$ BEGIN "
                               "IF old.FIndexId = '%1' THEN RAISE EXCEPTION 'locked'; END IF; "
                               "IF TG_OP = 'DELETE' THEN RETURN old; END IF; RETURN new; END $$ LANGUAGE plpgsql")
                    .arg(key));
            ddl(QStringLiteral("CREATE TRIGGER lock_master BEFORE %1 ON InvoiceMaster "
                               "FOR EACH ROW EXECUTE FUNCTION lock_master()")
                    .arg(event));
        } else {
            ddl(QStringLiteral("CREATE TRIGGER lock_master BEFORE %2 ON InvoiceMaster "
                               "WHEN old.FIndexId = '%1' BEGIN SELECT RAISE(ABORT, 'locked'); END")
                    .arg(key, event));
        }
    }

    // PostgreSQL only: every statement of a transaction deleting this key's
    // InvoiceMaster row succeeds, its commit is refused (a deferred check).
    void refuseCommitOfDelete(const QString& key)
    {
        ddl(QStringLiteral("CREATE FUNCTION refuse_commit() RETURNS trigger AS $$ BEGIN "
                           "IF old.FIndexId = '%1' THEN RAISE EXCEPTION 'refused at commit'; END IF; "
                           "RETURN NULL; END $$ LANGUAGE plpgsql")
                .arg(key));
        ddl(QStringLiteral("CREATE CONSTRAINT TRIGGER refuse_commit AFTER DELETE ON InvoiceMaster "
                           "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_commit()"));
    }

    // Whether another program on the same database (the receiving program,
    // another seat) can write this key's item list right now, without
    // waiting for long.
    bool otherSeatCanWrite(const QString& key, QString* error)
    {
        DbConnection other;
        other.setConnectionString(db->conn().connectionString());
        if (!other.open()) {
            *error = other.lastError();
            return false;
        }
        QSqlQuery q(other.database());
        const bool ok = pg() ? q.exec(QStringLiteral("SET lock_timeout = '300ms'"))
                                   && q.exec(QStringLiteral("UPDATE InvoiceList SET FIndexId = FIndexId "
                                                            "WHERE FIndexId = '%1'")
                                                 .arg(key))
                             : q.exec(QStringLiteral("PRAGMA busy_timeout = 100"))
                                   && q.exec(QStringLiteral("BEGIN IMMEDIATE")) && q.exec(QStringLiteral("ROLLBACK"));
        if (!ok)
            *error = q.lastError().text();
        q.finish();
        other.close();
        return ok;
    }

    static QDateTime at(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
    }

    // Records the boxes; onShow runs when a box or error is shown, while
    // the code that shows it waits for the user.
    struct ProbingDialogs : ScriptedDialogService {
        std::function<void()> onShow;
        int messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                       Buttons buttons) override
        {
            if (onShow)
                onShow();
            return ScriptedDialogService::messageBox(parent, text, caption, icon, buttons);
        }
        void showError(QWidget* parent, const QString& message) override
        {
            if (onShow)
                onShow();
            ScriptedDialogService::showError(parent, message);
        }
    };
    ProbingDialogs dialogs;

private:
    int m_serial = 0;
};

#define BROWSE_BACKENDS(Suite)                                                                                         \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),         \
                             BackendName)
