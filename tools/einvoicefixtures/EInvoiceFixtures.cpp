/*
 * Builds made-up e-invoice files for tests and demos. SampleEInvoice derives a whole invoice from
 * one integer. The Make functions render it as fully digital XML, as old-style namespaced XML, or
 * as an OFD package. MakeEInvoiceOfd collects path and bytes entries: OFD.xml, Document.xml, one
 * page of positioned text objects from OfdPage, and either an attachment holding the old-style XML
 * or a tag file from OfdTags whose fields point at the page's text object ids. MakeZip then packs
 * these entries in memory. Every id a tag refers to must be added to the same OfdPage before its
 * content() is written, and the options decide which of these parts exist.
 */
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <QDate>
#include <QStringList>
#include <QXmlStreamWriter>

#include <list>
#include <zip.h>

namespace {

// clang-format off
const char16_t* const kSellers[] = {u"示例商贸有限公司", u"演示电子科技有限公司", u"样本办公用品有限责任公司",
                                    u"虚构物流服务有限公司", u"假想餐饮管理有限公司"};
const char16_t* const kGoods[] = {u"*文具*签字笔", u"*计算机配套产品*键盘", u"*纸制品*复印纸", u"*服务*运输服务"};
const char16_t* const kUnits[] = {u"支", u"个", u"箱", u"次"};
// clang-format on

QString Cents(qint64 cents)
{
    // Formats integer cents with exactly two decimals, padded: 12345 gives "123.45", 7 gives
    // "0.07", -5 gives "-0.05". The sign is added separately because the division and remainder
    // work on the absolute value.
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(cents) / 100)
        .arg(qAbs(cents) % 100, 2, 10, QLatin1Char('0'));
}

QString IsoDate(const QString& yyyymmdd)
{
    // Converts "20240102" to "2024-01-02". Text that is not a valid yyyyMMdd date gives an invalid
    // QDate, which formats as an empty string.
    return QDate::fromString(yyyymmdd, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("yyyy-MM-dd"));
}

QString ChineseDate(const QString& yyyymmdd)
{
    return QDate::fromString(yyyymmdd, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("yyyy年MM月dd日"));
}

// "13%" as the XML writes it, "0.13".
QString RateFraction(const QString& rate)
{
    // Rates already without a percent sign pass through unchanged. "13%" becomes 13 / 100, printed
    // with up to 6 significant digits as "0.13".
    if (!rate.endsWith(u'%'))
        return rate;
    return QString::number(rate.chopped(1).toDouble() / 100, 'g', 6);
}

// "address telephone" and "bank account" split at their last blank.
QPair<QString, QString> SplitLast(const QString& text)
{
    // Splits at the last blank, so blanks inside the address stay in the first part. "上海市演示区样本路1号
    // 021-55550001" yields the address and "021-55550001". Text without a blank yields itself and
    // an empty second part.
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank < 0)
        return {text, QString()};
    return {text.left(blank), text.mid(blank + 1)};
}

void Element(QXmlStreamWriter& w, const QString& name, const QString& value)
{
    w.writeTextElement(name, value);
}

}  // namespace

