/*
 * Reads an OFD e-invoice out of an expanded zip. OFD.xml must have an OFD root in kOfdNamespace,
 * and its DocRoot gives the document folder that later paths are resolved against. An embedded
 * original_invoice.xml that the XML fillers accept supplies the fields. Otherwise CustomTag.xml
 * ties tag elements to text object ids, whose texts are first gathered from the pages and template
 * pages into PageTexts. On either path OFD.xml's CustomData entries then fill only fields still
 * blank, and the result goes through CheckedReading.
 */
#include "platform/einvoice/EInvoiceOfd.h"

#include "platform/einvoice/EInvoiceFields.h"
#include "platform/einvoice/EInvoiceXml.h"
#include "platform/einvoice/XmlTree.h"

#include <QHash>

namespace {

// A location in the package: relative to the folder of the file naming it,
// or from the package's root when it starts with '/'.
QString Resolve(const QString& baseDir, const QString& loc)
{
    // A leading slash means the package root and is dropped: "/Doc_0/Tags/CustomTag.xml" gives
    // "Doc_0/Tags/CustomTag.xml". Otherwise base "Doc_0" and "Pages/Page_0/Content.xml" give
    // "Doc_0/Pages/Page_0/Content.xml". An empty base leaves the trimmed location as it is.
    const QString l = loc.trimmed();
    if (l.startsWith(u'/'))
        return l.mid(1);
    return baseDir.isEmpty() ? l : baseDir + u'/' + l;
}

QString DirOf(const QString& path)
{
    // "Doc_0/Document.xml" gives "Doc_0"; a path without a slash gives an empty folder.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

bool ParseEntry(const QVector<ZipEntry>& entries, const QString& path, XmlTree* tree)
{
    // This is false both when the entry is missing and when its bytes do not parse, so callers
    // treat the two alike.
    const ZipEntry* e = FindZipEntry(entries, path);
    return e && tree->parse(e->data, nullptr);
}

// The fields both CustomTag.xml and CustomDatas may name, by their names
// there (the tag names of the old-style data, and the printed labels).
enum class Field {
    // FieldNamed returns None for a name it does not know, and FieldOf maps None to no field.
    None,
    Code,
    Number,
    Date,
    CheckCode,
    BuyerName,
    BuyerTaxId,
    SellerName,
    SellerTaxId,
    Amount,
    Tax,
    Total,
    Remark,
    Payee,
    Checker,
    Drawer
};

// The name is lowercased before the lookup, so "InvoiceNo" and "INVOICENO" both hit "invoiceno".
// The Chinese labels are unchanged by lowercasing and must match exactly. Any other name gives
// Field::None.
Field FieldNamed(const QString& name)
{
    // clang-format off
    static const QHash<QString, Field> names = {
        {QStringLiteral("invoicecode"), Field::Code}, {QStringLiteral("发票代码"), Field::Code},
        {QStringLiteral("invoiceno"), Field::Number}, {QStringLiteral("发票号码"), Field::Number},
        {QStringLiteral("issuedate"), Field::Date}, {QStringLiteral("开票日期"), Field::Date},
        {QStringLiteral("invoicecheckcode"), Field::CheckCode}, {QStringLiteral("校验码"), Field::CheckCode},
        {QStringLiteral("buyername"), Field::BuyerName}, {QStringLiteral("购买方名称"), Field::BuyerName},
        {QStringLiteral("buyertaxid"), Field::BuyerTaxId}, {QStringLiteral("购买方纳税人识别号"), Field::BuyerTaxId},
        {QStringLiteral("sellername"), Field::SellerName}, {QStringLiteral("销售方名称"), Field::SellerName},
        {QStringLiteral("sellertaxid"), Field::SellerTaxId}, {QStringLiteral("销售方纳税人识别号"), Field::SellerTaxId},
        {QStringLiteral("taxexclusivetotalamount"), Field::Amount}, {QStringLiteral("合计金额"), Field::Amount},
        {QStringLiteral("taxtotalamount"), Field::Tax}, {QStringLiteral("合计税额"), Field::Tax},
        {QStringLiteral("taxinclusivetotalamount"), Field::Total}, {QStringLiteral("价税合计"), Field::Total},
        {QStringLiteral("note"), Field::Remark}, {QStringLiteral("备注"), Field::Remark},
        {QStringLiteral("payee"), Field::Payee}, {QStringLiteral("收款人"), Field::Payee},
        {QStringLiteral("checker"), Field::Checker}, {QStringLiteral("复核"), Field::Checker},
        {QStringLiteral("invoiceclerk"), Field::Drawer}, {QStringLiteral("开票人"), Field::Drawer},
    };
    // clang-format on
    return names.value(name.toLower(), Field::None);
}

// The function returns a pointer into the invoice so callers can append to or replace the field in
// place. It returns nullptr for Field::None, and callers test for that before writing.
QString* FieldOf(EInvoice& inv, Field f)
{
    switch (f) {
    case Field::Code:
        return &inv.code;
    case Field::Number:
        return &inv.number;
    case Field::Date:
        return &inv.date;
    case Field::CheckCode:
        return &inv.checkCode;
    case Field::BuyerName:
        return &inv.buyerName;
    case Field::BuyerTaxId:
        return &inv.buyerTaxId;
    case Field::SellerName:
        return &inv.sellerName;
    case Field::SellerTaxId:
        return &inv.sellerTaxId;
    case Field::Amount:
        return &inv.amount;
    case Field::Tax:
        return &inv.tax;
    case Field::Total:
        return &inv.total;
    case Field::Remark:
        return &inv.remark;
    case Field::Payee:
        return &inv.payee;
    case Field::Checker:
        return &inv.checker;
    case Field::Drawer:
        return &inv.drawer;
    case Field::None:
        break;
    }
    return nullptr;
}

// Goods-line fields are found by their old-style tag names, matched without regard to case; "item"
// and "itemname" both name the goods. An unknown name gives nullptr, and its value is dropped.
QString* LineFieldOf(EInvoiceLine& line, const QString& name)
{
    const QString n = name.toLower();
    if (n == u"item" || n == u"itemname")
        return &line.goodsName;
    if (n == u"specification")
        return &line.model;
    if (n == u"measurementdimension")
        return &line.unit;
    if (n == u"quantity")
        return &line.count;
    if (n == u"price")
        return &line.price;
    if (n == u"amount")
        return &line.sum;
    if (n == u"taxscheme")
        return &line.taxRate;
    if (n == u"taxamount")
        return &line.tax;
    return nullptr;
}

// The text objects of the document's pages and templates, by page id and
// object id ("" page id for the templates and as a fallback).
struct PageTexts {
    // These keys have the form "pageId/objectId" and are filled only for real pages, since
    // template pages pass an empty page id.
    QHash<QString, QString> byPageAndId;  // "page/object"
    // These keys are the object id alone, and the first text seen for an id stays. Pages are
    // collected before templates, so a page's text wins over a template's text with the same id.
    QHash<QString, QString> byId;
    // This is set when any text object, with or without an id, contains the special-invoice title.
    bool anySpecialTitle = false;
};

// A page that is missing or does not parse adds nothing. The TextCode texts of each TextObject are
// joined with nothing between them, in the order descendants returns them.
void CollectTexts(const QVector<ZipEntry>& entries, const QString& path, const QString& pageId, PageTexts* texts)
{
    XmlTree page;
    if (!ParseEntry(entries, path, &page))
        return;
    for (int object : page.descendants(page.root(), u"TextObject")) {
        QString text;
        for (int code : page.descendants(object, u"TextCode"))
            text += page.node(code).text;
        const QString id = page.attribute(object, u"ID").trimmed();
        // The title check runs before the id test, so objects without an ID still count toward it.
        if (text.contains(QStringLiteral("专用发票")))
            texts->anySpecialTitle = true;
        if (id.isEmpty())
            continue;
        if (!pageId.isEmpty())
            texts->byPageAndId.insert(pageId + u'/' + id, text);
        if (!texts->byId.contains(id))
            texts->byId.insert(id, text);
    }
}

// The value an element of CustomTag.xml points at: its ObjectRefs' texts
// in order (one value may be printed as several objects: a name wrapped,
// "¥" apart from its figure; the remark's objects are its lines).
QString ReferencedText(const XmlTree& tags, int element, const PageTexts& texts, const QString& separator)
{
    QString value;
    bool first = true;
    // Only ObjectRef children count (case ignored), and the separator goes only between them. For
    // example, refs to "¥" and "1,234.50" with an empty separator give "¥1,234.50".
    for (int c : tags.node(element).children) {
        if (tags.node(c).name.compare(u"ObjectRef", Qt::CaseInsensitive) != 0)
            continue;
        if (!first)
            value += separator;
        first = false;
        const QString id = tags.node(c).text.trimmed();
        const QString page = tags.attribute(c, u"PageRef").trimmed();
        // The page-qualified text is tried first, then the id alone. A ref without a PageRef
        // builds the key "/id", which is never inserted, so it falls through to byId. An id found
        // nowhere adds an empty text.
        const auto hit = texts.byPageAndId.constFind(page + u'/' + id);
        value += hit != texts.byPageAndId.constEnd() ? *hit : texts.byId.value(id);
    }
    return value;
}

// FillFromTags skips every element without an ObjectRef child, so only elements that hold
// references are read.
bool HasObjectRef(const XmlTree& tags, int element)
{
    for (int c : tags.node(element).children)
        if (tags.node(c).name.compare(u"ObjectRef", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A fully digital invoice's fields from its tags and page texts.
bool FillFromTags(const QVector<ZipEntry>& entries, const QString& docDir, const XmlTree& document, EInvoice* inv)
{
    XmlTree tags;
    QString tagsPath = docDir + QStringLiteral("/Tags/CustomTag.xml");
    XmlTree index;
    // When CustomTags.xml is present, its FileLoc names the tag file relative to the Tags folder.
    // If that path does not parse, the default Tags/CustomTag.xml is tried before the function
    // gives up with false.
    if (ParseEntry(entries, docDir + QStringLiteral("/Tags/CustomTags.xml"), &index)) {
        const QString loc = index.textOf(index.root(), u"FileLoc");
        if (!loc.isEmpty())
            tagsPath = Resolve(docDir + QStringLiteral("/Tags"), loc);
    }
    if (!ParseEntry(entries, tagsPath, &tags)
        && !ParseEntry(entries, docDir + QStringLiteral("/Tags/CustomTag.xml"), &tags))
        return false;

    // An invoice has a page or two (and its item list a few more); a
    // document naming thousands is not read page by page.
    constexpr qsizetype kMaxPages = 50;
    PageTexts texts;
    const QVector<int> pages = document.descendants(document.at(document.root(), u"Pages"), u"Page");
    // Pages and template pages are each capped at kMaxPages. Page texts go in first, so they take
    // precedence in byId.
    for (qsizetype i = 0; i < pages.size() && i < kMaxPages; ++i)
        CollectTexts(entries, Resolve(docDir, document.attribute(pages[i], u"BaseLoc")),
                     document.attribute(pages[i], u"ID").trimmed(), &texts);
    const QVector<int> templates = document.descendants(document.root(), u"TemplatePage");
    for (qsizetype i = 0; i < templates.size() && i < kMaxPages; ++i)
        CollectTexts(entries, Resolve(docDir, document.attribute(templates[i], u"BaseLoc")), QString(), &texts);

    bool any = false;
    QHash<int, int> lineOfGoods;  // GoodsInfo element -> index in lines
    // Every node index below the root's end is visited, so tagged elements at any depth are
    // reached.
    for (int i = 0; i < tags.node(tags.root()).end; ++i) {
        if (!HasObjectRef(tags, i))
            continue;
        const Field field = FieldNamed(tags.node(i).name);
        // The remark's objects are its printed lines, so they are kept apart with newlines; every
        // other value is joined with nothing between its parts.
        const QString value = ReferencedText(tags, i, texts, field == Field::Remark ? QStringLiteral("\n") : QString());
        // If the element has a GoodsInfo ancestor, the nearest one makes the value a goods-line
        // field instead of an invoice field.
        int goods = tags.node(i).parent;
        while (goods >= 0 && tags.node(goods).name.compare(u"GoodsInfo", Qt::CaseInsensitive) != 0)
            goods = tags.node(goods).parent;
        if (goods >= 0) {
            // Each GoodsInfo element gets one line, created on its first tagged field, so lines
            // keep the order in which their first fields appear.
            if (!lineOfGoods.contains(goods)) {
                lineOfGoods.insert(goods, int(inv->lines.size()));
                inv->lines.append(EInvoiceLine());
            }
            // Values are appended, so a field tagged twice gets both texts run together.
            if (QString* f = LineFieldOf(inv->lines[lineOfGoods.value(goods)], tags.node(i).name))
                *f += value;
            continue;
        }
        if (QString* f = FieldOf(*inv, field)) {
            *f += value;
            // Only invoice-level fields set any; goods-line values alone leave the return false.
            any = true;
        }
    }
    // On this path the kind comes only from the page titles.
    inv->special = texts.anySpecialTitle;
    return any;
}

// Each CustomData whose Name maps to a field writes its trimmed text only into a field that is
// blank after trimming. Values from the tags or from the attachment therefore stay.
void FillFromCustomDatas(const XmlTree& ofd, EInvoice* inv)
{
    for (int data : ofd.descendants(ofd.root(), u"CustomData")) {
        QString* f = FieldOf(*inv, FieldNamed(ofd.attribute(data, u"Name").trimmed()));
        if (f && f->trimmed().isEmpty())
            *f = ofd.node(data).text.trimmed();
    }
}

}  // namespace

EInvoiceReading ReadEInvoiceOfdEntries(const QVector<ZipEntry>& entries)
{
    XmlTree ofd;
    // The file is refused unless OFD.xml parses and its root is named OFD in kOfdNamespace.
    if (!ParseEntry(entries, QStringLiteral("OFD.xml"), &ofd) || ofd.node(ofd.root()).name != u"OFD"
        || ofd.node(ofd.root()).ns != QLatin1String(kOfdNamespace))
        return EInvoiceFields::Refusal(QStringLiteral("OFD.xml不是OFD文档，不是电子发票"));
    const QString docRoot = Resolve(QString(), ofd.textOf(ofd.root(), u"DocRoot"));
    const QString docDir = DirOf(docRoot);

    EInvoice invoice;
    invoice.format = EInvoiceFormat::Ofd;
    // The attachment is looked for in the document's Attachs folder first. Failing that, it is
    // found anywhere in the package by a case-insensitive name ending; with several matches, the
    // last one in the entry list is taken.
    const ZipEntry* original = FindZipEntry(entries, docDir + QStringLiteral("/Attachs/original_invoice.xml"));
    if (!original)
        for (const ZipEntry& e : entries)
            if (e.path.endsWith(QStringLiteral("original_invoice.xml"), Qt::CaseInsensitive))
                original = &e;
    if (original) {
        XmlTree data;
        // Both fillers return false before writing anything, so an attachment of neither kind
        // leaves the invoice untouched for the tag path below. The old-style layout is tried
        // first.
        if (data.parse(original->data, nullptr)
            && (FillOldStyleInvoice(data, &invoice) || FillFullyDigitalInvoice(data, &invoice))) {
            invoice.format = EInvoiceFormat::Ofd;
            FillFromCustomDatas(ofd, &invoice);
            return EInvoiceFields::CheckedReading(invoice);
        }
    }

    XmlTree document;
    // The parse result is not checked here; whichever source filled the fields, a reading without
    // a number is refused below.
    ParseEntry(entries, docRoot, &document);
    FillFromTags(entries, docDir, document, &invoice);
    FillFromCustomDatas(ofd, &invoice);
    if (invoice.number.trimmed().isEmpty())
        return EInvoiceFields::Refusal(QStringLiteral("OFD文件中找不到发票的字段"));
    // A tagged reading without an invoice code counts as fully digital, matching
    // FillFullyDigitalInvoice, which clears the code for that kind.
    invoice.fullyDigital = invoice.code.trimmed().isEmpty();
    return EInvoiceFields::CheckedReading(invoice);
}

EInvoiceReading ReadEInvoiceOfd(const QByteArray& bytes)
{
    QVector<ZipEntry> entries;
    QString reason;
    // ExpandZip's reason is passed on unchanged as the refusal.
    if (!ExpandZip(bytes, &entries, &reason))
        return EInvoiceFields::Refusal(reason);
    return ReadEInvoiceOfdEntries(entries);
}
