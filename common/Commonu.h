#pragma once

// The state all windows share and the small routines every window uses:
// messages, SQL on the invoice database, status texts, the password digit
// encoding, dates, ini values, the e-mail test, the certification program
// table and the column sort of the invoice lists.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class QWidget;
class DbConnection;
class DbQuery;

// ---- settings records -------------------------------------------------------

// The own company's profile, the mailbox the companion program polls and
// the certification program's paths, read from SysConfig.ini at start-up.
struct TBuyerInfo {
    QString GouFsh;        // buyer's tax id
    QString GouFMc;        // buyer's name
    QString GouFEmail;
    QString GouFPOP3;
    QString GouFPop3Port;
    QString GouFSMTP;
    QString GouFSMTPPort;
    QString GouFMailUser;
    QString GouFMailPsd;   // plain text in memory, digit triples in the file
    QString RenZhen;       // certification program vendor (a SoftName)
    QString RenZhenSoft;   // certification program executable
    QString RenZhenDb;     // certification program database
    QString SoftType;      // looked up from SoftInfoList by RenZhen, never stored
};

// One row of the certification program table.
struct softinfo {
    QString SoftName;
    QString SoftExe;
    QString SoftType;
    QString SoftDb;
};

// ---- globals ----------------------------------------------------------------

extern QString AppPath;        // program folder, always ending in a path delimiter
extern QString CurUserId;
extern QString CurUserName;
extern QString CurUserPsd;     // plain password of the user last looked up (see login)
extern TBuyerInfo BuyerInfo;
extern QVector<softinfo> SoftInfoList;
extern DbQuery* qrySelect;     // shared query for reading statements
extern DbQuery* qryExec;       // shared query for changing statements
// The data module's connection to the invoice database (set by TDataModule1).
extern DbConnection* CommDBConn;

// The folder of the running executable, or the folder set by
// SetProgramFolder (tests and tools point the system at another folder).
QString ProgramFolder();
void SetProgramFolder(const QString& folder);  // "" restores the executable's folder

// ---- messages ---------------------------------------------------------------

// kind 0 information "提示", 1 warning "警告", 2 error "错误", 3 yes/no
// "提示" (returns 6 or 7), 4 yes/no/cancel "提示" (6, 7 or 2); any other kind
// shows nothing. Returns 0 for kinds other than 3 and 4.
int MsgBox(QWidget* owner, const QString& text, int kind);

// Runs one event handler: an AppError (or std::exception) that escapes it
// ends the handler and is shown by the application's default error
// display. Returns false when the handler ended that way.
bool RunHandler(QWidget* owner, const std::function<void()>& handler);

// ---- SQL on the invoice database ---------------------------------------------

using SqlParams = QList<QPair<QString, QVariant>>;  // ":name" -> value

// Loads sql with params into query and opens it. With reconnect, closes
// CommDBConn first so the statement reads the database afresh. On failure
// shows "执行SQL语句:" + sql + " 出现异常" + error (kind 2) and then throws
// DbError (the closed data set), which ends the calling handler.
bool OpenSQL(const QString& sql, DbQuery* query, bool reconnect, const SqlParams& params = {});

// Executes a changing statement; true when it affected at least one row
// (or the driver reports no count). A failure shows the same box as
// OpenSQL and returns false without raising.
bool RunSQL(const QString& sql, DbQuery* query, const SqlParams& params = {});

// The text of the box that reports a failed statement.
QString SqlFailureText(const QString& sql, const QString& error);
// Executes a changing statement and shows nothing: false with the error's
// message in *error when it fails; *affected (may be null) gets the count.
// For callers that must tell a failure from "no row changed", or show the
// box only after undoing their work.
bool TryRunSQL(const QString& sql, DbQuery* query, const SqlParams& params, int* affected, QString* error);

// Creates qrySelect/qryExec when missing and attaches them to CommDBConn
// when it is open. Always true.
bool InitSharedQueries();
// Frees the shared queries (tests and program end).
void FreeSharedQueries();

// ---- status, passwords, dates ---------------------------------------------------

QString StatusToText(const QString& code);

// Three decimal digits per GBK byte of text: b div 32, (b mod 32) div 8, b mod 8.
QString EncodePsd(const QString& text);
// Inverse of EncodePsd; never fails (wrong length gives "", non-digits count as 0).
QString DecodePsd(const QString& digits);

// "yyyy-mm-dd" optionally followed by " hh:nn:ss"; throws ConversionError.
QDateTime StrToDateTimeStd(const QString& text);
QDateTime MonthFirstDay(const QDateTime& date);
QDateTime MonthLastDay(const QDateTime& date);

// ---- e-mail, program table, ini files, paths ------------------------------------

bool CheckEmail(const QString& text);
QString GetSoftInfo(const QString& name, int slot);

QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue);
// createFile false and no file: writes nothing, returns false. A failed
// write throws AppError.
bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                   const QString& value, bool createFile);
bool SaveIniValue(const QString& file, const QString& section, const QString& key,
                  const QString& value);

// Appends the platform's path separator unless the last character is one.
QString AddPathDelim(const QString& path);

// ---- list sorting -------------------------------------------------------------

// What the sort sees of a list view: the column captions and, per row, one
// text per column (column 0 is the row's caption, column j its sub-item
// j - 1), its image index and its check box.
struct ListRow {
    QStringList cells;
    int imageIndex = -1;
    bool checked = false;
};

struct ListViewData {
    QStringList captions;
    QVector<ListRow> rows;
};

// Sorts the rows by column: numeric for columns 1, 8 and 9 or when every
// text of the column is a whole number, else by GBK bytes; descending when
// the column's caption carries "↑"; arrows moved to the clicked column;
// every row ticked. Throws ConversionError (arrows already removed, rows
// untouched) for a text that is not a number in a numeric column.
void SortListViewByColumn(ListViewData& view, int column);
