#pragma once

#include <QDateTime>

class QWidget;

// What the start-up's check of the invoice database came to.
enum class StartCheck {
    NotSqlite,   // PostgreSQL or ODBC: the server keeps its own files
    Passed,      // PRAGMA quick_check found nothing
    NotChecked,  // the check could not run, or ran out of its time
    Damaged,     // damaged, and left as it is (no backup, or the user said no)
    Restored,    // damaged, and restored from the newest good backup
};

// Runs PRAGMA quick_check on the SQLite database CommDBConn has open. When
// it fails, says so in a box and offers to restore the newest backup that
// passes its check; the damaged file is kept beside it under another name.
// Never restores without the user's yes.
StartCheck CheckDatabaseAtStart(QWidget* owner, const QDateTime& now = QDateTime::currentDateTime());
