#pragma once

// What the settings window's "备份数据库…" and "恢复数据库…" do, with their
// questions and answers; the work itself is DatabaseBackup's. Both are
// administrative: the window lets only administrators reach them.

class QWidget;

namespace BackupAdmin {

// The server's own backup is the way for a database that is no SQLite file.
extern const char* const ServerBackupText;

// "备份数据库…": copies the invoice database into a file the user chooses.
void BackupDatabase(QWidget* owner);
// "恢复数据库…": the restore window, the question, the restore and what it
// came to; on success the program works on the restored database.
void RestoreDatabase(QWidget* owner);

}  // namespace BackupAdmin
