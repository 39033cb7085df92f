#include "browse/InvoiceListLogic.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "common/InvoiceColumns.h"
#include "common/NumberText.h"

#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/sql/SqliteReader.h"

const char* const GuardNoRowsText = "请先查询发票数据，再做处理!";
const char* const GuardNoCheckedText = "请先选中发票数据，再做处理!";

// Removes leading and trailing control characters and ASCII blanks only: a
// full-width blank (U+3000) or another Unicode space is part of the text
// the user is looking for.
static QString TrimAsciiBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString CutFilter(const QString& text)
{
    if (text.size() <= FilterMaxLength)
        return text;
    const bool splitsPair = text.at(FilterMaxLength - 1).isHighSurrogate();
    return text.left(FilterMaxLength - (splitsPair ? 1 : 0));
}

InvoiceQueryStatement BuildInvoiceQuery(const InvoiceQueryConditions& c)
{
    InvoiceQueryStatement st;
    // Only the fields the list shows: every other field of every row would
    // be read and converted for nothing.
    st.sql = QStringLiteral("select ") + InvoiceListFields().join(QStringLiteral(", "))
             + QStringLiteral(" from InvoiceMaster where FStatus = :status"
                              " and FRecivetime >= :start and FRecivetime < :end");
    st.params.append({QStringLiteral(":status"), c.status});
    st.params.append(
        {QStringLiteral(":start"), c.start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")});
    // Up to the start of the next day: a time stored with fractions of a
    // second in the last second of the day still belongs to that day.
    st.params.append({QStringLiteral(":end"),
                      c.end.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")});
    const struct {
        const QString& text;
        const char* column;
        const char* name;
    } filters[] = {
        {c.orderId, "FCustOrderId", ":orderId"},
        {c.saleTaxId, "FSaleTaxID", ":saleTaxId"},
        {c.saleName, "FSaleName", ":saleName"},
    };
    for (const auto& f : filters) {
        if (f.text.isEmpty())
            continue;
        const QString text = TrimAsciiBlanks(CutFilter(f.text));
        // No stored text holds a NUL (PostgreSQL refuses one, SQLite would
        // end the pattern there and find too much): such a filter finds nothing.
        if (text.contains(QChar(0))) {
            st.sql += QStringLiteral(" and 1 = 0");
            continue;
        }
        // '%' and '_' are the user's wildcards. Every other character is
        // matched as typed: a named escape character, doubled in the text,
        // keeps PostgreSQL from reading a backslash as an escape while
        // SQLite reads it as an ordinary character.
        st.sql += QStringLiteral(" and %1 like %2 escape '!'").arg(QLatin1String(f.column), QLatin1String(f.name));
        QString pattern = text;
        pattern.replace(QLatin1Char('!'), QLatin1String("!!"));
        st.params.append({QLatin1String(f.name), QStringLiteral("%") + pattern + QStringLiteral("%")});
    }
    return st;
}

namespace {

// The rows straight from SQLite's UTF-8 texts into the row blocks.
QVector<ListRow> FetchRowsFromSqlite(SqliteReader& reader, const QVector<QVector<int>>& fieldsOf, int maxRows)
{
    const int columnCount = int(fieldsOf.size());
    QVector<ListRow> rows;
    rows.reserve(1024);
    QByteArrayView texts[InvoiceSearchColumnCount];
    QByteArray joined[InvoiceSearchColumnCount];  // columns of several fields (the cipher)
    // Status display texts by stored code: a list shows a handful of codes.
    std::vector<std::pair<QByteArray, QByteArray>> statusTexts;
    char serialText[16];
    int serial = 0;
    while (!reader.atEnd() && serial != maxRows) {
        for (int c = 0; c < columnCount; ++c) {
            const QVector<int>& fields = fieldsOf[c];
            if (fields.size() == 1) {
                texts[c] = reader.text(fields[0]);
                continue;
            }
            joined[c].resize(0);  // keeps its room for the next row's cipher
            for (int index : fields)
                joined[c].append(reader.text(index));
            texts[c] = joined[c];
        }
        const auto end = std::to_chars(serialText, serialText + sizeof serialText, ++serial).ptr;
        texts[colSerial] = QByteArrayView(serialText, end - serialText);
        const QByteArrayView code = texts[colStatus];
        auto known = std::find_if(statusTexts.begin(), statusTexts.end(),
                                  [&](const auto& entry) { return entry.first == code; });
        if (known == statusTexts.end()) {
            statusTexts.emplace_back(code.toByteArray(), StatusToText(QString::fromUtf8(code)).toUtf8());
            known = statusTexts.end() - 1;
        }
        texts[colStatus] = known->second;
        ListRow r;
        r.checked = false;
        r.cells = RowCells(texts, columnCount);
        rows.append(std::move(r));
        reader.next();
    }
    // Growth leaves up to half of the room unused, for as long as the list stays.
    rows.squeeze();
    return rows;
}

}  // namespace

QVector<ListRow> FetchInvoiceRows(DbQuery& q, int columnCount, int maxRows)
{
    columnCount = std::clamp(columnCount, int(colStatus) + 1, int(InvoiceSearchColumnCount));
    // Field positions once per column, not a name look-up per cell.
    QVector<QVector<int>> fieldsOf(columnCount);
    for (int c = 0; c < columnCount; ++c) {
        for (const QString& name : InvoiceColumnFields(c)) {
            const int index = q.fieldIndex(name);
            if (index < 0)
                throw DbError(QStringLiteral("字段 %1 不存在").arg(name));
            fieldsOf[c].append(index);
        }
    }

    SqliteReader sqlite(q);
    if (sqlite.valid())
        return FetchRowsFromSqlite(sqlite, fieldsOf, maxRows);

    QVector<ListRow> rows;
    rows.reserve(1024);
    QString texts[InvoiceSearchColumnCount];
    int serial = 0;
    while (!q.eof() && serial != maxRows) {
        for (int c = 0; c < columnCount; ++c) {
            QString& text = texts[c];
            text.clear();
            for (int index : std::as_const(fieldsOf[c]))
                text += q.fieldAsString(index);
        }
        texts[colSerial] = QString::number(++serial);
        texts[colStatus] = StatusToText(texts[colStatus]);
        ListRow r;
        r.checked = false;
        r.cells = RowCells(texts, columnCount);
        rows.append(std::move(r));
        q.next();
    }
    rows.squeeze();
    return rows;
}

QVector<ListRow> QueryInvoices(const InvoiceQueryConditions& conditions)
{
    const InvoiceQueryStatement st = BuildInvoiceQuery(conditions);
    try {
        OpenSQL(st.sql, qryExec, false, st.params);
    } catch (const DbError& e) {
        if (!qryExec)
            throw;  // nothing was run and nothing shown
        throw ListQueryFailed(e.message());
    }
    QVector<ListRow> rows = FetchInvoiceRows(*qryExec);
    qryExec->close();
    return rows;
}

static qint64 CentsOf(const QString& text)
{
    qint64 cents = 0;
    return ParseAmountCents(text, &cents) ? cents : 0;
}

// Amounts are short ASCII texts: read from the row's own bytes through a
// buffer on the stack, not a QString made for every row of every fill.
static qint64 CentsOfCell(const RowCells& cells, qsizetype column)
{
    const QByteArrayView bytes = cells.utf8(column);
    char16_t units[32];
    if (bytes.size() <= qsizetype(std::size(units))) {
        bool ascii = true;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            ascii = ascii && b < 0x80;
            units[i] = b;
        }
        if (ascii) {
            qint64 cents = 0;
            return ParseAmountCents(QStringView(units, bytes.size()), &cents) ? cents : 0;
        }
    }
    return CentsOf(cells.value(column));
}

void SelectionTotals::add(const ListRow& row, int sign)
{
    count += sign;
    amountCents += sign * CentsOfCell(row.cells, colAmount);
    taxCents += sign * CentsOfCell(row.cells, colTax);
}

SelectionTotals ComputeSelectionTotals(const ListViewData& list, bool allRows)
{
    SelectionTotals t;
    for (const ListRow& r : list.rows) {
        if (allRows || r.checked)
            t.add(r);
    }
    return t;
}

QString FormatTotal(double value)
{
    // Whole cents while they fit; a stored amount beyond that is shown as
    // the number it is, never as a wrapped-around one.
    const double cents = std::round(value * 100);
    if (std::abs(cents) < 9e18)
        return FormatCents(qint64(cents));
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    return grouped.toString(value, 'f', 2);
}

SelectionTotalTexts SelectionTotalsText(const SelectionTotals& t)
{
    return {QStringLiteral("选中的发票张数为:") + QString::number(t.count),
            QStringLiteral("选中的发票金额为:") + FormatCents(t.amountCents),
            QStringLiteral("选中的发票税额为:") + FormatCents(t.taxCents)};
}

bool CheckRowsGuard(QWidget* owner, const ListViewData& list, const QString& noRowsText, const QString& noCheckedText)
{
    if (list.rows.isEmpty()) {
        MsgBox(owner, noRowsText, mbInformation);
        return false;
    }
    for (const ListRow& r : list.rows)
        if (r.checked)
            return true;
    MsgBox(owner, noCheckedText, mbInformation);
    return false;
}
