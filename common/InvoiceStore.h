#pragma once

#include <QString>
#include <QStringList>

class DbConnection;

// The invoice store's four tables as this system creates them where the
// companion receiving program has not: a fresh user folder, development
// and test databases. Text compares without regard to case, as the
// companion program's database does. SQLite or PostgreSQL, by the
// connection's driver.

// The columns of InvoiceMaster, in their order.
const QStringList& InvoiceMasterColumns();
// The columns of InvoiceDetail and of InvoiceList (the same).
const QStringList& InvoiceLineColumns();
// "INSERT INTO <table> (<columns>) VALUES (:<column>, ...)" with every
// column of InvoiceMaster, InvoiceDetail or InvoiceList, bound by name.
QString InvoiceInsertStatement(const QString& table);

// Creates InvoiceMaster, InvoiceDetail, InvoiceList and UserInfo with their
// indexes where they are missing. False with *error on failure.
bool CreateInvoiceTables(DbConnection& conn, QString* error = nullptr);

// The tables, and the user admin with the empty password when UserInfo has
// no admin: a store the first login can use. False with *error on failure.
bool CreateEmptyInvoiceStore(DbConnection& conn, QString* error = nullptr);

// The four tables of the invoice store, as CreateInvoiceTables names them.
const QStringList& InvoiceStoreTables();

// What a database holds of the invoice store.
enum class InvoiceStoreState {
    Complete,  // the four tables
    Empty,     // no tables at all: it may become one
    Foreign,   // tables, but not the four: another program's database
};
// Reads it on the open connection; *missing gets the tables of the four
// that are not there. Foreign, with *error, when the tables cannot be read.
InvoiceStoreState ReadInvoiceStoreState(DbConnection& conn, QStringList* missing = nullptr, QString* error = nullptr);

// Makes the empty store (CreateEmptyInvoiceStore) in one transaction: a
// failure leaves the database as it was. False with *error on failure.
bool SetUpEmptyInvoiceStore(DbConnection& conn, QString* error = nullptr);
