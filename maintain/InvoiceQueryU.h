#pragma once

#include "browse/InvoiceBrowseFrame.h"
#include "browse/StatusOps.h"

class QProgressBar;
class QWidget;

// The maintenance window "发票维护": lists invoices of every status, holds
// and releases matched ones, sets certification results by hand, deletes
// invoices and exports them.
class TInvoiceQueryfrm : public TInvoiceBrowseFrame {
    Q_OBJECT
public:
    explicit TInvoiceQueryfrm(QWidget* owner);

    void BitBtn1Click();      // hold toggle
    void BitBtn2Click();      // mark certified
    void BitBtn3Click();      // mark failed
    void DataDel_btnClick();  // delete
    void btndataOutClick();   // Excel export
    void btnStatsClick();     // opens "发票统计"
    void btnSearchClick();    // opens "发票查询"
    void ExportCheckedToExcel();
    void RadioButton1Click();  // enables the status buttons by the chosen status

private:
    // Guard, the operation's walk over the checked rows, query again.
    void RunStatusOperation(StatusOperation op);

    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* DataDel_btn = nullptr;
    QPushButton* btndataOut = nullptr;
    QPushButton* btnStats = nullptr;
    QPushButton* btnSearch = nullptr;
    QWidget* jind_pnl = nullptr;
    QProgressBar* Gauge1 = nullptr;
};
