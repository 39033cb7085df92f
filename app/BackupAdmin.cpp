/*
 * Runs the settings window's backup and restore for an invoice database that is a SQLite file.
 * Both start with sqliteDatabase, which shows ServerBackupText and gives "" when there is no such
 * file. BackupDatabase copies the live file into a hidden part file beside the chosen target,
 * under a work mark, renames it over the target and logs the result in the backup folder.
 * RestoreDatabase lets TRestoreFrm pick a backup and asks to confirm. It waits for any daily
 * backup, then leaves the replacement to DatabaseBackup::Restore, reopens the data module on
 * success and turns the step Restore ended at into one message.
 */
#include "app/BackupAdmin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/DataModule.h"
#include "app/DatabaseBackup.h"
#include "app/RestoreFrmU.h"
#include "common/Commonu.h"
#include "platform/FailureCause.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WaitCursor.h"

namespace BackupAdmin {

const char* const ServerBackupText =
    "当前的发票数据库在数据库服务器上（PostgreSQL 或 ODBC 数据源），不是本程序文件夹中的 SQLite 文件，"
    "本程序不备份也不恢复它。请使用数据库服务器自己的备份：PostgreSQL 用 pg_dump 备份、用 pg_restore 恢复"
    "（见使用手册“程序文件夹”一页）。";

namespace {

// The SQLite file of the open connection; "" after saying why there is none.
QString sqliteDatabase(QWidget* owner)
{
    // A null CommDBConn and a connection that SqliteFileOf rejects (another driver, or ":memory:")
    // both give "", so both get the same message.
    const QString database = CommDBConn ? DatabaseBackup::SqliteFileOf(*CommDBConn) : QString();
    if (database.isEmpty())
        MsgBox(owner, QString::fromUtf8(ServerBackupText), mbInformation);
    return database;
}

}  // namespace

void BackupDatabase(QWidget* owner)
{
    const QString database = sqliteDatabase(owner);
    if (database.isEmpty())
        return;
    const QString folder = DatabaseBackup::BackupFolder();
    // Named apart from the daily backups, so that their rotation never
    // takes it.
    const QString proposed = QDir(folder).filePath(DatabaseBackup::ByHandName(QDateTime::currentDateTime()));
    const QString target = DialogService::instance().getSaveFileName(
        owner, QStringLiteral("备份数据库"), proposed, QStringLiteral("SQLite 数据库 (*.db);;All files (*)"));
    if (target.isEmpty())
        return;
    // Compared as absolute paths, so a relative spelling of the live file is caught too.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(database).absoluteFilePath()) {
        MsgBox(owner, QStringLiteral("不能把数据库备份到它自己的文件上，请另选文件名。"), mbWarning);
        return;
    }
    // An existing target is replaced only after a Yes; any other answer ends here and leaves it
    // untouched.
    if (QFileInfo::exists(target)
        && MsgBox(owner, QStringLiteral("文件 %1 已存在，要替换它吗？").arg(QDir::toNativeSeparators(target)), mbYesNo)
               != DialogService::Yes)
        return;

    // Beside the target until it is complete and checked, then renamed over
    // it in one step: a failed or killed copy leaves an existing file as it
    // was, and what a killed one left goes with the next backup there.
    const QString part = DatabaseBackup::PartOf(target);
    // Removes hidden part files in the target's folder that SqliteBackup::Abandoned reports.
    DatabaseBackup::RemoveAbandonedParts(QFileInfo(target).absolutePath());
    SqliteBackup::Result copied;
    // -1 until Inspect gives the InvoiceMaster count shown in the success message.
    qint64 invoices = -1;
    {
        WaitCursor wait;
        SqliteBackup::WorkMark mark;
        if (!mark.create(part, &copied.error)) {
            copied.failure = SqliteBackup::Failure::Other;
        } else {
            copied = SqliteBackup::Copy(database, part);
            if (copied.ok()) {
                QStringList missing;
                // No tables are required (empty list) and Inspect's result is not checked; only
                // the invoice count is taken from it.
                SqliteBackup::Inspect(part, {}, &missing, QStringLiteral("InvoiceMaster"), &invoices);
                // The part file sits in the target's own folder (PartOf), so the target is
                // replaced in one step; errno's text becomes the error.
                if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
                    copied = {SqliteBackup::Failure::Other, QString::fromLocal8Bit(strerror(errno))};
                // Only a failed rename gets here after a good copy, so the part file is removed.
                if (!copied.ok())
                    QFile::remove(part);
            }
        }
    }
    // A failed mark, copy or rename all end here; the log line goes to the backup folder even when
    // the target is elsewhere.
    if (!copied.ok()) {
        DatabaseBackup::Log(folder,
                            QStringLiteral("备份到 %1 失败：%2").arg(QDir::toNativeSeparators(target), copied.error));
        MsgBox(owner, QStringLiteral("数据库没有备份：") + ExplainedFailure(copied.error), mbError);
        return;
    }
    // Syncs the folder so the rename itself reaches the disk.
    SqliteBackup::SyncToDisk(QFileInfo(target).absolutePath());
    DatabaseBackup::Log(folder, QStringLiteral("已备份到 %1").arg(QDir::toNativeSeparators(target)));
    MsgBox(owner,
           QStringLiteral("数据库已备份到 %1，其中有 %2 张发票。").arg(QDir::toNativeSeparators(target)).arg(invoices),
           mbInformation);
}

