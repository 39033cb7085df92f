/*
 * Turns the raw text an e-invoice reader pulls from a file into the stored forms and checks that
 * the figures agree. Small helpers fold full-width figures to ASCII, strip blanks including
 * ideographic and no-break spaces, and parse or format amounts as whole cents. CompleteAndCheck
 * works on a filled EInvoice in a fixed order. It tidies and checks the identifiers and date, caps
 * text lengths, and reconciles amount, tax and total. It then normalises each goods line, compares
 * the line sums with the totals and settles the invoice tax rate. CheckedReading and Refusal wrap
 * the outcome as an EInvoiceReading.
 */
#include "platform/einvoice/EInvoiceFields.h"

#include <QDate>
#include <QRegularExpression>

namespace EInvoiceFields {

namespace {

// Shared by Trimmed and WithoutBlanks, so both treat the ideographic and no-break spaces found in
// Chinese text as blank.
bool IsBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x3000) || c == QChar(0x00A0);
}

// Full-width digits, point, minus and comma as their ASCII forms: some
// invoices print their figures in the full-width range.
QString AsciiFigures(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // U+FF11 becomes '1', and the minus sign U+2212 becomes '-' just like the full-width
        // hyphen-minus.
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            out += QChar(char16_t(u - 0xFF10 + '0'));
        else if (u == 0xFF0E)
            out += u'.';
        else if (u == 0xFF0D || u == 0x2212)
            out += u'-';
        else if (u == 0xFF0C)
            out += u',';
        else
            out += c;
    }
    return out;
}

// Strips leading and trailing characters that IsBlank accepts and keeps inner ones; text made only
// of blanks gives an empty string.
QString Trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Empty text is not all stars, so a missing tax stays missing instead of counting as exempt; ASCII
// and full-width asterisks both count.
bool AllStars(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c != u'*' && c != QChar(0xFF0A))
            return false;
    return true;
}

// Sets reason only when the limit is exceeded, so callers chain checks and stop at the first field
// that is too long; length is counted in UTF-16 code units.
bool TooLong(const QString& what, const QString& value, int limit, QString* reason)
{
    if (value.size() <= limit)
        return false;
    *reason = QStringLiteral("%1过长（%2 个字符，至多 %3 个）").arg(what).arg(value.size()).arg(limit);
    return true;
}

}  // namespace

QString WithoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!IsBlank(c))
            out += c;
    return out;
}

// Folds full-width figures, drops blanks, commas and both yuan signs, then accepts at most 15
// integer digits and two decimals. "¥1,234.5" gives 123450 and "12." gives 1200, while "1.234" or
// "1e3" give nullopt. Fifteen digits times 100 stays far inside qint64.
std::optional<qint64> ParseCents(const QString& text)
{
    QString s;
    for (QChar c : AsciiFigures(text))
        if (!IsBlank(c) && c != u',' && c != u'¥' && c != QChar(0xFFE5))
            s += c;
    static const QRegularExpression pattern(QStringLiteral("^(-?)(\\d{1,15})(?:\\.(\\d{0,2}))?$"));
    const QRegularExpressionMatch m = pattern.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    qint64 cents = m.captured(2).toLongLong() * 100;
    const QString fraction = m.captured(3);
    if (fraction.size() == 1)
        cents += fraction.toInt() * 10;
    else if (fraction.size() == 2)
        cents += fraction.toInt();
    // The sign is applied last so that "-0.05" becomes -5 rather than losing its sign in a zero
    // integer part.
    return m.captured(1).isEmpty() ? cents : -cents;
}

