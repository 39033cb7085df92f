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

// Creates InvoiceMaster, InvoiceDetail, InvoiceList and UserInfo with their
// indexes where they are missing. False with *error on failure.
bool CreateInvoiceTables(DbConnection& conn, QString* error = nullptr);

// The tables, and the user admin with the empty password when UserInfo has
// no admin: a store the first login can use. False with *error on failure.
bool CreateEmptyInvoiceStore(DbConnection& conn, QString* error = nullptr);
