#pragma once

// The plain logic of the invoice search "发票查询": from the text the clerk
// typed to one statement over every status and every date, its rows and the
// line that tells what was found. No widgets and no threads here, so all of
// it runs and is tested without a window.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include "browse/InvoiceListLogic.h"
#include "common/InvoiceColumns.h"

class DbQuery;

// The most rows a search shows: the newest receipts first.
constexpr int SearchRowCap = 1000;

// The words of a search text: the text cut to FilterMaxLength (what the
// field takes), without its control characters, full-width digits, "，"
// and "．" read as their half-width forms, split at white space
// (full-width blanks included).
QStringList SearchWords(const QString& text);

// The amount a word reads as, in cents: an optional "-", an optional "¥"
// or "￥", digits with or without "," grouping them by thousands, and up to
// two decimals (further decimals only zeros). False for any other word.
bool ParseSearchAmount(QStringView word, qint64* cents);

// The search as one statement, every word bound as a value: each word
// matches part of the invoice code, the invoice number, the seller's tax
// id, the seller's name or the order number, with '%', '_', '\' and quotes
// as plain characters; a word that reads as an amount also matches an
// invoice whose 金额, 税额 or 价税合计 equals it. Every word must match.
// Rows of every status and date, newest receipt first, one more than
// SearchRowCap asked for (with a "limit" clause where withLimit: every
// engine but ODBC), so that a fuller result can be told. An empty sql when
// the text has no words.
InvoiceQueryStatement BuildInvoiceSearch(const QString& text, bool withLimit = true);

// One word of a search as its conditions need it: the like-pattern of the
// word ("%" + the word with '!', '%' and '_' escaped by '!' + "%") and, when
// the word reads as an amount, its cents.
struct SearchTerm {
    QString word;
    QString pattern;
    bool amount = false;
    qint64 cents = 0;
};
QList<SearchTerm> SearchTerms(const QString& text);

// The scan's condition of word number w on the InvoiceMaster columns
// named with prefix ("" or "m."), its values added to params.
QString SearchTermCondition(const SearchTerm& term, int w, const QString& prefix, SqlParams* params);

// The fields a search reads, each once, with prefix.
QString SearchFieldList(const QString& prefix);

struct InvoiceSearchResult {
    QVector<ListRow> rows;  // at most SearchRowCap, in the columns up to colReceived
    bool more = false;      // more invoices matched than the rows hold
    QString note;           // once: why the search scans rather than uses its index
};

// Runs a statement of BuildInvoiceSearch on query, whose connection may be
// any, and reads its rows. Throws DbError when the statement fails.
InvoiceSearchResult RunInvoiceSearch(DbQuery& query, const InvoiceQueryStatement& statement);

// A part of a cell that a search's word matched: from start, length
// UTF-16 units.
struct SearchMark {
    int start = 0;
    int length = 0;
    bool operator==(const SearchMark& o) const { return start == o.start && length == o.length; }
};
// The parts of the cell of a result's column that the words matched: in
// the five text columns each place a word stands (case aside), in 金额
// and 税额 the whole cell when a word is its amount. Sorted, overlapping
// parts joined.
QVector<SearchMark> SearchMarks(int column, const QString& cell, const QStringList& words);

// The line under the search field.
extern const char* const SearchEmptyText;    // an empty field
extern const char* const SearchRunningText;  // while a search runs
extern const char* const SearchFailedText;   // after the box of a failed search
QString SearchResultText(const InvoiceSearchResult& result);
