#pragma once

#include <QString>

#include <algorithm>

#include "browse/InvoiceListLogic.h"

class DbConnection;

// The invoice search's own index, one per connection (the searcher's),
// holding what it learnt of that database for as long as the connection
// lives.
//
// SQLite: a compact table of our own, InvoiceSearchText, one row per
// invoice with the texts that never change after the invoice is received
// (code, number, the seller's tax id and name joined by a separator no
// word can hold), the amounts in cents, the order number and the time of
// receipt, stored newest first; and InvoiceSearchTrigram, an FTS5 table
// with the trigram tokenizer over those texts and the order number. Before each search, when
// another connection has written since (PRAGMA data_version), the index
// takes the new rows of InvoiceMaster in and the deleted ones out, by the
// master's rowid and key, without a trigger on the companion's tables.
// A word of three characters or more finds its candidates in the trigram
// table when they are few; otherwise, and for shorter words, the compact
// table is read newest first until the rows to show are found. Every
// candidate is checked with the scan's own conditions, so the answers equal
// the scan's. The order number is the one text the system changes: the
// detail window's save writes it here too (NoteOrderIdChanged).
//
// PostgreSQL: trigram (pg_trgm) indexes on InvoiceMaster and equality
// indexes on its amounts, where the database allows creating them; the
// statement adds a condition those indexes answer to the scan's own.
//
// Where the index cannot be made or kept (a database that cannot be
// written, no pg_trgm, another engine), the search scans InvoiceMaster as
// before and the first result carries a note that says so once.
class InvoiceSearchIndex {
public:
    explicit InvoiceSearchIndex(DbConnection& conn);

    enum class Kind { Unknown, SqliteTrigram, PgTrigram, Scan };

    // Makes the index where it is missing and brings it up to date; on an
    // engine or database without one, chooses the scan. Throws nothing: a
    // failure that may pass (a locked database, InvoiceMaster unreadable)
    // leaves this search to the scan, which reports what fails.
    void prepare();
    Kind kind() const { return m_kind; }
    // Once, after prepare found that the index cannot be had: why the
    // search scans. Empty otherwise and after it was taken.
    QString takeNote();

    // The search for text: through the index when prepared, else the scan
    // (BuildInvoiceSearch). Runs the probe of the trigram table itself.
    InvoiceQueryStatement statement(const QString& text, bool withLimit);

    // The connection was closed: what was learnt of the data's version
    // no longer holds.
    void forgetSync() { m_synced = false; }

    // What the last prepare did: rows taken in and out.
    int lastAdded() const { return m_added; }
    int lastRemoved() const { return m_removed; }

    // The most candidates the trigram table gives before the compact
    // table is read newest first instead (tests lower it to try both ways).
    static constexpr int DefaultCandidateCap = 4000;
    // New rows taken in one transaction, so that the first build of a
    // large table never keeps other programs from writing for long.
    static constexpr int DefaultBatch = 20000;
    void setBatch(int rows) { m_batch = std::max(1, rows); }
    void setCandidateCap(int cap) { m_candidateCap = cap; }

    // SQLite: the tables of the index, dropped (a test's way to start anew).
    static bool DropTables(DbConnection& conn, QString* error);

private:
    bool ensureSqliteTables(QString* error);
    bool syncSqlite(QString* error);
    void preparePostgres();
    InvoiceQueryStatement sqliteStatement(const QString& text, bool withLimit);
    InvoiceQueryStatement postgresStatement(const QString& text, bool withLimit) const;

    DbConnection& m_conn;
    Kind m_kind = Kind::Unknown;
    bool m_tablesMade = false;
    bool m_synced = false;  // up to date as of m_dataVersion
    qint64 m_dataVersion = -1;
    QString m_note;
    bool m_noteGiven = false;
    int m_added = 0;
    int m_removed = 0;
    int m_candidateCap = DefaultCandidateCap;
    int m_batch = DefaultBatch;
};

// After the order number of key was saved: the index's copy follows, on
// the connection of query. Silent: an index not made yet has nothing to change.
class DbQuery;
void NoteOrderIdChanged(DbQuery* query, const QString& key, const QString& orderId);

// The note of a search that scans because the database allows no index.
extern const char* const SearchScanNoteText;
