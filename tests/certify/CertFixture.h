#pragma once

// A fresh invoice database (SQLite) and a fresh certification database
// (embedded Firebird) per test, the scripted dialog service installed and
// the settings pointing at the certification database.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <memory>

#include "browse/InvoiceListLogic.h"
#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "platform/desktop/DialogService.h"
#include "platform/firebird/FbClient.h"
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"
#include "support/TestDb.h"
#include "tools/certdb/CertDemoDb.h"
#include "tools/demodb/DemoDb.h"

#include "app/AppTestSupport.h"

// The Firebird configuration of the test process and of the programs it
// starts (isql-fb, the stand-in): a SuperClassic configuration and a lock
// folder of its own, set in the environment before the first call into the
// client library.
QString TestFirebirdFolder();

// A small tmpfs of the test's own, for a full or read-only disk: the tests
// run as root, so file modes alone do not stop a write. Unmounted (and its
// folder removed) when it goes.
class ScratchMount {
public:
    // Mounts a tmpfs of sizeKb at a new folder; false with *why when the
    // process may not mount.
    bool mount(int sizeKb, QString* why);
    QString path() const { return m_path; }
    // Remounts it read-only, or writable again.
    bool setReadOnly(bool readOnly);
    // Fills the rest of it with one file, so the next write finds it full.
    bool fill();
    ~ScratchMount();

private:
    QString m_path;
    bool m_mounted = false;
};

class CertTest : public ::testing::Test {
protected:
    static constexpr const char* kOurTaxId = "91320100MA1N2P3Q4R";
    static constexpr const char* kQybm = "3100000001";

    // The engine of the invoice database (the certification database is
    // embedded Firebird always).
    virtual TestBackend backend() const { return TestBackend::SQLite; }

    void SetUp() override
    {
        if (backend() == TestBackend::PostgreSQL && !TestDb::postgresAvailable())
            GTEST_SKIP() << "PostgreSQL test cluster not configured (FPRZ_PG_DIR)";
        db = std::make_unique<TestDb>(backend());
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        DialogService::setInstance(&dialogs);
        ASSERT_TRUE(QDir(db->folder()).mkpath(QStringLiteral("认证软件/database")));
        // A folder name outside ASCII, as users name their folders.
        certPath = db->folder() + QStringLiteral("认证软件/database/Kv_wsrz.gdb");
        QString error;
        ASSERT_TRUE(CertDemoDb::create(certPath, {QString::fromLatin1(kQybm), QString::fromLatin1(kOurTaxId)},
                                       QString(), &error))
            << error.toStdString();
        BuyerInfo = TBuyerInfo();
        BuyerInfo.RenZhenDb = certPath;
        BuyerInfo.GouFsh = QString::fromLatin1(kOurTaxId);
        SetCertDbPassword(QString::fromLatin1(DefaultCertDbPassword));
    }
    void TearDown() override
    {
        DialogService::setInstance(nullptr);
        BuyerInfo = TBuyerInfo();
    }

    // One invoice issued to us, stored with the given status.
    DemoDb::Invoice add(const QString& code, const QString& number, int status,
                        const std::function<void(DemoDb::Invoice&)>& tweak = {})
    {
        DemoDb::Invoice inv = DemoDb::makeInvoice(77, ++m_serial, QDateTime::currentDateTime(), status);
        inv.invCode = code;
        inv.invNumber = number;
        inv.custTaxId = QString::fromLatin1(kOurTaxId);
        if (tweak)
            tweak(inv);
        QString error;
        EXPECT_TRUE(DemoDb::insertInvoice(db->conn(), inv, &error)) << error.toStdString();
        return inv;
    }

    // The certification program's record of inv with its result code (and
    // certification and entry times, "yyyy-MM-dd hh:mm:ss[.zzz]"), written on
    // a connection of its own as that program would.
    void record(const DemoDb::Invoice& inv, const QString& rzjg, const QString& rzsj = QString(),
                const QString& lrsj = QString())
    {
        auto stamp = [](const QString& text) {
            return text.isEmpty() ? QVariant()
                                  : QVariant(QDateTime::fromString(text, text.size() > 19
                                                                             ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                                             : QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        };
        FbDatabase other;
        FbConnectParams p;
        p.database = certPath;
        ASSERT_TRUE(other.open(p));
        FbTransaction tr(other);
        FbQuery q(other, tr);
        q.setSql(
            QStringLiteral("insert into TAB_FWSK_RZ(FPLB,FPHM,XHFNSRDJH,RZJG,RZSJ,LRSJ) values(:c,:n,:s,:r,:t,:e)"));
        q.bindValue(QStringLiteral("c"), inv.invCode);
        q.bindValue(QStringLiteral("n"), inv.invNumber);
        q.bindValue(QStringLiteral("s"), inv.saleTaxId);
        q.bindValue(QStringLiteral("r"), rzjg);
        q.bindValue(QStringLiteral("t"), stamp(rzsj));
        q.bindValue(QStringLiteral("e"), stamp(lrsj));
        q.execSql();
        tr.commit();
    }

    // Every invoice as list rows (ordered by key), the given keys checked.
    ListViewData listOf(const QStringList& checked)
    {
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("select * from InvoiceMaster order by FIndexId"));
        q.open();
        ListViewData list;
        list.captions = InvoiceListCaptions();
        list.rows = FetchInvoiceRows(q);
        for (ListRow& r : list.rows)
            r.checked = checked.contains(r.cells.value(colIndexId));
        return list;
    }

    int status(const QString& key)
    {
        return db->scalar(QStringLiteral("select FStatus from InvoiceMaster where FIndexId = :k"), {{":k", key}})
            .toInt();
    }

    // A value of the certification database, read on a connection of its own.
    QString cert(const QString& sql, const SqlParams& params = {})
    {
        FbDatabase other;
        FbConnectParams p;
        p.database = certPath;
        EXPECT_TRUE(other.open(p)) << other.lastError().toStdString();
        FbTransaction tr(other);
        FbQuery q(other, tr);
        q.setSql(sql);
        for (const auto& v : params)
            q.bindValue(v.first, v.second);
        q.open();
        return q.fieldAsString(QStringLiteral("V"));
    }
    int records() { return cert(QStringLiteral("select count(*) as V from TAB_FWSK_RZ")).toInt(); }

    // Firebird's own command-line tool on the certification database with a
    // GB_2312 client; the script and its output in GBK.
    QString isql(const QString& script, int* exitCode = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("GB_2312"),
                                            QStringLiteral("-user"), QStringLiteral("SYSDBA"), certPath});
        p.write(Gbk::fromUnicode(script));
        p.closeWriteChannel();
        p.waitForFinished(60000);
        if (exitCode)
            *exitCode = p.exitCode();
        return Gbk::toUnicode(p.readAllStandardOutput() + p.readAllStandardError());
    }

    QString logText()
    {
        QFile f(AppPath + QStringLiteral("SendError.log"));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<no log>");
        return Gbk::toUnicode(f.readAll());
    }

    std::unique_ptr<TestDb> db;
    ScriptedDialogService dialogs;
    QString certPath;

private:
    int m_serial = 0;
};
