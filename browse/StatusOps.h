#pragma once

// Status changes by hand and the deletion of invoices, on the checked rows
// of an invoice list. No widgets: the windows run the guard, call these and
// query the list again.

#include <QString>
#include <QVector>

#include "common/Commonu.h"
#include "common/StatusHistory.h"

class QWidget;

enum class StatusOperation { MatchToggle, HoldToggle, MarkCertified, MarkFailed };

// One line of an operation's rule: a row showing fromText (stored code
// fromCode) becomes toText (code toCode).
struct StatusRule {
    QString fromText;
    int fromCode;
    QString toText;
    int toCode;
};

const QVector<StatusRule>& StatusRules(StatusOperation operation);
// The rule line for a row's status text, or nullptr when none applies.
const StatusRule* FindStatusRule(StatusOperation operation, const QString& statusText);
// What the history calls a rule line's change.
HistoryAction StatusHistoryAction(StatusOperation operation, const StatusRule& rule);

// Walks the checked rows: where the row's "发票状态" text has a rule line,
// rewrites the cell and stores the new code for the row's "索引号" key. The
// update applies only while the stored code is still the one the row shows,
// so a change made meanwhile elsewhere (a send, another seat) is not undone;
// how many rows were left for that reason is said in one information box
// at the end, and the refreshing query then shows the real status. Rows are
// written in transactions of a few hundred; a failing update is undone
// alone and shown once its transaction has ended, and the walk goes on.
// A failure that every further row would meet as well (a full disk, a lost
// connection, a lock held elsewhere) stops the walk instead: rows already
// written stay, and one error box says how many rows were left as they
// were.
// Each row updated gets its history row, for the acting user userId, in
// the same transaction, written from what the update did; a row left alone
// gets none. A failing history statement is judged as the update's own
// failure would be. Whether the database keeps a history is found out
// first: a failure there (a lock held elsewhere, a full disk) stops the
// walk with one box before any row.
// Returns the number of rows updated in the database.
int ApplyStatusOperation(StatusOperation operation, ListViewData& list, const QString& userId);

extern const char* const StatusChangedMeanwhileText;  // "有 %1 张发票的状态已被其他操作改变，未作修改。"
extern const char* const WalkStoppedText;             // "操作已停止，其余 %1 张发票未作修改。"
extern const char* const DeleteNoRowsText;            // "请先查询选择发票数据，再删除发票!"
extern const char* const DeleteNoCheckedText;         // "请先选中发票数据，再删除发票!"
extern const char* const DeleteQuestionText;          // "您确定要删除所选取的发票吗？"

// Deletes every checked row's invoice (item list, goods lines, master row)
// with its history row for the acting user userId, each invoice all or
// nothing, its master row taken before its history row is written (an
// invoice another seat deleted meanwhile gets no second row), many invoices to a
// transaction: a batch with one statement per table, or, when the batch
// fails, invoice by invoice with a savepoint each. A statement that
// removes no row is fine. A statement that fails rolls that invoice back
// alone; a commit that is refused is tried again invoice by invoice, so
// only the invoice that cannot commit stays. Each failure is reported with
// the "执行SQL语句:" box once its transaction has ended, and the walk goes
// on; a transaction that cannot begin, or a failure every further invoice
// would meet too (a full disk, a lost connection), ends the walk with its
// box.
// Returns the number of invoices deleted (found and removed).
int DeleteCheckedInvoices(const ListViewData& list, const QString& userId);
