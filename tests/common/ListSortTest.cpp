/*
 * Tests the list-view column sort against quadratic reference versions in the literal namespace.
 * ExchangeSortOrder is compared on random rank vectors, and SortListViewByColumn on random invoice
 * lists under two locales. Table cases pin how each column compares values: as numbers, as exact
 * whole numbers, or as text in GBK order. Other cases cover how caption arrows toggle and move,
 * how ties land, and what happens with empty, single-row and unconvertible columns. RowCells is
 * checked for keeping texts through its QStringList and UTF-8 constructors.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <random>

#include "common/Commonu.h"
#include "common/ExchangeOrder.h"
#include "platform/AppError.h"
#include "tools/reference/LiteralSort.h"

namespace {

// Every view built here starts from these captions, so arrow changes are judged against the same
// list.
const QStringList& kCaptions = InvoiceListCaptions();

ListRow makeRow(const QStringList& cells, int image, bool checked = false)
{
    ListRow row;
    row.cells = cells;
    row.imageIndex = image;
    row.checked = checked;
    return row;
}

// A view of 16 columns whose column `column` holds values[i]; the other
// cells tell the rows apart so a misplaced cell shows.
ListViewData viewWithColumn(int column, const QStringList& values)
{
    ListViewData view;
    view.captions = kCaptions;
    for (int i = 0; i < values.size(); ++i) {
        QStringList cells;
        for (int c = 0; c < kCaptions.size(); ++c)
            cells << QStringLiteral("r%1c%2").arg(i).arg(c);
        // Only the column under test is overwritten; the rest keep names such as "r1c0", so a cell
        // that travels without its row is visible.
        cells[column] = values[i];
        // The image index equals the creation row and only even rows start checked, so both show
        // whether a row moved as a unit.
        view.rows.append(makeRow(cells, i, i % 2 == 0));
    }
    return view;
}

QStringList column(const ListViewData& view, int c)
{
    QStringList out;
    for (const ListRow& row : view.rows)
        out << row.cells.value(c);
    return out;
}

void expectSameView(const ListViewData& expected, const ListViewData& actual, const std::string& what)
{
    // ASSERT stops at the first difference, comparing captions (and so arrows) before each row's
    // image, cells and check state.
    ASSERT_EQ(expected.captions, actual.captions) << what;
    ASSERT_EQ(expected.rows.size(), actual.rows.size()) << what;
    for (int i = 0; i < expected.rows.size(); ++i) {
        ASSERT_EQ(expected.rows[i].imageIndex, actual.rows[i].imageIndex) << what << " row " << i;
        ASSERT_EQ(expected.rows[i].cells, actual.rows[i].cells) << what << " row " << i;
        ASSERT_EQ(expected.rows[i].checked, actual.rows[i].checked) << what << " row " << i;
    }
}

void randomClicks(std::mt19937& rng, const QStringList& amounts, const QStringList& wholes, const QStringList& texts,
                  const QStringList& statuses)
{
    // Each of 400 rounds builds 0 to 45 rows and then clicks four random columns. Both copies are
    // compared after every click, so repeated clicks on one column exercise the direction toggle.
    for (int round = 0; round < 400; ++round) {
        const int n = std::uniform_int_distribution<int>(0, 45)(rng);
        ListViewData view;
        view.captions = kCaptions;
        // A few values of each list per round, from a different place each time.
        const int offset = std::uniform_int_distribution<int>(0, 99)(rng);
        auto pick = [&](const QStringList& from, int limit) {
            // k stays below the alphabet size of 1 to 8 values, so small alphabets produce many
            // ties.
            const int k = std::uniform_int_distribution<int>(0, std::min<int>(limit, from.size()) - 1)(rng);
            return from[(offset + k) % from.size()];
        };
        const int alphabet = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < n; ++i) {
            QStringList cells(kCaptions.size());
            cells[colSerial] = pick(wholes, alphabet);
            cells[colOrderId] = pick(texts, alphabet);
            cells[colCustTaxId] = pick(wholes, alphabet);  // all whole numbers: compared as numbers
            cells[colAmount] = pick(amounts, alphabet);
            cells[colTax] = pick(amounts, alphabet);
            cells[colStatus] = pick(statuses, alphabet);
            // The customer name draws from texts and whole numbers together, so in a given round
            // that column may hold only whole numbers or a mix that must compare as text.
            cells[colCustName] = pick(texts + wholes, alphabet + 3);
            view.rows.append(makeRow(cells, i, std::uniform_int_distribution<int>(0, 1)(rng) == 1));
        }
        // The copy goes through the reference sort in step with the real one, click by click.
        ListViewData expected = view;
        for (int click = 0; click < 4; ++click) {
            const int columns[] = {colSerial, colOrderId, colCustTaxId, colAmount, colTax, colStatus, colCustName};
            const int c = columns[std::uniform_int_distribution<int>(0, 6)(rng)];
            literal::sortListView(expected, c);
            SortListViewByColumn(view, c);
            expectSameView(expected, view, "round " + std::to_string(round) + " click " + std::to_string(click));
        }
    }
}

}  // namespace

// The fast order against the all-pairs exchange on plain ranks: many sizes,
// alphabets from one value (all ties) to all distinct.
TEST(ExchangeSortOrder, MatchesAllPairsExchangeOnRandomRanks)
{
    // A fixed seed makes any failing round reproducible.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        // Most rounds use up to 40 elements, and the last 500 rounds use up to 300.
        const int n = std::uniform_int_distribution<int>(0, round < 2500 ? 40 : 300)(rng);
        // Every third round allows up to n distinct values (mostly all different); the others
        // allow up to 6 (many ties). std::max keeps the range valid when n is 0.
        const int alphabet = std::uniform_int_distribution<int>(1, std::max(1, round % 3 == 0 ? n : 6))(rng);
        std::vector<int> rank(n);
        for (int& r : rank)
            r = std::uniform_int_distribution<int>(0, alphabet - 1)(rng);
        // Dense ranks, as the sort hands them over.
        std::vector<int> present(alphabet, 0);
        for (int r : rank)
            present[r] = 1;
        // dense[v] counts the used values below v. For ranks {0,3,3} with alphabet 4, present is
        // {1,0,0,1}, dense is {0,1,1,1}, and the ranks become {0,1,1}.
        std::vector<int> dense(alphabet, 0);
        for (int v = 1; v < alphabet; ++v)
            dense[v] = dense[v - 1] + present[v - 1];
        for (int& r : rank)
            r = dense[r];

        const std::vector<int> expected = literal::exchangeOrder(rank, true);
        ASSERT_EQ(expected, ExchangeSortOrder(rank)) << "round " << round << " n " << n;
    }
}

// Large groups of equal values are resolved another way than small ones
// (or ones that mostly grow at their end): a few values over up to 9000
// rows, with a lone largest and smallest value among them, so both ways
// meet in one order.
TEST(ExchangeSortOrder, MatchesAllPairsExchangeWithLargeGroups)
{
    std::mt19937 rng(20240612);
    for (const int n : {1025, 3000, 9000}) {
        for (const int alphabet : {1, 2, 3, 40}) {
            std::vector<int> rank(n);
            for (int& r : rank)
                r = std::uniform_int_distribution<int>(1, alphabet)(rng);
            // One element becomes the lone smallest value and another the lone largest; if both
            // draws hit the same index, only the largest remains.
            rank[std::uniform_int_distribution<int>(0, n - 1)(rng)] = 0;
            rank[std::uniform_int_distribution<int>(0, n - 1)(rng)] = alphabet + 1;
            const std::vector<int> expected = literal::exchangeOrder(rank, true);
            ASSERT_EQ(expected, ExchangeSortOrder(rank)) << "n " << n << " alphabet " << alphabet;
        }
    }
}

// The whole column click against the quadratic reference on random invoice
// lists: numeric columns, whole-number columns and text columns (Chinese
// included), clicked repeatedly so both directions and the arrow moves occur.
// Under the C locale and under one with a decimal comma, whose own form the
// amounts may also take.
TEST(SortListViewByColumn, MatchesLiteralSortOnRandomLists)
{
    // The German locale uses a decimal comma, so amounts are also read with the locale's own
    // separator.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const bool comma = locale.decimalPoint() == QStringLiteral(",");
        SCOPED_TRACE(locale.name().toStdString());
        // The generator is reseeded for each locale, so each locale's random lists do not depend
        // on the other run.
        std::mt19937 rng(7);
        QStringList amounts = {"9.5",  "10.25", "-3",   "0",    "100", "9.50", "1e2", "0.001", "12345678901234567891",
                               "-0.0", "-0.25", "-9.5", "-1e-3"};
        // Under a comma locale, amounts also appear in comma form, alongside a point form that
        // must still be read.
        if (comma)
            amounts << "9,5"
                    << "1,5"
                    << "-0,25"
                    << "1.5";
        // The whole numbers include a leading blank, a plus sign, leading zeros, negative zero and
        // values above the 64-bit range, all of which must compare exactly.
        const QStringList wholes = {"12",
                                    "3",
                                    " -5",
                                    "+3",
                                    "007",
                                    "7",
                                    "-0",
                                    "12345678901234567890",
                                    "12345678901234567891",
                                    "-0012345678901234567895",
                                    "99999999999999999"};
        const QStringList texts = {"北京", "上海", "天津", "a", "B", "10", "9A", "", "公司", "上海A", "b"};
        const QStringList statuses = {"新接收", "已对票", "认证成功"};
        randomClicks(rng, amounts, wholes, texts, statuses);
    }
    // The default locale is reset so later tests do not read numbers the German way.
    QLocale::setDefault(QLocale::c());
}

TEST(SortListViewByColumn, ReadsPointAndTheLocalesOwnSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Under the German locale both "." and "," are decimal separators, giving -2, 1.5, 9,5, 10.25.
    ListViewData view = viewWithColumn(colAmount, {"10.25", "9,5", "1.5", "-2"});
    SortListViewByColumn(view, colAmount);
    EXPECT_EQ((QStringList{"-2", "1.5", "9,5", "10.25"}), column(view, colAmount));
    EXPECT_EQ("↑金额", view.captions[colAmount]);

    QLocale::setDefault(QLocale::c());
    view = viewWithColumn(colTax, {"1.5", "9,5"});
    // Under the C locale "9,5" is not a number, so sorting this numeric column throws.
    EXPECT_THROW(SortListViewByColumn(view, colTax), ConversionError);
}

TEST(RowCells, KeepTheirTexts)
{
    const QString longText(70000, QChar(u'长'));  // beyond 16-bit offsets
    const QStringList texts = {"", "a", "北京 公司", QString::fromUtf16(u"\U0001F600x"), "ü", longText, "end"};
    RowCells cells = texts;
    EXPECT_EQ(texts, cells.toList());
    // Reading past the end gives a null QString instead of failing.
    EXPECT_EQ(QString(), cells.value(7));
    // Writing index 9 into a 7-cell row grows it to 10 cells.
    cells[9] = "nine";
    EXPECT_EQ(10, cells.size());
    EXPECT_EQ("nine", cells.value(9));
    EXPECT_EQ("end", cells.value(6));
    EXPECT_EQ(longText, cells.value(5));
    // From UTF-8 bytes: the same row, also where the texts' own widths
    // would lay the block out otherwise (22000 ASCII characters).
    const QStringList wideByUnits = {QString(22000, u'a'), "b"};
    const QByteArray a = wideByUnits[0].toUtf8();
    const QByteArrayView views[] = {a, "b"};
    EXPECT_EQ(RowCells(wideByUnits), RowCells(views, 2));
    EXPECT_EQ(wideByUnits, RowCells(views, 2).toList());
    EXPECT_NE(RowCells(wideByUnits), RowCells(views, 1));
    // A lone surrogate cannot be stored as UTF-8: it reads back as U+FFFD.
    const RowCells lone = QStringList{QString(QChar(0xD800)) + "x"};
    EXPECT_EQ(QString(QChar(QChar::ReplacementCharacter)) + "x", lone.value(0));
}

TEST(SortListViewByColumn, ArrowsToggleAndMove)
{
    ListViewData view = viewWithColumn(colAmount, {"9.5", "10.25", "1"});
    struct Step {
        int column;
        QString amountCaption;
        QString orderCaption;
        QStringList amounts;
    };
    // Clicking the same column flips between ↑ and ↓; clicking another column strips the arrow
    // from the previous one and starts the new column ascending.
    const Step steps[] = {
        {colAmount, "↑金额", "订单号", {"1", "9.5", "10.25"}},
        {colAmount, "↓金额", "订单号", {"10.25", "9.5", "1"}},
        {colAmount, "↑金额", "订单号", {"1", "9.5", "10.25"}},
        {colOrderId, "金额", "↑订单号", {}},
        {colOrderId, "金额", "↓订单号", {}},
    };
    for (const Step& s : steps) {
        SortListViewByColumn(view, s.column);
        EXPECT_EQ(s.amountCaption, view.captions[colAmount]);
        EXPECT_EQ(s.orderCaption, view.captions[colOrderId]);
        if (!s.amounts.isEmpty()) {
            EXPECT_EQ(s.amounts, column(view, colAmount));
        }
        // viewWithColumn checks only even rows, yet after each click every row is checked, so
        // sorting sets the check on all rows.
        for (const ListRow& row : view.rows)
            EXPECT_TRUE(row.checked);
    }
}

TEST(SortListViewByColumn, ComparisonTable)
{
    struct Case {
        const char* name;
        int column;
        QStringList values;
        QStringList ascending;
    };
    // Each case gives unsorted values and their ascending order. A trailing blank turns "3 " into
    // text, so "12" comes first by character, while a leading blank and a sign still count as
    // whole numbers. "-0" sorts above every negative value, and leading zeros do not make a number
    // longer.
    const Case cases[] = {
        {"amount as number", colAmount, {"10.25", "9.5"}, {"9.5", "10.25"}},
        {"text when one value is not a whole number", colInvCode, {"9A", "10"}, {"10", "9A"}},
        {"whole numbers compare as numbers", colInvCode, {"12", " -5", "3", "+4"}, {" -5", "3", "+4", "12"}},
        {"trailing blank makes it text", colInvCode, {"12", "3 "}, {"12", "3 "}},
        {"Chinese in GBK (pinyin) order", colSaleName, {"天津", "北京", "上海"}, {"北京", "上海", "天津"}},
        {"upper case before lower case", colSaleName, {"b", "a", "B"}, {"B", "a", "b"}},
        {"empty text first", colSaleName, {"x", "", "x"}, {"", "x", "x"}},
        {"running number", colSerial, {"10", "2", "1"}, {"1", "2", "10"}},
        {"long whole numbers exactly",
         colIndexId,
         {"310000000000000012350", "310000000000000012345", "310000000000000012340", "310000000000000012360"},
         {"310000000000000012340", "310000000000000012345", "310000000000000012350", "310000000000000012360"}},
        {"sign, then length without leading zeros",
         colCustTaxId,
         {"-100000000000000000001", "0000000000000000000009", "-100000000000000000002", "-0", "12345678901234567890"},
         {"-100000000000000000002", "-100000000000000000001", "-0", "0000000000000000000009", "12345678901234567890"}},
        {"negative amounts",
         colAmount,
         {"0.5", "-0.25", "-0.0", "-0.5", "-1e3"},
         {"-1e3", "-0.5", "-0.25", "-0.0", "0.5"}},
        {"whole amounts exactly too",
         colAmount,
         {"12345678901234567891", "12345678901234567890"},
         {"12345678901234567890", "12345678901234567891"}},
    };
    for (const Case& c : cases) {
        ListViewData view = viewWithColumn(c.column, c.values);
        SortListViewByColumn(view, c.column);
        EXPECT_EQ(c.ascending, column(view, c.column)) << c.name;
        // The row's other cells and its image travel with it.
        for (const ListRow& row : view.rows)
            EXPECT_EQ(QStringLiteral("r%1c0").arg(row.imageIndex), row.cells[colSelect]) << c.name;
    }
}

TEST(SortListViewByColumn, TiesKeepTheExchangeOrder)
{
    // Four equal amounts among others: where each lands is fixed by the
    // exchange, not by a stable sort.
    ListViewData view = viewWithColumn(colAmount, {"5", "5", "1", "5", "2", "5"});
    ListViewData expected = view;
    // The reference sorts a copy, so it can be compared with the real sort's result on the same
    // input.
    literal::sortListView(expected, colAmount);
    SortListViewByColumn(view, colAmount);
    expectSameView(expected, view, "ties");
    QList<int> images;
    for (const ListRow& row : view.rows)
        images << row.imageIndex;
    EXPECT_EQ((QList<int>{2, 4, 0, 3, 1, 5}), images);  // a stable sort gives 2 4 0 1 3 5
}

TEST(SortListViewByColumn, EmptyViewIsLeftAlone)
{
    ListViewData view;
    view.captions = kCaptions;
    view.captions[colAmount] = "↑金额";
    // With no rows there is nothing to sort, and the existing arrow is kept instead of toggled.
    SortListViewByColumn(view, colAmount);
    EXPECT_EQ("↑金额", view.captions[colAmount]);
    EXPECT_TRUE(view.rows.isEmpty());
}

TEST(SortListViewByColumn, NonNumberInNumericColumnStopsWithArrowsRemoved)
{
    // The empty amount is not a number, so the sort stops with ConversionError. It removes the
    // arrows from every caption, including the one on another column, and leaves the rows in their
    // order.
    ListViewData view = viewWithColumn(colAmount, {"3", "", "1"});
    view.captions[colAmount] = "↓金额";
    view.captions[colInvNumber] = "↑发票号码";
    const QVector<ListRow> before = view.rows;
    EXPECT_THROW(SortListViewByColumn(view, colAmount), ConversionError);
    EXPECT_EQ("金额", view.captions[colAmount]);
    EXPECT_EQ("发票号码", view.captions[colInvNumber]);
    ASSERT_EQ(before.size(), view.rows.size());
    for (int i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].cells, view.rows[i].cells);
        EXPECT_EQ(before[i].checked, view.rows[i].checked);
    }
}

TEST(SortListViewByColumn, SingleRowIsNeverConverted)
{
    // A lone row is never compared, so even an empty tax value raises no error; the caption still
    // gains ↑ and the row becomes checked.
    ListViewData view = viewWithColumn(colTax, {""});
    view.rows[0].checked = false;
    SortListViewByColumn(view, colTax);
    EXPECT_EQ("↑税额", view.captions[colTax]);
    EXPECT_TRUE(view.rows[0].checked);
}
