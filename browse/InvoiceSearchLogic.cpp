/*
 * Turns the text typed in the search field into words, the words into SQL conditions over
 * InvoiceMaster, and the rows found into a count and highlighted spans. SearchWords drops control
 * characters, makes full-width digits half-width and splits on any space. SearchTerms gives each
 * word an escaped like pattern and, where it reads as a money amount, its cents.
 * BuildInvoiceSearch joins one SearchTermCondition per word with "and", orders newest received
 * first and asks for one row past SearchRowCap. RunInvoiceSearch uses that extra row to set the
 * result's more flag, and SearchMarks marks cells by the same words so the highlight matches the
 * search.
 */
#include "browse/InvoiceSearchLogic.h"

#include <algorithm>
#include <iterator>

#include "common/InvoiceColumns.h"
#include "common/NumberText.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

const char* const SearchEmptyText =
    "请输入要查找的发票代码、发票号码、销方税号、销方名称、订单号或金额，几个词用空格隔开。";
const char* const SearchRunningText = "正在查询……";
const char* const SearchFailedText = "查询没有完成。";

namespace {

// The columns a word is looked for in, as part of their text.
constexpr InvoiceListColumn kTextColumns[] = {colInvCode, colInvNumber, colSaleTaxId, colSaleName, colOrderId};

QString FieldOf(int column)
{
    // The column's first field; an empty text if the column lists none.
    return InvoiceColumnFields(column).value(0);
}

bool SeparatesWords(QChar c)
{
    // isSpace also covers Unicode spaces such as the ideographic space an input method may type,
    // so those separate words too.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c.isSpace();
}

// A control character typed or pasted into the field is no part of what
// the clerk means: dropped, so "a<NUL>b" is the word "ab" (PostgreSQL
// refuses a NUL in a text anyway).
bool IsDropped(QChar c)
{
    // Tab, newline and the other spacing controls are control characters too, but they are kept
    // here so that they still split words.
    return c.category() == QChar::Other_Control && !SeparatesWords(c);
}

// Invoice numbers, codes, tax ids and amounts are stored with half-width
// digits; an input method in full-width mode types ０-９, "，" and "．".
QChar HalfWidth(QChar c)
{
    const char16_t u = c.unicode();
    // U+FF10 to U+FF19 map in order onto '0' to '9', e.g. U+FF15 gives '5'.
    if (u >= 0xFF10 && u <= 0xFF19)
        return QChar(char16_t(u'0' + (u - 0xFF10)));
    if (u == 0xFF0C)
        return u',';
    if (u == 0xFF0E)
        return u'.';
    return c;
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Digits with "," between groups of three, the first group of one to three:
// the text without its commas in *digits.
bool ReadGroupedDigits(QStringView text, QString* digits)
{
    // Only the true answer fills *digits; after false it may hold part of the text.
    digits->clear();
    if (text.isEmpty())
        return false;
    // Without commas any run of digits is accepted, e.g. "1234567"; with them "1,234,567" gives
    // "1234567", while "12,34" and ",123" fail.
    if (!text.contains(u',')) {
        for (QChar c : text)
            if (!IsAsciiDigit(c))
                return false;
        *digits = text.toString();
        return true;
    }
    const QList<QStringView> groups = text.split(u',');
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView g = groups.at(i);
        if (g.isEmpty() || g.size() > 3 || (i > 0 && g.size() != 3))
            return false;
        for (QChar c : g)
            if (!IsAsciiDigit(c))
                return false;
        digits->append(g);
    }
    return true;
}

}  // namespace

QStringList SearchWords(const QString& text)
{
    QStringList words;
    QString cut;
    const QString typed = CutFilter(text);
    cut.reserve(typed.size());
    for (QChar c : typed)
        if (!IsDropped(c))
            cut.append(HalfWidth(c));
    qsizetype start = -1;
    for (qsizetype i = 0; i <= cut.size(); ++i) {
        const bool separator = i == cut.size() || SeparatesWords(cut.at(i));
        if (!separator && start < 0)
            start = i;
        if (separator && start >= 0) {
            words << cut.mid(start, i - start);
            start = -1;
        }
    }
    return words;
}