EInvoice SampleEInvoice(int n, bool special, bool fullyDigital)
{
    EInvoice inv;
    inv.special = special;
    inv.fullyDigital = fullyDigital;
    // The unsigned copy keeps every modulo below non-negative and lets the check code arithmetic
    // wrap instead of overflowing.
    const unsigned u = unsigned(n);
    if (fullyDigital) {
        // A fully digital invoice has no code, only a 20-digit number: "2431" followed by n padded
        // to 16 digits. For n = 7000 that is "2431" + "0000000000007000".
        inv.number = QStringLiteral("2431%1").arg(qulonglong(u), 16, 10, QLatin1Char('0'));
    } else {
        // The code length marks the kind here: a 10-digit code for special invoices and a 12-digit
        // code for ordinary ones.
        inv.code = special ? QStringLiteral("3100191130") : QStringLiteral("031001900111");
        // The number always lies in 10000000..99999999, so it keeps 8 digits. n = 7002 gives
        // "10007002".
        inv.number = QStringLiteral("%1").arg(10000000 + u % 90000000u, 8, 10, QLatin1Char('0'));
        // Four 5-digit groups make a 20-digit check code that depends on n.
        for (int g = 0; g < 4; ++g)
            inv.checkCode +=
                QStringLiteral("%1").arg((u * 7919u + 12345u * unsigned(g + 1)) % 100000u, 5, 10, QLatin1Char('0'));
        // Each of the 4 rows of 28 characters picks from these 16 symbols by a value taken mod 16,
        // so the result is deterministic per n.
        const QString cipherChars = QStringLiteral("0123456789+-*/<>");
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 28; ++col)
                inv.cipher[row] += cipherChars[int((u * 31u + unsigned(row) * 7u + unsigned(col) * 13u) % 16u)];
    }
    // Dates span 330 days from 2 January 2024. n = 7000 gives 7000 % 330 = 70 days, which is
    // 20240312.
    inv.date = QDate(2024, 1, 2).addDays(n % 330).toString(QStringLiteral("yyyyMMdd"));
    inv.buyerName = QStringLiteral("演示采购股份有限公司");
    inv.buyerTaxId = QStringLiteral("91310000DEMO00001X");
    inv.buyerAddressTel = QStringLiteral("上海市演示区样本路1号 021-55550001");
    inv.buyerBank = QStringLiteral("演示银行上海分行 6222000000000001");
    // The seller name cycles through the five names by u % 5, and the tax id suffix is u % 10000
    // padded to 4 digits.
    inv.sellerName = QString::fromUtf16(kSellers[u % 5u]);
    inv.sellerTaxId = QStringLiteral("91440300SAMPLE%1").arg(u % 10000u, 4, 10, QLatin1Char('0'));
    inv.sellerAddressTel = QStringLiteral("深圳市样本区虚构街%1号 0755-66660000").arg(u % 100u + 1);
    inv.sellerBank = QStringLiteral("样本银行深圳分行 6228000000000002");
    inv.taxRate = QStringLiteral("13%");
    inv.remark = QStringLiteral("订单号 D%1\n演示用").arg(u);
    inv.payee = QStringLiteral("王晓");
    inv.checker = QStringLiteral("李青");
    inv.drawer = QStringLiteral("赵敏");
    qint64 amount = 0;
    qint64 tax = 0;
    // Each invoice has 1 to 3 lines. The same kind indexes both goods and unit, so each unit stays
    // paired with its goods.
    const int lines = 1 + int(u % 3u);
    for (int i = 0; i < lines; ++i) {
        EInvoiceLine line;
        const int kind = int((u + unsigned(i)) % 4u);
        line.goodsName = QString::fromUtf16(kGoods[kind]);
        line.model = QStringLiteral("M-%1").arg(i + 1);
        line.unit = QString::fromUtf16(kUnits[kind]);
        const int count = (i + 1) * 10 + int(u % 7u);
        const qint64 priceCents = 250 * (int(u % 5u) + 1) + 1000 * i;
        line.count = QString::number(count);
        line.price = Cents(priceCents);
        const qint64 sum = count * priceCents;
        // The tax is 13% rounded half up in cents by adding 50 before dividing. 2500 gives (32500
        // + 50) / 100 = 325, which prints as "3.25".
        const qint64 lineTax = (sum * 13 + 50) / 100;
        line.sum = Cents(sum);
        line.tax = Cents(lineTax);
        line.taxRate = QStringLiteral("13%");
        amount += sum;
        tax += lineTax;
        inv.lines.append(line);
    }
    // The totals are summed in integer cents from the lines, so amount plus tax equals total
    // exactly, with no rounding drift.
    inv.amount = Cents(amount);
    inv.tax = Cents(tax);
    inv.total = Cents(amount + tax);
    return inv;
}

