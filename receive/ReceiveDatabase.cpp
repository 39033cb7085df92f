/*
 * Opens the program folder's database and returns it only when the invoice store reports all its
 * tables present.
 */
#include "receive/ReceiveDatabase.h"

#include "common/InvoiceDatabase.h"
#include "common/InvoiceStore.h"
#include "common/Paths.h"

std::unique_ptr<InvoiceDatabase> OpenReceiveDatabase(QString* why)
{
    std::unique_ptr<InvoiceDatabase> db = InvoiceDatabase::openProgramFolder(ProgramFolder(), why);
    if (!db)
        return nullptr;
    QStringList missing;
    QString error;
    if (ReadInvoiceStoreState(db->connection(), &missing, &error) != InvoiceStoreState::Complete) {
        // Without an error text, the reason lists the missing tables joined by 、.
        if (why)
            *why = error.isEmpty()
                       ? QStringLiteral("数据库中没有发票数据表：%1").arg(missing.join(QStringLiteral("、")))
                       : error;
        return nullptr;
    }
    return db;
}