bool ParseSearchAmount(QStringView word, qint64* cents)
{
    bool negative = false;
    // A minus is taken before or after the yuan sign, so "-¥12" and "¥-12" are both minus 12 yuan;
    // "--12" fails in ReadGroupedDigits.
    if (word.startsWith(u'-')) {
        negative = true;
        word = word.mid(1);
    }
    if (word.startsWith(u'¥') || word.startsWith(u'￥'))
        word = word.mid(1);
    if (!negative && word.startsWith(u'-')) {
        negative = true;
        word = word.mid(1);
    }
    const qsizetype point = word.indexOf(u'.');
    QString whole;
    // The whole part must not be empty, so ".5" is no amount, and "12." is refused below.
    if (!ReadGroupedDigits(point < 0 ? word : word.left(point), &whole))
        return false;
    QStringView fraction = point < 0 ? QStringView() : word.mid(point + 1);
    if (point >= 0 && fraction.isEmpty())
        return false;
    for (QChar c : fraction)
        if (!IsAsciiDigit(c))
            return false;
    // A third decimal other than 0 is no amount of cents: nothing equals it.
    for (qsizetype i = 2; i < fraction.size(); ++i)
        if (fraction.at(i) != u'0')
            return false;
    // Leading zeros go before the length check, so "0001" counts as one digit; 14 digits times 100
    // stays far inside qint64.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    // Amounts of the invoice tables stay below 10^14 yuan.
    if (whole.size() > 14)
        return false;
    // Example: "¥1,234.50" gives whole "1234" and fraction "50", so 123400 + 50 = 123450 cents;
    // "12.340" gives 1234.
    qint64 value = whole.toLongLong() * 100;
    if (fraction.size() >= 1)
        value += (fraction.at(0).unicode() - u'0') * 10;
    if (fraction.size() >= 2)
        value += fraction.at(1).unicode() - u'0';
    *cents = negative ? -value : value;
    return true;
}

QList<SearchTerm> SearchTerms(const QString& text)
{
    QList<SearchTerm> terms;
    for (const QString& word : SearchWords(text)) {
        SearchTerm t;
        t.word = word;
        // '!' escapes: PostgreSQL would read a backslash as the escape of
        // the pattern, SQLite as an ordinary character; with a named one
        // both take every character of the word as typed.
        QString pattern = word;
        // The escape character is doubled first so the escapes added next are not doubled again;
        // "50%_x" becomes the pattern "%50!%!_x%".
        pattern.replace(u'!', QLatin1String("!!"));
        pattern.replace(u'%', QLatin1String("!%"));
        pattern.replace(u'_', QLatin1String("!_"));
        t.pattern = u'%' + pattern + u'%';
        t.amount = ParseSearchAmount(word, &t.cents);
        terms << t;
    }
    return terms;
}

// One bracketed "or" of a like test on each text column and, for an amount, three cents
// comparisons; w keeps this word's parameter names apart from the others', and prefix lets a
// caller qualify each field with a table name.
QString SearchTermCondition(const SearchTerm& term, int w, const QString& prefix, SqlParams* params)
{
    QStringList matches;
    for (int c = 0; c < int(std::size(kTextColumns)); ++c) {
        // One name a use: not every driver binds a name used twice.
        const QString name = QStringLiteral(":w%1t%2").arg(w).arg(c);
        matches << QStringLiteral("%1%2 like %3 escape '!'").arg(prefix, FieldOf(kTextColumns[c]), name);
        params->append({name, term.pattern});
    }
    if (term.amount) {
        // Whole cents compared: a stored binary fraction (SQLite's
        // REAL) is not exactly the decimal the clerk typed.
        const QString amount = prefix + FieldOf(colAmount);
        const QString tax = prefix + FieldOf(colTax);
        // A word matches the amount, the tax or their sum, so a total typed from the paper invoice
        // finds it too.
        const QString sums[] = {amount, tax, QStringLiteral("(%1 + %2)").arg(amount, tax)};
        for (int s = 0; s < 3; ++s) {
            const QString name = QStringLiteral(":w%1a%2").arg(w).arg(s);
            matches << QStringLiteral("round(%1 * 100) = %2").arg(sums[s], name);
            params->append({name, term.cents});
        }
    }
    return u'(' + matches.join(QLatin1String(" or ")) + u')';
}

