#pragma once

#include <QDialog>
#include <QVector>

#include "common/Commonu.h"

class InvoiceListModel;
class QTableView;

// The invoices behind one cell of "发票统计", in the invoice list's own
// columns and the seller's name beside its tax id; a double-click opens the
// detail window of the invoice.
class TStatsInvoicesFrm : public QDialog {
    Q_OBJECT
public:
    TStatsInvoicesFrm(QWidget* owner, const QString& caption, QVector<ListRow>&& rows);

    InvoiceListModel* listModel() const { return m_model; }
    // Opens the detail window for a row of the list.
    void OpenDetail(int row);

private:
    QTableView* lvInvoices = nullptr;
    InvoiceListModel* m_model = nullptr;
};
