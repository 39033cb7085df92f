// SortListViewByColumn against the literal exchange over all pairs of rows
// (tools/reference/LiteralSort.h): the same rows in the same order (ties
// included), the same captions and check boxes, and a ConversionError in
// the same cases with the same state left behind.

#include "FuzzSupport.h"
#include "common/Commonu.h"
#include "platform/AppError.h"
#include "tools/reference/LiteralSort.h"

namespace {

// Texts that make ties, numbers that look alike, and GBK orders that differ
// from the Unicode ones.
const char* const kTokens[] = {
    "",           "0",    "1",   "01",  "-1",  "+1",  " 2",    "2 ", "10", "9", "-0",
    "1.5",        "1.50", "1e3", "inf", "nan", "0x1", "1,000", "a",  "A",  "b", "中",
    "中文",       "人",   "啊",  "１",  "∑",   "ÿ",   "é",     "€",  "-",  " ", "12345678901234567890",
    "2024-01-31", "\t3",
};

// Half the time the text is one of kTokens, which makes ties and near-equal numbers likely.
// Otherwise it is fuzzed UTF-8 text of at most 12 characters.
QString cellText(FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return QString::fromUtf8(kTokens[input.ConsumeIntegralInRange<size_t>(0, std::size(kTokens) - 1)]);
    return fuzz::utf8Text(input, 12);
}

// The caption is "列" plus one digit, so columns often share a caption. Case 0 puts an up arrow in
// front, case 1 a down arrow in front, case 2 an up arrow at the end, and cases 3 and 4 leave it
// bare. For example, digit 3 with case 1 gives "↓列3".
QString captionText(FuzzedDataProvider& input)
{
    QString caption = QStringLiteral("列") + QString::number(input.ConsumeIntegralInRange(0, 9));
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        caption.prepend(QChar(0x2191));
        break;
    case 1:
        caption.prepend(QChar(0x2193));
        break;
    case 2:
        caption.append(QChar(0x2191));
        break;  // an arrow not in front
    default:
        break;
    }
    return caption;
}

// Builds the failure report: the captions joined by '|', then one line per row with its
// imageIndex, its check flag and its escaped cells.
QString describe(const ListViewData& view)
{
    QString out = view.captions.join(u'|') + u'\n';
    for (const ListRow& row : view.rows) {
        QStringList cells;
        for (const QString& c : row.cells.toList())
            cells << fuzz::escaped(c);
        out += QStringLiteral("  [%1 %2] %3\n").arg(row.imageIndex).arg(row.checked).arg(cells.join(u' '));
    }
    return out;
}

// Rows are compared in order, and imageIndex is each row's original position. So two sorts that
// place equal-looking rows differently are told apart, which makes tie order count.
bool same(const ListViewData& a, const ListViewData& b)
{
    if (a.captions != b.captions || a.rows.size() != b.rows.size())
        return false;
    for (qsizetype i = 0; i < a.rows.size(); ++i) {
        const ListRow& x = a.rows[i];
        const ListRow& y = b.rows[i];
        if (x.cells != y.cells || x.imageIndex != y.imageIndex || x.checked != y.checked)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    ListViewData view;
    // At least one column, so the column chosen next always lies within 0..columns-1.
    const int columns = input.ConsumeIntegralInRange(1, 17);
    for (int c = 0; c < columns; ++c)
        view.captions << captionText(input);
    const int column = input.ConsumeIntegralInRange(0, columns - 1);
    const int rows = input.ConsumeIntegralInRange(0, 48);
    // Stopping when the input runs out avoids a tail of rows built from exhausted input, which
    // would all be alike.
    for (int r = 0; r < rows && input.remaining_bytes() > 0; ++r) {
        ListRow row;
        row.imageIndex = r;  // tells equal rows apart
        row.checked = input.ConsumeBool();
        // A row may have fewer cells than there are columns, or none, so the sorted column can be
        // missing from a row.
        const int cells = input.ConsumeIntegralInRange(0, columns);
        QStringList texts;
        for (int c = 0; c < cells; ++c)
            texts << cellText(input);
        row.cells = texts;
        view.rows.append(row);
    }

    // Each sort gets its own copy, so that after a ConversionError the state each one left behind
    // can be compared.
    ListViewData fast = view;
    ListViewData literal = view;
    bool fastThrew = false;
    bool literalThrew = false;
    try {
        SortListViewByColumn(fast, column);
    } catch (const ConversionError&) {
        fastThrew = true;
    }
    try {
        literal::sortListView(literal, column);
    } catch (const ConversionError&) {
        literalThrew = true;
    }
    // The check fails if only one sort threw, or if the views differ after both. The report shows
    // the column, the row count, the input and both results.
    FUZZ_CHECK(fastThrew == literalThrew && same(fast, literal),
               QStringLiteral("column %1, %2\ninput:\n%3sort (%4):\n%5literal (%6):\n%7")
                   .arg(column)
                   .arg(rows)
                   .arg(describe(view), fastThrew ? QStringLiteral("threw") : QStringLiteral("ok"), describe(fast),
                        literalThrew ? QStringLiteral("threw") : QStringLiteral("ok"), describe(literal)));
    return 0;
}