QString SearchFieldList(const QString& prefix)
{
    QStringList fields;
    // Each field once, in the order of its first column, so a field shared by two columns is
    // selected once.
    for (int c = 0; c < InvoiceSearchColumnCount; ++c)
        for (const QString& field : InvoiceColumnFields(c))
            if (!fields.contains(prefix + field))
                fields << prefix + field;
    return fields.join(QLatin1String(", "));
}

InvoiceQueryStatement BuildInvoiceSearch(const QString& text, bool withLimit)
{
    InvoiceQueryStatement st;
    const QList<SearchTerm> terms = SearchTerms(text);
    // No words gives an empty statement; the caller decides what an empty search shows.
    if (terms.isEmpty())
        return st;
    QStringList conditions;
    for (qsizetype w = 0; w < terms.size(); ++w)
        conditions << SearchTermCondition(terms.at(w), int(w), QString(), &st.params);
    // The index id after the time of receipt keeps the order fixed among invoices received at the
    // same moment.
    st.sql = QStringLiteral("select ") + SearchFieldList(QString()) + QStringLiteral(" from InvoiceMaster where ")
             + conditions.join(QLatin1String(" and "))
             + QStringLiteral(" order by %1 desc, %2").arg(FieldOf(colReceived), FieldOf(colIndexId));
    if (withLimit)
        st.sql += QStringLiteral(" limit %1").arg(SearchRowCap + 1);
    return st;
}

InvoiceSearchResult RunInvoiceSearch(DbQuery& query, const InvoiceQueryStatement& statement)
{
    InvoiceSearchResult result;
    query.setSql(statement.sql);
    for (const auto& p : statement.params)
        query.bindValue(p.first, p.second);
    query.open();
    try {
        result.rows = FetchInvoiceRows(query, InvoiceSearchColumnCount, SearchRowCap + 1);
    } catch (...) {
        query.close();
        throw;
    }
    query.close();
    // The extra row is dropped again; it served only to set more.
    if (result.rows.size() > SearchRowCap) {
        result.more = true;
        result.rows.resize(SearchRowCap);
    }
    return result;
}

QString SearchResultText(const InvoiceSearchResult& result)
{
    // More than the cap: the text asks for another word or a fuller number rather than giving a
    // count.
    if (result.more)
        return QStringLiteral("找到的发票超过%1张，这里只列出最近接收的%1张。请再输入一个词（用空格隔开），"
                              "或输入更完整的号码、名称，缩小查询范围。")
            .arg(SearchRowCap);
    if (result.rows.isEmpty())
        return QStringLiteral("没有找到符合条件的发票。");
    return QStringLiteral("找到%1张发票。").arg(result.rows.size());
}

QVector<SearchMark> SearchMarks(int column, const QString& cell, const QStringList& words)
{
    QVector<SearchMark> marks;
    if (cell.isEmpty())
        return marks;
    // Amount cells are marked whole, and only when some word parses to exactly the cell's cents.
    if (column == colAmount || column == colTax) {
        qint64 cellCents = 0;
        if (!ParseAmountCents(cell, &cellCents))
            return marks;
        for (const QString& word : words) {
            qint64 cents = 0;
            if (ParseSearchAmount(word, &cents) && cents == cellCents)
                return {{0, int(cell.size())}};
        }
        return marks;
    }
    // Columns no word is searched in get no marks.
    if (std::find(std::begin(kTextColumns), std::end(kTextColumns), column) == std::end(kTextColumns))
        return marks;
    for (const QString& word : words)
        for (qsizetype at = cell.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = cell.indexOf(word, at + 1, Qt::CaseInsensitive))
            marks.append({int(at), int(word.size())});
    // Sorted spans that overlap or touch merge: in "ABCABC" the words "BC" and "CA" mark (1,2),
    // (2,2) and (4,2), which merge to (1,5).
    std::sort(marks.begin(), marks.end(), [](const SearchMark& a, const SearchMark& b) { return a.start < b.start; });
    QVector<SearchMark> joined;
    for (const SearchMark& m : marks) {
        if (!joined.isEmpty() && m.start <= joined.last().start + joined.last().length)
            joined.last().length = std::max(joined.last().length, m.start + m.length - joined.last().start);
        else
            joined.append(m);
    }
    return joined;
}
