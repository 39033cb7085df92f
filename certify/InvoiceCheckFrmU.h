#pragma once

#include <memory>

#include "browse/InvoiceBrowseFrame.h"
#include "certify/CertSend.h"

class CertDbSession;

// The certification window "发票认证": lists new, matched, certifying,
// certified and failed invoices; matches them with the paper invoices,
// sends them to the certification program, opens it and fetches results.
class TInvoiceCheckfrm : public TInvoiceBrowseFrame {
    Q_OBJECT
public:
    explicit TInvoiceCheckfrm(QWidget* owner);
    ~TInvoiceCheckfrm() override;

    void BitBtn1Click();  // match toggle
    void BitBtn2Click();  // send to the certification program
    void BitBtn5Click();  // open the certification program
    void BitBtn3Click();  // fetch the certification results

    // The connection to the certification database, open once made.
    CertDbSession& certDb() { return *m_certDb; }

private:
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    std::unique_ptr<CertDbSession> m_certDb;
};