// Always writes a point and two decimals: -5 gives "-0.05", and 123450 gives "1234.50".
QString FormatCents(qint64 cents)
{
    const bool negative = cents < 0;
    const qint64 magnitude = negative ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString NormalizeAmount(const QString& text)
{
    const std::optional<qint64> cents = ParseCents(text);
    return cents ? FormatCents(*cents) : QString();
}

// Cleans the text as ParseCents does but returns the text itself, allowing up to 15 decimals for
// counts and unit prices; invalid input gives an empty string.
QString NormalizeNumber(const QString& text)
{
    QString s;
    for (QChar c : AsciiFigures(text))
        if (!IsBlank(c) && c != u',' && c != u'¥' && c != QChar(0xFFE5))
            s += c;
    static const QRegularExpression pattern(QStringLiteral("^-?\\d{1,18}(?:\\.\\d{1,15})?$"));
    return pattern.match(s).hasMatch() ? s : QString();
}

// Accepts yyyymmdd, or year, month and day separated by 年月日, '-', '/' or '.', with an optional
// time after them that is discarded. Single-digit months and days come out zero-padded.
QString NormalizeDate(const QString& text)
{
    const QString s = Trimmed(AsciiFigures(text));
    static const QRegularExpression compact(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:[\\sT]+\\d{1,2}:\\d{2}(?::\\d{2})?)?$"));
    static const QRegularExpression spelled(
        QStringLiteral("^(\\d{4})\\s*[年\\-/.]\\s*(\\d{1,2})\\s*[月\\-/"
                       ".]\\s*(\\d{1,2})\\s*日?(?:[\\sT]+\\d{1,2}:\\d{2}(?::\\d{2})?)?$"));
    QRegularExpressionMatch m = compact.match(s);
    if (!m.hasMatch())
        m = spelled.match(s);
    if (!m.hasMatch())
        return {};
    // QDate rejects impossible days such as month 13 or February 30, so those dates give an empty
    // result.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // No VAT invoice is older than the tax; one dated far ahead is a misprint.
    if (!date.isValid() || date.year() < 1994 || date.year() > 2099)
        return {};
    return date.toString(QStringLiteral("yyyyMMdd"));
}

// A fraction is read as a share of one, so "0.13" gives "13%" and "1" gives "100%". One or two
// integer digits with optional decimals and an optional percent sign give "13%" for both "13" and
// "13％". Anything else, such as an exemption word, is returned unchanged apart from removed
// blanks.
QString NormalizeTaxRate(const QString& text)
{
    const QString s = WithoutBlanks(AsciiFigures(text)).replace(QChar(0xFF05), u'%');
    static const QRegularExpression fraction(QStringLiteral("^0?\\.\\d+$|^0$|^1$|^1\\.0+$"));
    static const QRegularExpression percent(QStringLiteral("^(\\d{1,2}(?:\\.\\d+)?)%?$"));
    if (fraction.match(s).hasMatch()) {
        const double value = s.toDouble() * 100;
        return QString::number(value, 'g', 6) + u'%';
    }
    const QRegularExpressionMatch m = percent.match(s);
    if (m.hasMatch())
        return QString::number(m.captured(1).toDouble(), 'g', 6) + u'%';
    return s;
}

// Normalises inv in place and returns false at the first problem, with reason in Chinese. A null
// reason is redirected to a local so every branch can write to it. Fields normalised before a
// failure stay changed.
bool CompleteAndCheck(EInvoice& inv, QString* reason)
{
    QString scratch;
    if (!reason)
        reason = &scratch;
    for (QString* field : {&inv.buyerName, &inv.buyerAddressTel, &inv.buyerBank, &inv.sellerName, &inv.sellerAddressTel,
                           &inv.sellerBank, &inv.payee, &inv.checker, &inv.drawer})
        *field = Trimmed(*field);
    inv.remark = Trimmed(inv.remark);
    // Identifiers lose every blank, not only the outer ones, because printed numbers may be spaced
    // into groups. Tax ids are then upper-cased so the [0-9A-Z] check below also accepts
    // lower-case letters.
    for (QString* field : {&inv.code, &inv.number, &inv.checkCode, &inv.buyerTaxId, &inv.sellerTaxId})
        *field = WithoutBlanks(AsciiFigures(*field));
    inv.buyerTaxId = inv.buyerTaxId.toUpper();
    inv.sellerTaxId = inv.sellerTaxId.toUpper();

    static const QRegularExpression digits(QStringLiteral("^\\d*$"));
    static const QRegularExpression taxId(QStringLiteral("^[0-9A-Z]*$"));
    if (inv.number.isEmpty()) {
        *reason = QStringLiteral("缺少发票号码");
        return false;
    }
    if (!digits.match(inv.number).hasMatch() || inv.number.size() > 20) {
        *reason = QStringLiteral("发票号码不对：%1").arg(inv.number.left(40));
        return false;
    }
    // An empty code passes because fully digital invoices have none, whereas the number is
    // required.
    if (!digits.match(inv.code).hasMatch() || inv.code.size() > 12) {
        *reason = QStringLiteral("发票代码不对：%1").arg(inv.code.left(40));
        return false;
    }
    if (!digits.match(inv.checkCode).hasMatch() || inv.checkCode.size() > 20) {
        *reason = QStringLiteral("校验码不对：%1").arg(inv.checkCode.left(40));
        return false;
    }
    if (inv.date.isEmpty()) {
        *reason = QStringLiteral("缺少开票日期");
        return false;
    }
    // The date is replaced by its yyyymmdd form only after it parses; the error quotes the text as
    // read, cut to 40 characters.
    const QString date = NormalizeDate(inv.date);
    if (date.isEmpty()) {
        *reason = QStringLiteral("开票日期不是日期：%1").arg(inv.date.left(40));
        return false;
    }
    inv.date = date;

    const struct {
        QString what;
        QString* value;
        int limit;
    } texts[] = {
        {QStringLiteral("购买方名称"), &inv.buyerName, kMaxNameLength},
        {QStringLiteral("销售方名称"), &inv.sellerName, kMaxNameLength},
        {QStringLiteral("购买方纳税人识别号"), &inv.buyerTaxId, 20},
        {QStringLiteral("销售方纳税人识别号"), &inv.sellerTaxId, 20},
        {QStringLiteral("购买方地址、电话"), &inv.buyerAddressTel, kMaxPartyLineLength},
        {QStringLiteral("销售方地址、电话"), &inv.sellerAddressTel, kMaxPartyLineLength},
        {QStringLiteral("购买方开户行及账号"), &inv.buyerBank, kMaxPartyLineLength},
        {QStringLiteral("销售方开户行及账号"), &inv.sellerBank, kMaxPartyLineLength},
        {QStringLiteral("备注"), &inv.remark, kMaxRemarkLength},
        {QStringLiteral("收款人"), &inv.payee, kMaxPersonLength},
        {QStringLiteral("复核"), &inv.checker, kMaxPersonLength},
        {QStringLiteral("开票人"), &inv.drawer, kMaxPersonLength},
    };
    for (const auto& t : texts)
        if (TooLong(t.what, *t.value, t.limit, reason))
            return false;
    // The message names whichever id failed, or the buyer's when both fail.
    if (!taxId.match(inv.buyerTaxId).hasMatch() || !taxId.match(inv.sellerTaxId).hasMatch()) {
        *reason = QStringLiteral("纳税人识别号不对：%1")
                      .arg(taxId.match(inv.buyerTaxId).hasMatch() ? inv.sellerTaxId : inv.buyerTaxId);
        return false;
    }
    // Cipher lines lose every blank before their lengths are checked.
    for (QString& line : inv.cipher)
        line = WithoutBlanks(line);
    for (const QString& line : inv.cipher)
        if (TooLong(QStringLiteral("密码区"), line, kMaxPartyLineLength, reason))
            return false;

    // Any of amount, tax and total may be blank, and a tax printed as all stars counts as zero.
    std::optional<qint64> amounts[3];
    QString* fields[3] = {&inv.amount, &inv.tax, &inv.total};
    const QString names[3] = {QStringLiteral("金额"), QStringLiteral("税额"), QStringLiteral("价税合计")};
    for (int i = 0; i < 3; ++i) {
        const QString printed = Trimmed(*fields[i]);
        if (printed.isEmpty())
            continue;
        amounts[i] = (i == 1 && AllStars(printed)) ? std::optional<qint64>(0) : ParseCents(printed);
        if (!amounts[i]) {
            *reason = QStringLiteral("%1不是数目：%2").arg(names[i], printed.left(40));
            return false;
        }
    }
    // Two of the three figures are enough and the third is derived: an amount of 100.00 and a tax
    // of 13.00 with no total give a total of 113.00.
    const int known = int(amounts[0].has_value()) + int(amounts[1].has_value()) + int(amounts[2].has_value());
    if (known < 2) {
        *reason = QStringLiteral("缺少金额");
        return false;
    }
    if (!amounts[2])
        amounts[2] = *amounts[0] + *amounts[1];
    else if (!amounts[0])
        amounts[0] = *amounts[2] - *amounts[1];
    else if (!amounts[1])
        amounts[1] = *amounts[2] - *amounts[0];
    // A difference of one cent is tolerated for rounding. All three fields are then rewritten in
    // two-decimal form.
    if (qAbs(*amounts[0] + *amounts[1] - *amounts[2]) > 1) {
        *reason = QStringLiteral("金额 %1 加税额 %2 不等于价税合计 %3")
                      .arg(FormatCents(*amounts[0]), FormatCents(*amounts[1]), FormatCents(*amounts[2]));
        return false;
    }
    for (int i = 0; i < 3; ++i)
        *fields[i] = FormatCents(*amounts[i]);

    // The line cap applies to each list separately.
    if (inv.lines.size() > kMaxLines || inv.itemList.size() > kMaxLines) {
        *reason = QStringLiteral("货物行过多（至多 %1 行）").arg(kMaxLines);
        return false;
    }
    for (QVector<EInvoiceLine>* list : {&inv.lines, &inv.itemList}) {
        for (EInvoiceLine& line : *list) {
            line.goodsName = Trimmed(line.goodsName);
            line.model = Trimmed(line.model);
            line.unit = Trimmed(line.unit);
            // Holds references into the current line, so the length checks see the trimmed texts.
            const struct {
                QString what;
                const QString& value;
            } lineTexts[] = {{QStringLiteral("货物名称"), line.goodsName},
                             {QStringLiteral("规格型号"), line.model},
                             {QStringLiteral("单位"), line.unit}};
            for (const auto& t : lineTexts)
                if (TooLong(t.what, t.value, kMaxGoodsTextLength, reason))
                    return false;
            const QString count = Trimmed(line.count);
            const QString price = Trimmed(line.price);
            line.count = NormalizeNumber(count);
            line.price = NormalizeNumber(price);
            // A blank count or price stays blank; only text that was present but fails to parse is
            // refused.
            if ((!count.isEmpty() && line.count.isEmpty()) || (!price.isEmpty() && line.price.isEmpty())) {
                *reason = QStringLiteral("货物“%1”的数量或单价不是数目").arg(line.goodsName.left(40));
                return false;
            }
            const QString sum = Trimmed(line.sum);
            line.sum = NormalizeAmount(sum);
            const QString tax = Trimmed(line.tax);
            // An all-stars tax is kept as "*" so the line totals can skip it; any other tax must
            // be an amount.
            line.tax = AllStars(tax) ? QStringLiteral("*") : NormalizeAmount(tax);
            if ((!sum.isEmpty() && line.sum.isEmpty()) || (!tax.isEmpty() && line.tax.isEmpty())) {
                *reason = QStringLiteral("货物“%1”的金额或税额不是数目").arg(line.goodsName.left(40));
                return false;
            }
            line.taxRate = NormalizeTaxRate(line.taxRate);
            if (TooLong(QStringLiteral("税率"), line.taxRate, 20, reason))
                return false;
        }
    }

    // The item list, where there is one, carries the real lines; the
    // printed lines then only refer to it.
    const QVector<EInvoiceLine>& counted = inv.itemList.isEmpty() ? inv.lines : inv.itemList;
    // Each total is compared only when every counted line has that value, so one blank sum or tax
    // skips that comparison; lines with a "*" tax add nothing to the tax total.
    if (!counted.isEmpty()) {
        qint64 sumTotal = 0;
        qint64 taxTotal = 0;
        bool sumsKnown = true;
        bool taxesKnown = true;
        // Every non-empty sum and tax was produced by NormalizeAmount above, so ParseCents always
        // succeeds on it.
        for (const EInvoiceLine& line : counted) {
            if (line.sum.isEmpty())
                sumsKnown = false;
            else
                sumTotal += *ParseCents(line.sum);
            if (line.tax.isEmpty())
                taxesKnown = false;
            else if (line.tax != u"*")
                taxTotal += *ParseCents(line.tax);
        }
        if (sumsKnown && qAbs(sumTotal - *amounts[0]) > 1) {
            *reason = QStringLiteral("货物行的金额合计 %1 不等于发票金额 %2")
                          .arg(FormatCents(sumTotal), FormatCents(*amounts[0]));
            return false;
        }
        if (taxesKnown && qAbs(taxTotal - *amounts[1]) > 1) {
            *reason = QStringLiteral("货物行的税额合计 %1 不等于发票税额 %2")
                          .arg(FormatCents(taxTotal), FormatCents(*amounts[1]));
            return false;
        }
        // The common rate is the first line's rate if every line shares it, otherwise empty, and
        // it fills inv.taxRate only when the file gave no rate.
        QString rate = counted.first().taxRate;
        for (const EInvoiceLine& line : counted)
            if (line.taxRate != rate)
                rate.clear();
        if (inv.taxRate.isEmpty())
            inv.taxRate = rate;
    }
    // Runs even when there are no lines, so a rate taken from the file is also normalised.
    inv.taxRate = NormalizeTaxRate(inv.taxRate);
    return true;
}

// Takes the invoice by value and returns it as far as it was completed, whether or not the checks
// passed, together with ok and reason.
EInvoiceReading CheckedReading(EInvoice invoice)
{
    EInvoiceReading reading;
    reading.ok = CompleteAndCheck(invoice, &reading.reason);
    reading.invoice = std::move(invoice);
    return reading;
}

// Gives a reading with ok false, a default-constructed invoice and the given reason.
EInvoiceReading Refusal(const QString& reason)
{
    EInvoiceReading reading;
    reading.reason = reason;
    return reading;
}

}  // namespace EInvoiceFields
