#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QPushButton;

namespace Ui {
class TInvoiceDetailfrm;
}

// "发票详细信息": one invoice laid out like the printed VAT invoice, with
// its goods lines; the customer order number is the one field the user
// can change. Opened from the invoice lists by a double-click.
class TInvoiceDetailfrm : public QDialog {
    Q_OBJECT
public:
    explicit TInvoiceDetailfrm(QWidget* owner);
    ~TInvoiceDetailfrm() override;

    // Set by the opener before showing.
    QString IndexId;
    QString ItemsFlag;  // the list's "清单" text, "是" or "否"
    // Read by the opener after closing.
    bool OrderIdChanged = false;
    QString NewCustOrderId;

    void FormShow();
    bool LoadInvoice(const QString& key);
    bool LoadGoodsLines(const QString& key);
    void BitBtn1Click();      // saves the order number
    void btnInvListClick();   // opens the item list
    void btnHistoryClick();   // opens the status history ("状态记录")
    void btnPrintClick();     // "打印…": the invoice as laid out here, previewed
    void btnOriginalClick();  // "原件": the e-invoice file as it was received

    // Makes a double-click in the invoice lists open this window.
    static void RegisterWithInvoiceLists();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The edits sit beside captions that repeat (the buyer's and the seller's
    // "名       称："), so each gets a name of its own for screen readers.
    void NameFieldsForScreenReaders();
    std::unique_ptr<Ui::TInvoiceDetailfrm> ui;
    QPushButton* btnHistory = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnOriginal = nullptr;
};
