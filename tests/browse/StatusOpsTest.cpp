// A status change meets a failure that would repeat on every row: the walk
// stops with one box instead of one box per row.

#include "BrowseFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "browse/StatusOps.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "support/WithDialogs.h"

namespace {

// The list of new invoices K1..Kn, all checked.
ListViewData NewList(int rows)
{
    ListViewData list;
    list.captions = InvoiceListCaptions();
    for (int i = 1; i <= rows; ++i)
        list.rows << ShownRow(QStringLiteral("K%1").arg(i), isNew);
    return list;
}

// Stores new invoices K1..Kn and lists them.
ListViewData NewInvoices(TestDb& db, int rows)
{
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO InvoiceMaster (FIndexId, FStatus) SELECT 'K' || i, 0 FROM n")
                .arg(rows));
    return NewList(rows);
}

int Matched(TestDb& db)
{
    return db.scalar(QStringLiteral("select count(*) from InvoiceMaster where FStatus = 1")).toInt();
}

QString Stopped(int rows)
{
    return QStringLiteral("操作已停止，其余 %1 张发票未作修改。").arg(rows);
}

using StatusWalkDb = BrowseDb;

// Another seat holds the write lock for longer than the lock wait, at the
// walk's first look at the history (it cannot create the table) or once
// the table is there (the history row waits, PostgreSQL): the walk stops
// with one box and changes nothing. That says nothing of the database's
// rights: with the lock gone, the next walk writes its rows and their
// history.
TEST_P(StatusWalkDb, LockHeldElsewhereStopsTheWalkWithOneBox)
{
    const struct {
        const char* what;
        bool historyFirst;  // the history table exists before the lock is taken
    } cases[] = {{"history table to be created", false}, {"history table locked", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.historyFirst && !pg())
            continue;  // SQLite has one lock for every table
        ddl("DROP TABLE IF EXISTS InvoiceStatusLog");
        db->reopen();
        db->exec("delete from InvoiceMaster");
        dialogs.clear();
        if (c.historyFirst) {
            ASSERT_TRUE(StatusHistoryReady(db->conn()));
        }
        ListViewData list = NewInvoices(*db, 3);
        DbConnection other;
        other.setConnectionString(db->conn().connectionString());
        ASSERT_TRUE(other.open()) << other.lastError().toStdString();
        {
            QSqlQuery hold(other.database());
            const bool held = !pg() ? hold.exec("BEGIN IMMEDIATE")
                              : c.historyFirst
                                  ? hold.exec("BEGIN") && hold.exec("LOCK TABLE InvoiceStatusLog IN EXCLUSIVE MODE")
                                  : hold.exec("BEGIN") && hold.exec("LOCK TABLE InvoiceMaster IN EXCLUSIVE MODE")
                                        && hold.exec("CREATE TABLE InvoiceStatusLog (FLogId integer)");
            ASSERT_TRUE(held) << hold.lastError().text().toStdString();
        }

        EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, QStringLiteral("clerk")), 0);

        QSqlQuery(other.database()).exec("ROLLBACK");
        other.close();
        EXPECT_EQ(Matched(*db), 0);
        ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(dialogs.shown()[0].caption, "错误");
        const QString text = dialogs.shown()[0].text;
        EXPECT_TRUE(text.startsWith("执行SQL语句:")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("\n" + Stopped(3))) << text.toStdString();

        dialogs.clear();
        list = NewList(3);
        EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, QStringLiteral("clerk")), 3);
        EXPECT_EQ(db->scalar("select count(*) from InvoiceStatusLog where FAction = 'match'").toInt(), 3);
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
    }
}

BROWSE_BACKENDS(StatusWalkDb);

// A small file system of its own over a folder, unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(folder.toLocal8Bit())
    {
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=1m") != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_error.isEmpty())
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    const QString& error() const { return m_error; }
    // Writes a file until the disk takes no byte more.
    static void Fill(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        for (qint64 chunk = 64 * 1024; chunk > 0; chunk /= 4) {
            const QByteArray block(chunk, '\0');
            while (f.write(block) == chunk) {}
        }
    }

private:
    QByteArray m_folder;
    QString m_error;
};

using StatusWalkFullDisk = WithDialogs;

TEST_F(StatusWalkFullDisk, StopsWithOneBoxSayingHowManyRowsWereLeft)
{
    TestDb db(TestBackend::SQLite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const int rows = 74;
    ListViewData list = NewInvoices(db, rows);

    // The database moves onto a disk of its own, which is then filled.
    db.conn().close();
    const QString folder = db.folder();
    QTemporaryDir saved;
    ASSERT_TRUE(saved.isValid());
    const QStringList files = {"invoice.db", "DataConnect.udl"};
    for (const QString& f : files)
        ASSERT_TRUE(QFile::copy(folder + f, saved.filePath(f))) << f.toStdString();
    SmallDisk disk(folder);
    if (!disk.error().isEmpty())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    for (const QString& f : files)
        ASSERT_TRUE(QFile::copy(saved.filePath(f), folder + f)) << f.toStdString();
    ASSERT_TRUE(db.conn().open()) << db.conn().lastError().toStdString();
    ASSERT_EQ(Matched(db), 0);
    SmallDisk::Fill(folder + "filler");

    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, QStringLiteral("clerk")), 0);

    EXPECT_EQ(Matched(db), 0);
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join('\n').toStdString();
    const QString text = dialogs.shown()[0].text;
    EXPECT_TRUE(text.startsWith("执行SQL语句:")) << text.toStdString();
    EXPECT_TRUE(text.contains("full")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n" + Stopped(rows))) << text.toStdString();

    // With room again the same walk goes through.
    QFile::remove(folder + "filler");
    dialogs.clear();
    list = NewList(rows);
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, QStringLiteral("clerk")), rows);
    EXPECT_EQ(Matched(db), rows);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
    db.conn().close();
}

}  // namespace
