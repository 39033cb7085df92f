#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/sql/SqliteBackup.h"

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
// Never restores without the user's yes. Waits for the check, as
// StartCheckBeside's finish() right after its begin().
StartCheck CheckDatabaseAtStart(QWidget* owner, const QDateTime& now = QDateTime::currentDateTime());

// Before the data module opens the database: when the SQLite file the
// program folder's data link names is there but cannot be opened as a
// database at all (its header overwritten, the file cut short), says so
// and offers the restore from the newest good backup, as the check above
// does; the file is kept beside under another name. NotSqlite when there
// is no such file to look at (a server, a first start), Passed when it
// opens, Damaged when it is left as it is, Restored.
StartCheck OfferRestoreOfUnopenableDatabase(QWidget* owner, const QDateTime& now = QDateTime::currentDateTime());

// The same check run beside the start-up, so that it costs no time before
// the login window: the login begins it once its window is painted, and
// quick_check runs on a thread of its own while the user types. finish()
// waits for the verdict and acts on it as CheckDatabaseAtStart does (the
// same boxes, the same restore); the login calls it before it first reads
// the database. At 200,000 invoices the check takes seconds, which used to
// pass before the login window appeared.
class StartCheckBeside {
public:
    StartCheckBeside() = default;
    ~StartCheckBeside();  // a check still running is stopped and waited for
    StartCheckBeside(const StartCheckBeside&) = delete;
    StartCheckBeside& operator=(const StartCheckBeside&) = delete;

    // Starts the check of CommDBConn's SQLite file; nothing to check on a
    // server. Once only.
    void begin();
    // The verdict, acted on the first time (owner for its boxes); later
    // calls return it again. Begins the check when nothing did.
    StartCheck finish(QWidget* owner, const QDateTime& now = QDateTime::currentDateTime());
    bool begun() const { return m_begun; }
    bool finished() const { return m_finished; }
    // Runs once the first finish() has acted: the day's backup starts
    // then, and so never copies a file about to be restored.
    void whenFinished(std::function<void()> then) { m_then = std::move(then); }

    // The check main() runs, which the login finishes; none in a test that
    // builds the windows alone.
    static StartCheckBeside* current();
    static void setCurrent(StartCheckBeside* check);

private:
    QString m_database;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    SqliteBackup::Result m_result;
    bool m_begun = false;
    bool m_finished = false;
    StartCheck m_verdict = StartCheck::NotChecked;
    std::function<void()> m_then;
};