// Writes the fully digital layout. The invoice number appears both as EIid in the header and in
// TaxSupervisionInfo, and no invoice code is written. A special invoice gets label code 01, an
// ordinary one 02.
QByteArray MakeEInvoiceXml(const EInvoice& inv)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("EInvoice"));
    w.writeStartElement(QStringLiteral("Header"));
    Element(w, QStringLiteral("EIid"), inv.number);
    Element(w, QStringLiteral("EInvoiceTag"), QStringLiteral("SWEI0000"));
    Element(w, QStringLiteral("Version"), QStringLiteral("0.1"));
    w.writeStartElement(QStringLiteral("InherentLabel"));
    w.writeStartElement(QStringLiteral("GeneralOrSpecialVAT"));
    Element(w, QStringLiteral("LabelCode"), inv.special ? QStringLiteral("01") : QStringLiteral("02"));
    Element(w, QStringLiteral("LabelName"),
            inv.special ? QStringLiteral("增值税专用发票") : QStringLiteral("普通发票"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();  // Header
    w.writeStartElement(QStringLiteral("EInvoiceData"));
    w.writeStartElement(QStringLiteral("SellerInformation"));
    Element(w, QStringLiteral("SellerIdNum"), inv.sellerTaxId);
    Element(w, QStringLiteral("SellerName"), inv.sellerName);
    // SplitLast runs once per element. The address and telephone, and the bank and account, each
    // come from one combined field.
    Element(w, QStringLiteral("SellerAddr"), SplitLast(inv.sellerAddressTel).first);
    Element(w, QStringLiteral("SellerTelNum"), SplitLast(inv.sellerAddressTel).second);
    Element(w, QStringLiteral("SellerBankName"), SplitLast(inv.sellerBank).first);
    Element(w, QStringLiteral("SellerBankAccNum"), SplitLast(inv.sellerBank).second);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("BuyerInformation"));
    Element(w, QStringLiteral("BuyerIdNum"), inv.buyerTaxId);
    Element(w, QStringLiteral("BuyerName"), inv.buyerName);
    Element(w, QStringLiteral("BuyerAddr"), SplitLast(inv.buyerAddressTel).first);
    Element(w, QStringLiteral("BuyerTelNum"), SplitLast(inv.buyerAddressTel).second);
    Element(w, QStringLiteral("BuyerBankName"), SplitLast(inv.buyerBank).first);
    Element(w, QStringLiteral("BuyerBankAccNum"), SplitLast(inv.buyerBank).second);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("BasicInformation"));
    Element(w, QStringLiteral("TotalAmWithoutTax"), inv.amount);
    Element(w, QStringLiteral("TotalTaxAm"), inv.tax);
    Element(w, QStringLiteral("TotalTax-includedAmount"), inv.total);
    // The amount in Chinese capitals is a fixed placeholder, not derived from the total.
    Element(w, QStringLiteral("TotalTax-includedAmountInChinese"), QStringLiteral("（大写略）"));
    Element(w, QStringLiteral("Drawer"), inv.drawer);
    Element(w, QStringLiteral("RequestTime"), IsoDate(inv.date) + QStringLiteral(" 10:20:30"));
    w.writeEndElement();
    for (const EInvoiceLine& line : inv.lines) {
        w.writeStartElement(QStringLiteral("IssuItemInformation"));
        Element(w, QStringLiteral("ItemName"), line.goodsName);
        Element(w, QStringLiteral("SpecMod"), line.model);
        Element(w, QStringLiteral("MeaUnits"), line.unit);
        Element(w, QStringLiteral("Quantity"), line.count);
        Element(w, QStringLiteral("UnPrice"), line.price);
        Element(w, QStringLiteral("Amount"), line.sum);
        // This format carries the rate as a fraction, "0.13", while the lines keep "13%".
        Element(w, QStringLiteral("TaxRate"), RateFraction(line.taxRate));
        Element(w, QStringLiteral("ComTaxAm"), line.tax);
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("AdditionalInformation"));
    Element(w, QStringLiteral("Remark"), inv.remark);
    w.writeEndElement();
    w.writeEndElement();  // EInvoiceData
    w.writeStartElement(QStringLiteral("TaxSupervisionInfo"));
    Element(w, QStringLiteral("InvoiceNumber"), inv.number);
    Element(w, QStringLiteral("IssueTime"), IsoDate(inv.date));
    Element(w, QStringLiteral("TaxBureauCode"), QStringLiteral("13100000000"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Writes the old-style invoice, with every element in one namespace under the prefix fp. DocID is
// code plus number. The type code is 08 for special and 10 otherwise, and line rates stay in
// percent form.
QByteArray MakeOldStyleInvoiceXml(const EInvoice& inv)
{
    const QString ns = QStringLiteral("http://www.edrm.org.cn/schema/e-invoice/2019");
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(ns, QStringLiteral("fp"));
    w.writeStartElement(ns, QStringLiteral("eInvoice"));
    auto e = [&](const QString& name, const QString& value) { w.writeTextElement(ns, name, value); };
    e(QStringLiteral("DocID"), inv.code + inv.number);
    e(QStringLiteral("InvoiceCode"), inv.code);
    e(QStringLiteral("InvoiceNo"), inv.number);
    e(QStringLiteral("TypeCode"), inv.special ? QStringLiteral("08") : QStringLiteral("10"));
    e(QStringLiteral("IssueDate"), ChineseDate(inv.date));
    e(QStringLiteral("InvoiceCheckCode"), inv.checkCode);
    e(QStringLiteral("MachineNo"), QStringLiteral("499000000000"));
    // The four cipher rows become one value, joined with newlines.
    e(QStringLiteral("TaxControlCode"),
      QStringList{inv.cipher[0], inv.cipher[1], inv.cipher[2], inv.cipher[3]}.join(u'\n'));
    w.writeStartElement(ns, QStringLiteral("Buyer"));
    e(QStringLiteral("BuyerName"), inv.buyerName);
    e(QStringLiteral("BuyerTaxID"), inv.buyerTaxId);
    e(QStringLiteral("BuyerAddrTel"), inv.buyerAddressTel);
    e(QStringLiteral("BuyerFinancialAccount"), inv.buyerBank);
    w.writeEndElement();
    w.writeStartElement(ns, QStringLiteral("Seller"));
    e(QStringLiteral("SellerName"), inv.sellerName);
    e(QStringLiteral("SellerTaxID"), inv.sellerTaxId);
    e(QStringLiteral("SellerAddrTel"), inv.sellerAddressTel);
    e(QStringLiteral("SellerFinancialAccount"), inv.sellerBank);
    w.writeEndElement();
    e(QStringLiteral("TaxInclusiveTotalAmount"), inv.total);
    e(QStringLiteral("Note"), inv.remark);
    e(QStringLiteral("InvoiceClerk"), inv.drawer);
    e(QStringLiteral("Payee"), inv.payee);
    e(QStringLiteral("Checker"), inv.checker);
    e(QStringLiteral("TaxTotalAmount"), inv.tax);
    e(QStringLiteral("TaxExclusiveTotalAmount"), inv.amount);
    e(QStringLiteral("GraphCode"), QStringLiteral("ZmFrZQ=="));
    w.writeStartElement(ns, QStringLiteral("GoodsInfos"));
    for (const EInvoiceLine& line : inv.lines) {
        w.writeStartElement(ns, QStringLiteral("GoodsInfo"));
        e(QStringLiteral("Item"), line.goodsName);
        e(QStringLiteral("Specification"), line.model);
        e(QStringLiteral("MeasurementDimension"), line.unit);
        e(QStringLiteral("Price"), line.price);
        e(QStringLiteral("Quantity"), line.count);
        e(QStringLiteral("Amount"), line.sum);
        e(QStringLiteral("TaxScheme"), line.taxRate);
        e(QStringLiteral("TaxAmount"), line.tax);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

namespace {

// One namespace is shared by every OFD part written below.
const QString kOfdNs = QStringLiteral("http://www.ofdspec.org/2016");

// One page of text objects, with the ids a tag file refers to.
class OfdPage {
public:
    // Ids count up from firstId. MakeEInvoiceOfd starts at 100, so text objects never reuse page
    // ID 1 or layer ID 2.
    explicit OfdPage(int firstId) : m_nextId(firstId) {}
    // Returns the id the new object gets, so callers can hand it to a tag field. Objects are
    // written in the order they were added.
    int add(double x, double y, const QString& text)
    {
        m_objects.append({m_nextId, x, y, text});
        return m_nextId++;
    }
    int nextId() const { return m_nextId; }
    QByteArray content() const
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        w.writeNamespace(kOfdNs, QStringLiteral("ofd"));
        w.writeStartElement(kOfdNs, QStringLiteral("Page"));
        w.writeStartElement(kOfdNs, QStringLiteral("Content"));
        w.writeStartElement(kOfdNs, QStringLiteral("Layer"));
        w.writeAttribute(QStringLiteral("ID"), QStringLiteral("2"));
        for (const Object& o : m_objects) {
            w.writeStartElement(kOfdNs, QStringLiteral("TextObject"));
            w.writeAttribute(QStringLiteral("ID"), QString::number(o.id));
            // The boundary is x, y, a width of 3.2 per character plus 1, and a fixed height of 4.
            // A 5-character text at (10, 30) gives "10 30 17 4".
            w.writeAttribute(QStringLiteral("Boundary"),
                             QStringLiteral("%1 %2 %3 4").arg(o.x).arg(o.y).arg(3.2 * double(o.text.size()) + 1));
            w.writeAttribute(QStringLiteral("Font"), QStringLiteral("1"));
            w.writeAttribute(QStringLiteral("Size"), QStringLiteral("3.175"));
            w.writeEmptyElement(kOfdNs, QStringLiteral("FillColor"));
            w.writeAttribute(QStringLiteral("Value"), QStringLiteral("0 0 0"));
            w.writeStartElement(kOfdNs, QStringLiteral("TextCode"));
            w.writeAttribute(QStringLiteral("X"), QStringLiteral("0"));
            w.writeAttribute(QStringLiteral("Y"), QStringLiteral("3"));
            w.writeCharacters(o.text);
            w.writeEndElement();
            w.writeEndElement();
        }
        // Closing the document also closes the still open Layer, Content and Page elements.
        w.writeEndDocument();
        return out;
    }

private:
    struct Object {
        int id;
        double x;
        double y;
        QString text;
    };
    QVector<Object> m_objects;
    int m_nextId;
};

// Tag file writer: fields named by the ids of their text objects.
class OfdTags {
public:
    // The root eInvoice element has no namespace. It stays open until finish, and fields nest
    // inside it.
    OfdTags() : m_w(&m_out)
    {
        m_w.setAutoFormatting(true);
        m_w.writeStartDocument();
        m_w.writeNamespace(kOfdNs, QStringLiteral("ofd"));
        m_w.writeStartElement(QStringLiteral("eInvoice"));
    }
    // Writes one ObjectRef per id, all on page 1. Several ids mean the value is spread over
    // several text objects.
    void field(const QString& name, const QVector<int>& ids)
    {
        m_w.writeStartElement(name);
        for (int id : ids) {
            m_w.writeStartElement(kOfdNs, QStringLiteral("ObjectRef"));
            m_w.writeAttribute(QStringLiteral("PageRef"), QStringLiteral("1"));
            m_w.writeCharacters(QString::number(id));
            m_w.writeEndElement();
        }
        m_w.writeEndElement();
    }
    // Every open must be paired with a close before finish, or the nesting of later fields shifts.
    void open(const QString& name) { m_w.writeStartElement(name); }
    void close() { m_w.writeEndElement(); }
    // Ending the document closes any elements still open. Call this only once, after the last
    // field.
    QByteArray finish()
    {
        m_w.writeEndDocument();
        return m_out;
    }

private:
    // m_out is declared before m_w, so the buffer already exists when the writer is constructed
    // with its address.
    QByteArray m_out;
    QXmlStreamWriter m_w;
};

// Writes the package entry file. CustomDatas repeats key values as named text, and DocRoot names
// the Document.xml entry.
QByteArray OfdXml(const EInvoice& inv, bool withCustomDatas)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(kOfdNs, QStringLiteral("ofd"));
    w.writeStartElement(kOfdNs, QStringLiteral("OFD"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.1"));
    w.writeAttribute(QStringLiteral("DocType"), QStringLiteral("OFD"));
    w.writeStartElement(kOfdNs, QStringLiteral("DocBody"));
    w.writeStartElement(kOfdNs, QStringLiteral("DocInfo"));
    w.writeTextElement(kOfdNs, QStringLiteral("DocID"), QStringLiteral("0a1b2c3d") + inv.number);
    w.writeTextElement(kOfdNs, QStringLiteral("Creator"), QStringLiteral("fixtures"));
    if (withCustomDatas) {
        w.writeStartElement(kOfdNs, QStringLiteral("CustomDatas"));
        // For a fully digital invoice the code is empty, so the 发票代码 entry is written with an
        // empty value.
        const QPair<QString, QString> datas[] = {
            {QStringLiteral("发票代码"), inv.code},
            {QStringLiteral("发票号码"), inv.number},
            {QStringLiteral("开票日期"), ChineseDate(inv.date)},
            {QStringLiteral("合计金额"), inv.amount},
            {QStringLiteral("合计税额"), inv.tax},
            {QStringLiteral("购买方纳税人识别号"), inv.buyerTaxId},
            {QStringLiteral("销售方纳税人识别号"), inv.sellerTaxId},
        };
        for (const auto& d : datas) {
            w.writeStartElement(kOfdNs, QStringLiteral("CustomData"));
            w.writeAttribute(QStringLiteral("Name"), d.first);
            w.writeCharacters(d.second);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();  // DocInfo
    w.writeTextElement(kOfdNs, QStringLiteral("DocRoot"), QStringLiteral("Doc_0/Document.xml"));
    w.writeEndDocument();
    return out;
}

// Writes the document with a single page at Pages/Page_0/Content.xml. It lists the attachment
// index or the tag index only when asked to, and the paths are relative to Doc_0.
QByteArray DocumentXml(bool attachments, bool tags)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(kOfdNs, QStringLiteral("ofd"));
    w.writeStartElement(kOfdNs, QStringLiteral("Document"));
    w.writeStartElement(kOfdNs, QStringLiteral("CommonData"));
    w.writeTextElement(kOfdNs, QStringLiteral("MaxUnitID"), QStringLiteral("999"));
    w.writeStartElement(kOfdNs, QStringLiteral("PageArea"));
    w.writeTextElement(kOfdNs, QStringLiteral("PhysicalBox"), QStringLiteral("0 0 210 140"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(kOfdNs, QStringLiteral("Pages"));
    w.writeEmptyElement(kOfdNs, QStringLiteral("Page"));
    w.writeAttribute(QStringLiteral("ID"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("BaseLoc"), QStringLiteral("Pages/Page_0/Content.xml"));
    w.writeEndElement();
    if (attachments)
        w.writeTextElement(kOfdNs, QStringLiteral("Attachments"), QStringLiteral("Attachs/Attachments.xml"));
    if (tags)
        w.writeTextElement(kOfdNs, QStringLiteral("CustomTags"), QStringLiteral("Tags/CustomTags.xml"));
    w.writeEndDocument();
    return out;
}

// The page title depends on both flags: fully digital titles put the kind in brackets.
QString Title(const EInvoice& inv)
{
    if (inv.fullyDigital)
        return inv.special ? QStringLiteral("电子发票（增值税专用发票）") : QStringLiteral("电子发票（普通发票）");
    return inv.special ? QStringLiteral("增值税电子专用发票") : QStringLiteral("增值税电子普通发票");
}

}  // namespace

// Convenience overload that uses default options apart from fullyDigital.
QByteArray MakeEInvoiceOfd(const EInvoice& invoice, bool fullyDigital)
{
    OfdFixtureOptions options;
    options.fullyDigital = fullyDigital;
    return MakeEInvoiceOfd(invoice, options);
}

QByteArray MakeEInvoiceOfd(const EInvoice& inv, const OfdFixtureOptions& options)
{
    QVector<QPair<QString, QByteArray>> entries;
    // Old-style packages carry an attachment and fully digital ones carry tags, never both. noTags
    // removes both, and also CustomDatas in OFD.xml.
    const bool attachment = !options.fullyDigital && !options.noTags;
    const bool tags = options.fullyDigital && !options.noTags;
    entries.append({QStringLiteral("OFD.xml"), OfdXml(inv, !options.noTags)});
    entries.append({QStringLiteral("Doc_0/Document.xml"), DocumentXml(attachment, tags)});

    // The title is added first, so it gets id 100.
    OfdPage page(100);
    page.add(60, 8, Title(inv));
    if (attachment) {
        // The page shows the invoice; the data is in the attachment.
        page.add(150, 10, QStringLiteral("发票代码：") + inv.code);
        page.add(150, 15, QStringLiteral("发票号码：") + inv.number);
        QByteArray list;
        QXmlStreamWriter w(&list);
        w.writeStartDocument();
        w.writeNamespace(kOfdNs, QStringLiteral("ofd"));
        w.writeStartElement(kOfdNs, QStringLiteral("Attachments"));
        w.writeStartElement(kOfdNs, QStringLiteral("Attachment"));
        w.writeAttribute(QStringLiteral("ID"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("Name"), QStringLiteral("original_invoice"));
        w.writeAttribute(QStringLiteral("Format"), QStringLiteral("xml"));
        w.writeTextElement(kOfdNs, QStringLiteral("FileLoc"), QStringLiteral("original_invoice.xml"));
        w.writeEndDocument();
        entries.append({QStringLiteral("Doc_0/Attachs/Attachments.xml"), list});
        // The attachment holds the old-style XML of the same invoice, so its data matches the
        // page.
        entries.append({QStringLiteral("Doc_0/Attachs/original_invoice.xml"), MakeOldStyleInvoiceXml(inv)});
    }
    if (tags) {
        OfdTags t;
        // Adds the label and then the value, offset by the label's width at 3.2 per character.
        // Only the value's id goes into the tag.
        auto labelled = [&](double x, double y, const QString& label, const QString& value) {
            page.add(x, y, label);
            return QVector<int>{page.add(x + 3.2 * double(label.size()), y, value)};
        };
        // The money value is either one "¥value" object or, with splitValues, the sign and the
        // value as two objects that are both tagged.
        auto money = [&](double x, double y, const QString& value) {
            if (!options.splitValues)
                return QVector<int>{page.add(x, y, QStringLiteral("¥") + value)};
            const int sign = page.add(x, y, QStringLiteral("¥"));
            return QVector<int>{sign, page.add(x + 3, y, value)};
        };
        // With numberOnlyInCustomDatas, neither the page text nor the InvoiceNo tag carries the
        // number; only the CustomDatas in OFD.xml does.
        if (!options.numberOnlyInCustomDatas)
            t.field(QStringLiteral("InvoiceNo"), labelled(150, 10, QStringLiteral("发票号码："), inv.number));
        t.field(QStringLiteral("IssueDate"), labelled(150, 15, QStringLiteral("开票日期："), ChineseDate(inv.date)));
        t.open(QStringLiteral("Buyer"));
        t.field(QStringLiteral("BuyerName"), labelled(10, 30, QStringLiteral("名称："), inv.buyerName));
        t.field(QStringLiteral("BuyerTaxID"),
                labelled(10, 36, QStringLiteral("统一社会信用代码/纳税人识别号："), inv.buyerTaxId));
        t.close();
        t.open(QStringLiteral("Seller"));
        page.add(110, 30, QStringLiteral("名称："));
        // With splitValues, a seller name longer than 4 characters is split in half across two
        // rows. An 8-character name becomes 4 + 4, and both ids are tagged.
        if (options.splitValues && inv.sellerName.size() > 4) {
            const qsizetype half = inv.sellerName.size() / 2;
            t.field(QStringLiteral("SellerName"),
                    {page.add(120, 30, inv.sellerName.left(half)), page.add(120, 34, inv.sellerName.mid(half))});
        } else {
            t.field(QStringLiteral("SellerName"), {page.add(120, 30, inv.sellerName)});
        }
        t.field(QStringLiteral("SellerTaxID"),
                labelled(110, 36, QStringLiteral("统一社会信用代码/纳税人识别号："), inv.sellerTaxId));
        t.close();
        t.open(QStringLiteral("GoodsInfos"));
        // Goods rows start at y 52 and move down 5 per line.
        double y = 52;
        for (const EInvoiceLine& line : inv.lines) {
            t.open(QStringLiteral("GoodsInfo"));
            t.field(QStringLiteral("Item"), {page.add(10, y, line.goodsName)});
            t.field(QStringLiteral("Specification"), {page.add(60, y, line.model)});
            t.field(QStringLiteral("MeasurementDimension"), {page.add(80, y, line.unit)});
            t.field(QStringLiteral("Quantity"), {page.add(95, y, line.count)});
            t.field(QStringLiteral("Price"), {page.add(115, y, line.price)});
            t.field(QStringLiteral("Amount"), {page.add(140, y, line.sum)});
            t.field(QStringLiteral("TaxScheme"), {page.add(165, y, line.taxRate)});
            t.field(QStringLiteral("TaxAmount"), {page.add(185, y, line.tax)});
            t.close();
            y += 5;
        }
        t.close();
        page.add(10, 100, QStringLiteral("合计"));
        t.field(QStringLiteral("TaxExclusiveTotalAmount"), money(140, 100, inv.amount));
        t.field(QStringLiteral("TaxTotalAmount"), money(185, 100, inv.tax));
        t.field(QStringLiteral("TaxInclusiveTotalAmount"), money(150, 106, inv.total));
        QVector<int> remark;
        double ry = 112;
        // Each remark line becomes its own object, 4 apart. "订单号 D7000\n演示用" gives two ids under
        // Note.
        for (const QString& l : inv.remark.split(u'\n')) {
            remark.append(page.add(20, ry, l));
            ry += 4;
        }
        t.field(QStringLiteral("Note"), remark);
        t.field(QStringLiteral("InvoiceClerk"), labelled(10, 130, QStringLiteral("开票人："), inv.drawer));
        // This index lists a single tag file of TypeID 0, named relative to the Tags folder.
        QByteArray index;
        QXmlStreamWriter w(&index);
        w.writeStartDocument();
        w.writeNamespace(kOfdNs, QStringLiteral("ofd"));
        w.writeStartElement(kOfdNs, QStringLiteral("CustomTags"));
        w.writeStartElement(kOfdNs, QStringLiteral("CustomTag"));
        w.writeAttribute(QStringLiteral("TypeID"), QStringLiteral("0"));
        w.writeTextElement(kOfdNs, QStringLiteral("FileLoc"), QStringLiteral("CustomTag.xml"));
        w.writeEndDocument();
        entries.append({QStringLiteral("Doc_0/Tags/CustomTags.xml"), index});
        entries.append({QStringLiteral("Doc_0/Tags/CustomTag.xml"), t.finish()});
    }
    // The page content is written last, after every add call including those made for tags, so
    // every referenced id is present.
    entries.append({QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), page.content()});
    return MakeZip(entries);
}

// Type codes are 31 or 32 for fully digital invoices and 01 or 10 for old-style ones. Fully
// digital invoices use the total including tax, old-style ones the amount without tax. The last
// field is the low 16 bits of qHash of the number, as 4 uppercase hex digits, and a trailing comma
// follows.
QString EInvoiceQrPayload(const EInvoice& inv)
{
    const QString type = inv.fullyDigital ? (inv.special ? QStringLiteral("31") : QStringLiteral("32"))
                                          : (inv.special ? QStringLiteral("01") : QStringLiteral("10"));
    const QString amount = inv.fullyDigital ? inv.total : inv.amount;
    return QStringLiteral("01,%1,%2,%3,%4,%5,%6,%7,")
        .arg(type, inv.code, inv.number, amount, inv.date, inv.checkCode,
             QStringLiteral("%1").arg(qHash(inv.number) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper());
}

// Builds the archive in an empty in-memory buffer source. The extra reference from zip_source_keep
// lets the source outlive zip_close, so the finished bytes can be read back from it.
QByteArray MakeZip(const QVector<QPair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    zip_source_keep(source);
    // libzip reads the data when the archive is closed: keep it until then.
    std::list<QByteArray> kept;
    for (const auto& entry : entries) {
        // std::list nodes never move, so each constData pointer stays valid while later entries
        // are pushed, up to zip_close.
        kept.push_back(entry.second);
        zip_source_t* data = zip_source_buffer(archive, kept.back().constData(), zip_uint64_t(kept.back().size()), 0);
        // Names are stored as UTF-8, and an entry with a name already added replaces the earlier
        // one.
        zip_file_add(archive, entry.first.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    QByteArray out;
    // After closing, the source holds the complete archive, and its size is found by seeking to
    // the end. If the source cannot be opened, the result stays empty.
    if (zip_source_open(source) == 0) {
        zip_source_seek(source, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(source);
        zip_source_seek(source, 0, SEEK_SET);
        out.resize(size);
        zip_source_read(source, out.data(), zip_uint64_t(size));
        zip_source_close(source);
    }
    // Drops the reference taken by zip_source_keep.
    zip_source_free(source);
    zip_error_fini(&error);
    return out;
}
