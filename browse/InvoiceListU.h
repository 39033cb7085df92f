#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

// "发票清单": the item list attached to an invoice, numbered from 1.
// Opened from the detail window, which sets the public fields.
class TInvoiceListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TInvoiceListFrm(QWidget* owner);

    QString IndexId;
    QString InvCodeText;
    QString InvNumberText;

    void FormShow();
    bool LoadItemList(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* fapdm_lb = nullptr;
    QLabel* faphm_lb = nullptr;
    QTableWidget* lvProduct = nullptr;
};