void RestoreDatabase(QWidget* owner)
{
    if (sqliteDatabase(owner).isEmpty())
        return;
    const QString folder = DatabaseBackup::BackupFolder();
    TRestoreFrm form(owner, folder);
    if (form.exec() != QDialog::Accepted || form.Chosen.isEmpty())
        return;
    const QString question =
        QStringLiteral("将用 %1 替换当前的发票数据库。恢复前会先备份当前的数据库。\n\n确定要恢复吗？")
            .arg(QDir::toNativeSeparators(form.Chosen));
    if (MsgBox(owner, question, mbYesNo) != DialogService::Yes)
        return;

    DatabaseBackup::Restored r;
    {
        WaitCursor wait;
        // A daily backup still copying the file is let finish before Restore locks and replaces
        // it.
        DatabaseBackup::DailyBackup::waitForCurrent();
        r = DatabaseBackup::Restore(form.Chosen, *CommDBConn, folder, DatabaseBackup::KeepCount(SettingsFilePath()),
                                    QDateTime::currentDateTime());
        if (r.ok())
            ReopenAfterRestore();
    }
    using R = DatabaseBackup::Restored;
    // On Done at most one of backup and keptAs is set: keptAs is set only when the current
    // database counted as damaged and was kept under a second name instead of being backed up.
    switch (r.step) {
    case R::Done: {
        QString text = QStringLiteral("数据库已恢复，其中有 %1 张发票。").arg(r.invoices);
        if (!r.backup.isEmpty())
            text += QStringLiteral("恢复前的数据库已备份为 %1。").arg(QDir::toNativeSeparators(r.backup));
        if (!r.keptAs.isEmpty())
            text +=
                QStringLiteral("恢复前的数据库未通过检查，已改名保留为 %1。").arg(QDir::toNativeSeparators(r.keptAs));
        MsgBox(owner, text, mbInformation);
        break;
    }
    case R::NotSqlite:
        MsgBox(owner, QString::fromUtf8(ServerBackupText), mbInformation);
        break;
    case R::NotInvoiceDb:
        MsgBox(owner, QStringLiteral("所选文件不是完好的发票数据库，没有恢复：") + r.error, mbError);
        break;
    case R::InUse:
        MsgBox(owner,
               QStringLiteral("其他程序正在使用发票数据库：%1。请先关闭这些程序再恢复；数据库没有改变。")
                   .arg(DatabaseBackup::DescribeUsers(r.users)),
               mbWarning);
        break;
    case R::BackupFailed:
        MsgBox(owner, QStringLiteral("无法先备份当前的数据库，没有恢复：") + r.error, mbError);
        break;
    case R::ReplaceFailed:
        MsgBox(owner, QStringLiteral("无法替换数据库文件，没有恢复：") + r.error, mbError);
        break;
    // Restore puts an earlier failing step back over this one, so this step means the file was
    // replaced and only reopening failed.
    case R::ReconnectFailed:
        MsgBox(owner, QStringLiteral("数据库已恢复，但无法重新连接：") + r.error, mbError);
        break;
    }
}

}  // namespace BackupAdmin
