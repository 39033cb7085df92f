/*
 * Fills an EInvoice from two XML layouts of e-invoice data: the fully digital one, with
 * EInvoiceData under an EInvoice root, and the old-style one, with InvoiceNo under the root. Both
 * fillers check the root and return false before writing, so callers can try one after the other
 * on the same invoice. ReadLine reads the goods lines of either layout through a table of element
 * names. ReadEInvoiceXml parses the bytes and tries the fully digital layout first. It refuses
 * with the parser's error or with a reason that names the root.
 */
#include "platform/einvoice/EInvoiceXml.h"

#include "platform/einvoice/EInvoiceFields.h"
#include "platform/einvoice/XmlTree.h"

#include <QRegularExpression>
#include <array>

namespace {

QString Joined(const QString& a, const QString& b)
{
    // "Addr" and "Tel" give "Addr Tel". When either is empty, the other stands alone with no stray
    // blank.
    if (a.isEmpty() || b.isEmpty())
        return a + b;
    return a + u' ' + b;
}

// Old-style cipher areas come as one text, in lines or as one run.
void SplitCipher(const QString& text, QString (&cipher)[4])
{
    // Runs of CR and LF split the text, and lines that are blank after trimming are dropped.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    lines.removeAll(QString());
    // A single run whose length divides by 4 is cut into four equal parts; for example, 112
    // characters become four parts of 28. A run of any other length stays whole in cipher[0].
    if (lines.size() == 1 && lines[0].size() % 4 == 0) {
        const QString all = lines[0];
        const qsizetype part = all.size() / 4;
        lines = {all.mid(0, part), all.mid(part, part), all.mid(2 * part, part), all.mid(3 * part)};
    }
    // Fewer than four lines leave the later parts as they were, and lines beyond the fourth are
    // ignored.
    for (int i = 0; i < 4 && i < lines.size(); ++i)
        cipher[i] = lines[i];
}

// The element names of a goods line's fields in each kind of data file, in
// the order ReadLine fills them: name, model, unit, count, price, amount,
// tax rate, tax.
using LineElements = std::array<const char16_t*, 8>;
// clang-format off
constexpr LineElements kFullyDigitalLine = {u"ItemName", u"SpecMod", u"MeaUnits", u"Quantity", u"UnPrice", u"Amount",
                                            u"TaxRate", u"ComTaxAm"};
constexpr LineElements kOldStyleLine = {u"Item", u"Specification", u"MeasurementDimension", u"Quantity", u"Price",
                                        u"Amount", u"TaxScheme", u"TaxAmount"};
// clang-format on

EInvoiceLine ReadLine(const XmlTree& t, int node, const LineElements& names)
{
    EInvoiceLine line;
    // The fields are listed in the same order as LineElements, so names[i] fills fields[i].
    QString* const fields[] = {&line.goodsName, &line.model, &line.unit,    &line.count,
                               &line.price,     &line.sum,   &line.taxRate, &line.tax};
    for (std::size_t i = 0; i < names.size(); ++i)
        *fields[i] = t.text(node, names[i]);
    return line;
}

}  // namespace

bool FillFullyDigitalInvoice(const XmlTree& t, EInvoice* inv)
{
    const int root = t.root();
    // The root name check ignores case, so an old-style "eInvoice" root passes here too; the
    // EInvoiceData child is what tells the layouts apart.
    if (root < 0 || t.node(root).name.compare(u"EInvoice", Qt::CaseInsensitive) != 0)
        return false;
    const int data = t.child(root, u"EInvoiceData");
    if (data < 0)
        return false;
    inv->fullyDigital = true;
    // The fully digital layout carries no invoice code, and clearing the code keeps any earlier
    // value out.
    inv->code.clear();
    inv->special = t.text(root, u"Header/InherentLabel/GeneralOrSpecialVAT/LabelCode") == u"01";

    const int seller = t.child(data, u"SellerInformation");
    inv->sellerTaxId = t.text(seller, u"SellerIdNum");
    inv->sellerName = t.text(seller, u"SellerName");
    inv->sellerAddressTel = Joined(t.text(seller, u"SellerAddr"), t.text(seller, u"SellerTelNum"));
    inv->sellerBank = Joined(t.text(seller, u"SellerBankName"), t.text(seller, u"SellerBankAccNum"));
    const int buyer = t.child(data, u"BuyerInformation");
    inv->buyerTaxId = t.text(buyer, u"BuyerIdNum");
    inv->buyerName = t.text(buyer, u"BuyerName");
    inv->buyerAddressTel = Joined(t.text(buyer, u"BuyerAddr"), t.text(buyer, u"BuyerTelNum"));
    inv->buyerBank = Joined(t.text(buyer, u"BuyerBankName"), t.text(buyer, u"BuyerBankAccNum"));

    const int basic = t.child(data, u"BasicInformation");
    inv->amount = t.text(basic, u"TotalAmWithoutTax");
    inv->tax = t.text(basic, u"TotalTaxAm");
    inv->total = t.text(basic, u"TotalTax-includedAmount");
    inv->drawer = t.text(basic, u"Drawer");
    inv->remark = t.textOf(data, u"Remark");

    inv->lines.clear();
    for (int item : t.descendants(data, u"IssuItemInformation"))
        inv->lines.append(ReadLine(t, item, kFullyDigitalLine));

    const int supervision = t.child(root, u"TaxSupervisionInfo");
    // The number comes from TaxSupervisionInfo, or else from Header/EIid. The date comes from its
    // IssueTime, or else from the request time in BasicInformation.
    inv->number = t.text(supervision, u"InvoiceNumber");
    if (inv->number.isEmpty())
        inv->number = t.text(root, u"Header/EIid");
    inv->date = t.text(supervision, u"IssueTime");
    if (inv->date.isEmpty())
        inv->date = t.text(basic, u"RequestTime");
    return true;
}

