#pragma once

// What an e-invoice file says, as its readers find it: the fields of the
// invoice in the forms the invoice database stores (dates yyyymmdd,
// amounts as plain decimal text with a point and no separators). The
// readers know files, not tables: turning this into rows is the receiving
// program's business.

#include <QByteArray>
#include <QString>
#include <QVector>

// One goods line (or one line of an item list).
struct EInvoiceLine {
    QString goodsName;
    QString model;  // 规格型号
    QString unit;
    QString count;
    QString price;
    QString sum;      // amount before tax
    QString taxRate;  // as printed on the invoice ("13%", "免税", "不征税"), "" when none
    QString tax;      // "" or "*" kept as printed when the tax is exempt
};

enum class EInvoiceFormat { Xml, Ofd, Pdf };

struct EInvoice {
    EInvoiceFormat format = EInvoiceFormat::Xml;
    bool special = false;       // 专用发票 (FInvID "0"); otherwise ordinary ("1")
    bool fullyDigital = false;  // 数电: no code, a 20-digit number, no cipher area
    QString code;               // "" for a fully digital invoice
    QString number;
    QString date;  // yyyymmdd
    QString checkCode;
    QString buyerName;
    QString buyerTaxId;
    QString buyerAddressTel;
    QString buyerBank;
    QString sellerName;
    QString sellerTaxId;
    QString sellerAddressTel;
    QString sellerBank;
    QString amount;                  // total before tax
    QString tax;                     // total tax
    QString total;                   // total with tax
    QString taxRate;                 // the invoice's rate when all lines share one, else ""
    QString cipher[4];               // the cipher area's lines, empty when there is none
    QString remark;                  // line breaks as '\n'
    QString payee;                   // 收款人
    QString checker;                 // 复核
    QString drawer;                  // 开票人
    QVector<EInvoiceLine> lines;     // the goods lines printed on the invoice
    QVector<EInvoiceLine> itemList;  // the item list (清单) when the invoice has one
};

// The outcome of reading one file.
struct EInvoiceReading {
    bool ok = false;
    EInvoice invoice;
    QString reason;  // in Chinese, when !ok: why the file was refused
};
