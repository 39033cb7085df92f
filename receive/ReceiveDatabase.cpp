#include "receive/ReceiveDatabase.h"

#include "app/DataModule.h"
#include "common/InvoiceStore.h"
#include "platform/sql/DbConnection.h"

bool OpenReceiveDatabase(DbConnection& conn, QString* why)
{
    if (!OpenInvoiceDatabase(conn, TDataModule1::DataLinkConnectionString(), why))
        return false;
    QStringList missing;
    QString error;
    if (ReadInvoiceStoreState(conn, &missing, &error) != InvoiceStoreState::Complete) {
        if (why)
            *why = error.isEmpty()
                       ? QStringLiteral("数据库中没有发票数据表：%1").arg(missing.join(QStringLiteral("、")))
                       : error;
        conn.close();
        return false;
    }
    return true;
}
