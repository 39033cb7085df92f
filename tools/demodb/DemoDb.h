#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class DbConnection;

// Builds development invoice databases: the invoice store's tables, demo
// data, and bulk invoices for benchmarks.
namespace DemoDb {

struct Line {
    QString goodsName, model, unit;
    QString count, price, sum, taxRate, tax;  // as stored (text form)
};

struct Invoice {
    QString invCode;      // 10 or 12 digits
    QString invNumber;    // 8 digits, leading zeros kept
    QString invId = "0";  // "0" special, "1" ordinary
    QString date;         // yyyymmdd
    QString custName, custTaxId, custOrderId, addressTel, bankAccount;
    bool custOrderIdNull = false;  // store NULL instead of custOrderId
    QString saleName, saleTaxId, saleAddr, saleBank;
    QString mm1, mm2, mm3, mm4;
    QString gather, checker, maker;
    double noTaxSum = 0, tax = 0;
    QString taxRate = "0.13";
    QString mainGoodsName;
    QString remark;  // line breaks stored as the 4 characters \r\n
    int status = 0;
    QDateTime reciveTime;
    QString isCancel = "0";
    QList<Line> details;
    QList<Line> items;  // item list; FItemsFlag is "是" when non-empty
    QString indexId() const { return invCode + invNumber; }
};

// The invoice store's tables (CreateInvoiceTables of common/InvoiceStore.h).
bool createSchema(DbConnection& conn, QString* error = nullptr);

// Inserts one invoice with its lines (values bound).
bool insertInvoice(DbConnection& conn, const Invoice& invoice, QString* error = nullptr);
bool insertUser(DbConnection& conn, const QString& id, const QString& name, const QString& description,
                const QString& storedPassword, QString* error = nullptr);

struct Options {
    int invoices = 300;
    QDate today = QDate::currentDate();
    // Nothing is received later than this (nor later than 18:00 of today).
    QDateTime now = QDateTime::currentDateTime();
    quint32 seed = 20261216;
};

// A realistic random invoice (seeded), received at `received`.
Invoice makeInvoice(quint32 seed, int serial, const QDateTime& received, int status);

// The demo set: user admin with the empty password and options.invoices
// invoices over this and the previous month across all six statuses.
bool fillDemo(DbConnection& conn, const Options& options, QString* error = nullptr);

// count invoices of status `status` received between from and to, for
// benchmarks; inserted in one transaction.
bool generateInvoices(DbConnection& conn, int count, int status, const QDateTime& from, const QDateTime& to,
                      quint32 seed, QString* error = nullptr);

// Writes a demo SysConfig.ini (GBK) and DataConnect.udl into folder.
bool writeDemoConfig(const QString& folder, const QString& initString, QString* error = nullptr);

// The stand-in certification program and its database in a demo folder,
// as the demo settings name them.
QString demoCertProgram(const QString& folder);
QString demoCertDatabase(const QString& folder);

// The parts of writeDemoConfig: the settings file alone (GBK profile file).
bool writeDemoSysConfig(const QString& path, QString* error = nullptr);

// The own company of the demo set (the buyer on every demo invoice) and
// the demo mailbox password written to SysConfig.ini.
QString demoBuyerName();
QString demoBuyerTaxId();
QString demoMailPassword();

// Number of rows in InvoiceMaster; -1 with *error when it cannot be read
// (for example when the table does not exist).
int invoiceCount(DbConnection& conn, QString* error = nullptr);

}  // namespace DemoDb