bool FillOldStyleInvoice(const XmlTree& t, EInvoice* inv)
{
    const int root = t.root();
    // Besides the root name, this layout requires an InvoiceNo child of the root.
    if (root < 0 || t.node(root).name.compare(u"eInvoice", Qt::CaseInsensitive) != 0 || t.child(root, u"InvoiceNo") < 0)
        return false;
    inv->fullyDigital = false;
    const QString type = t.text(root, u"TypeCode");
    // 01 and 08 are the special invoices (paper and electronic); the rest
    // (04, 10, 11...) ordinary ones.
    inv->special = type == u"01" || type == u"08";
    inv->code = t.text(root, u"InvoiceCode");
    inv->number = t.text(root, u"InvoiceNo");
    inv->date = t.text(root, u"IssueDate");
    inv->checkCode = t.text(root, u"InvoiceCheckCode");
    inv->buyerName = t.text(root, u"Buyer/BuyerName");
    inv->buyerTaxId = t.text(root, u"Buyer/BuyerTaxID");
    inv->buyerAddressTel = t.text(root, u"Buyer/BuyerAddrTel");
    inv->buyerBank = t.text(root, u"Buyer/BuyerFinancialAccount");
    inv->sellerName = t.text(root, u"Seller/SellerName");
    inv->sellerTaxId = t.text(root, u"Seller/SellerTaxID");
    inv->sellerAddressTel = t.text(root, u"Seller/SellerAddrTel");
    inv->sellerBank = t.text(root, u"Seller/SellerFinancialAccount");
    inv->amount = t.text(root, u"TaxExclusiveTotalAmount");
    inv->tax = t.text(root, u"TaxTotalAmount");
    inv->total = t.text(root, u"TaxInclusiveTotalAmount");
    inv->remark = t.text(root, u"Note");
    inv->payee = t.text(root, u"Payee");
    inv->checker = t.text(root, u"Checker");
    inv->drawer = t.text(root, u"InvoiceClerk");
    SplitCipher(t.text(root, u"TaxControlCode"), inv->cipher);
    inv->lines.clear();
    // Goods lines are taken only from under GoodsInfos.
    for (int goods : t.descendants(t.child(root, u"GoodsInfos"), u"GoodsInfo"))
        inv->lines.append(ReadLine(t, goods, kOldStyleLine));
    return true;
}

EInvoiceReading ReadEInvoiceXml(const QByteArray& bytes)
{
    XmlTree tree;
    QString error;
    if (!tree.parse(bytes, &error))
        return EInvoiceFields::Refusal(error);
    EInvoice invoice;
    invoice.format = EInvoiceFormat::Xml;
    // A root that fits both layouts is read as fully digital, since that filler is tried first.
    if (FillFullyDigitalInvoice(tree, &invoice) || FillOldStyleInvoice(tree, &invoice))
        return EInvoiceFields::CheckedReading(invoice);
    const QString rootName = tree.node(tree.root()).name;
    // An EInvoice root that fits neither layout gets a reason of its own. Any other root is named
    // in the refusal, cut to 60 characters.
    if (rootName.compare(u"EInvoice", Qt::CaseInsensitive) == 0)
        return EInvoiceFields::Refusal(QStringLiteral("XML中找不到发票的字段"));
    return EInvoiceFields::Refusal(QStringLiteral("XML的根元素是 %1，不是电子发票").arg(rootName.left(60)));
}
