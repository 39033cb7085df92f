#pragma once

// The QR code printed on a VAT invoice:
// 01,<type>,<code>,<number>,<amount>,<yyyymmdd>,<check code>,<4 hex>[,]
// Type 01 special, 04 ordinary, 10 electronic ordinary; 31 and 32 the
// fully digital special and ordinary invoices, with code and check code
// empty and a 20-digit number.

#include <QString>

#include <optional>

struct InvoiceQr {
    QString type;
    QString code;
    QString number;
    QString amount;  // as stored ("113.00")
    QString date;    // yyyymmdd
    QString checkCode;
    bool special() const { return type == u"01" || type == u"08" || type == u"31"; }
    bool fullyDigital() const { return type == u"31" || type == u"32"; }
};

// nullopt when the text is not such a payload.
std::optional<InvoiceQr> ParseInvoiceQr(const QString& payload);
