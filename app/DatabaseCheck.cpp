#include "app/DatabaseCheck.h"

#include <QDir>
#include <QFileInfo>

#include "app/DatabaseBackup.h"
#include "common/Commonu.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WaitCursor.h"

StartCheck CheckDatabaseAtStart(QWidget* owner, const QDateTime& now)
{
    if (!CommDBConn)
        return StartCheck::NotChecked;
    const QString database = DatabaseBackup::SqliteFileOf(*CommDBConn);
    if (database.isEmpty())
        return StartCheck::NotSqlite;
    SqliteBackup::Result check;
    {
        WaitCursor wait;
        check = SqliteBackup::Check(database, false, DatabaseBackup::StartCheckLimitMs);
    }
    if (check.ok())
        return StartCheck::Passed;
    const QString folder = DatabaseBackup::BackupFolder();
    if (check.failure != SqliteBackup::Failure::Damaged && check.failure != SqliteBackup::Failure::NotDatabase) {
        DatabaseBackup::Log(folder, QStringLiteral("启动时未能检查数据库：") + check.error);
        return StartCheck::NotChecked;
    }
    DatabaseBackup::Log(folder, QStringLiteral("启动时发现数据库已损坏：") + check.error);

    const QString shown = QDir::toNativeSeparators(database);
    QString backup;
    {
        WaitCursor wait;
        backup = DatabaseBackup::NewestGoodBackup(folder);
    }
    if (backup.isEmpty()) {
        MsgBox(owner,
               QStringLiteral("发票数据库 %1 已损坏（%2），备份文件夹 %3 中没有可用的备份。请与系统管理员联系。")
                   .arg(shown, check.error, QDir::toNativeSeparators(folder)),
               mbError);
        return StartCheck::Damaged;
    }
    const QString question = QStringLiteral("发票数据库 %1 已损坏（%2）。\n\n"
                                            "是否用最新的完好备份 %3 恢复？损坏的文件将改名保留在原处，不会删除。")
                                 .arg(shown, check.error, QFileInfo(backup).fileName());
    if (MsgBox(owner, question, mbYesNo) != DialogService::Yes)
        return StartCheck::Damaged;

    DatabaseBackup::Restored restored;
    {
        WaitCursor wait;
        restored = DatabaseBackup::Restore(
            backup, *CommDBConn, folder,
            DatabaseBackup::KeepCount(QDir(ProgramFolder()).filePath(QStringLiteral("SysConfig.ini"))), now,
            DatabaseBackup::KeepReplaced::Rename);
    }
    if (!restored.ok()) {
        const QString why =
            restored.step == DatabaseBackup::Restored::InUse
                ? QStringLiteral("其他程序正在使用数据库：") + DatabaseBackup::DescribeUsers(restored.users)
                : restored.error;
        MsgBox(owner, QStringLiteral("没有恢复数据库：") + why, mbError);
        return StartCheck::Damaged;
    }
    MsgBox(owner,
           QStringLiteral("已从备份 %1 恢复数据库，其中有 %2 张发票。损坏的文件保留为 %3。")
               .arg(QFileInfo(backup).fileName())
               .arg(restored.invoices)
               .arg(QDir::toNativeSeparators(restored.keptAs)),
           mbInformation);
    return StartCheck::Restored;
}
