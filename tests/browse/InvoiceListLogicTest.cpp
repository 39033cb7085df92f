// The list query, the status rules and the deletion on real databases.

#include "BrowseFixture.h"

#include <QSet>

#include "browse/InvoiceListLogic.h"
#include "browse/StatusOps.h"
#include "common/InvoiceStatus.h"
#include "common/NumberText.h"

namespace {

// The user name passed to ApplyStatusOperation and DeleteCheckedInvoices in the status and
// deletion tests below.
const QString kUser = QStringLiteral("clerk");

// Collects the key cell of each row and sorts the keys, so the query tests compare sets of
// invoices without depending on the order the query returns them in; value() gives an empty string
// for a row too short to have that cell.
QStringList Keys(const QVector<ListRow>& rows)
{
    QStringList keys;
    for (const ListRow& r : rows)
        keys << r.cells.value(colIndexId);
    keys.sort();
    return keys;
}

// Builds conditions for one status over a whole calendar month. The 15th serves only as a day
// surely inside the month, from which MonthFirstDay and MonthLastDay take the bounds; for 2024 and
// 2 the test below expects every invoice from 1 February through 29 February 2024.
InvoiceQueryConditions Month(int status, int y, int m)
{
    InvoiceQueryConditions c;
    c.status = status;
    c.start = MonthFirstDay(QDateTime(QDate(y, m, 15), QTime())).date();
    c.end = MonthLastDay(QDateTime(QDate(y, m, 15), QTime())).date();
    return c;
}

// Wraps rows with the standard captions into the ListViewData that ApplyStatusOperation and
// DeleteCheckedInvoices take.
ListViewData ListOf(QVector<ListRow> rows)
{
    ListViewData list;
    list.captions = InvoiceListCaptions();
    list.rows = std::move(rows);
    return list;
}

}  // namespace

using InvoiceQueryDb = BrowseDb;

// The end of the range must include every moment of its last day, not only its midnight, and the
// start must include midnight of the first day.
TEST_P(InvoiceQueryDb, DateRangeCoversTheWholeLastDay)
{
    add("1100", "01", isNew, at(2024, 2, 1, 0, 0, 0));      // first moment of the month
    add("1100", "02", isNew, at(2024, 2, 29, 10, 0, 0));    // last day, morning
    add("1100", "03", isNew, at(2024, 2, 29, 23, 59, 59));  // last second of the month
    // 04 and 05 lie one second before the first moment and exactly at the first moment after the
    // month, so both must stay out.
    add("1100", "04", isNew, at(2024, 1, 31, 23, 59, 59));  // previous month
    add("1100", "05", isNew, at(2024, 3, 1, 0, 0, 0));      // next month
    add("1100", "06", isMatched, at(2024, 2, 10));          // other status
    // 07 gets the same last second, then is rewritten below with half a second more, which a plain
    // comparison against 23:59:59 would miss.
    add("1100", "07", isNew, at(2024, 2, 29, 23, 59, 59));
    // stored with a fraction of a second, as a receiving program may write it
    db->exec(QStringLiteral("update InvoiceMaster set FRecivetime = :t where FIndexId = '110007'"),
             {{":t", QStringLiteral("2024-02-29 23:59:59.500")}});

    // Worked result: 01, 02, 03 and 07 are found; 04 and 05 fall outside by a second, and 06 has
    // another status.
    EXPECT_EQ(Keys(QueryInvoices(Month(isNew, 2024, 2))), (QStringList{"110001", "110002", "110003", "110007"}));
    // An error box here would mean the query failed on this backend; its texts are printed to
    // explain the failure.
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// One invoice with every shown field set, checked cell by cell in column order.
TEST_P(InvoiceQueryDb, RowsCarryTheSixteenColumns)
{
    add("3300", "00012345", isCertified, at(2024, 5, 6), [](DemoDb::Invoice& i) {
        i.custOrderId = "PO-7";
        i.custTaxId = "91330000BUYER";
        i.saleTaxId = "91110000SELLER";
        i.saleName = "卖方公司";
        i.custName = "买方公司";
        i.date = "20240501";
        i.noTaxSum = 1234.56;
        i.tax = 160.49;
        i.mm1 = "a1";
        i.mm2 = "b2";
        i.mm3 = "c3";
        i.mm4 = "d4";
        i.items.clear();
    });
    const QVector<ListRow> rows = QueryInvoices(Month(isCertified, 2024, 5));
    ASSERT_EQ(rows.size(), 1);
    // The first cell is empty and the second is the serial 1. MM1 to MM4 are joined into one cell
    // "a1b2c3d4", the status appears as text, and the key cell "330000012345" is the code "3300"
    // followed by the number "00012345".
    const QStringList expected = {
        "",        "1",      "PO-7",     "91330000BUYER", "3300",         "00012345", "91110000SELLER", "20240501",
        "1234.56", "160.49", "a1b2c3d4", "认证成功",      "330000012345", "卖方公司", "买方公司",       "否"};
    EXPECT_EQ(rows[0].cells, expected);
    // Rows come back from the query unchecked.
    EXPECT_FALSE(rows[0].checked);
}

// The order-number filter distinguishes an empty stored value from a NULL one.
TEST_P(InvoiceQueryDb, BlankOrderFilterListsEmptyButNotNullOrderNumbers)
{
    add("2200", "01", isNew, at(2024, 4, 3), [](DemoDb::Invoice& i) { i.custOrderId = ""; });
    add("2200", "02", isNew, at(2024, 4, 3), [](DemoDb::Invoice& i) { i.custOrderIdNull = true; });
    add("2200", "03", isNew, at(2024, 4, 3), [](DemoDb::Invoice& i) { i.custOrderId = "PO-9"; });

    InvoiceQueryConditions c = Month(isNew, 2024, 4);
    // Blanks trim to an empty text that is still applied as a pattern: it matches every non-NULL
    // order number, the empty one of 01 and "PO-9" of 03 alike, but never the NULL of 02.
    c.orderId = "   ";
    EXPECT_EQ(Keys(QueryInvoices(c)), (QStringList{"220001", "220003"}));
    c.orderId = "";  // an empty edit is no condition at all
    EXPECT_EQ(Keys(QueryInvoices(c)), (QStringList{"220001", "220002", "220003"}));
}

// Filter texts holding quotes, percent signs and SQL fragments must be matched as text and never
// run as SQL.
TEST_P(InvoiceQueryDb, FilterTextsAreBoundNotJoined)
{
    add("4400", "01", isNew, at(2024, 6, 2), [](DemoDb::Invoice& i) {
        i.saleName = "O'Brien 50% 贸易公司";
        i.saleTaxId = "9144AB";
    });
    add("4400", "02", isNew, at(2024, 6, 2), [](DemoDb::Invoice& i) {
        i.saleName = "北方电子有限公司";
        i.saleTaxId = "9144CD";
    });
    add("4400", "03", isNew, at(2024, 6, 2), [](DemoDb::Invoice& i) {
        i.saleName = "个体户张三";
        i.saleTaxId = "9144AB77";
        i.custOrderId = "PO\u3000318";  // a full-width blank inside
    });

    // Each case gives sale name, sale tax id and order number filters and the keys expected; the
    // filters combine with AND, so "公司" with "AB" drops 440002, whose tax id holds "CD". A filter
    // matches anywhere in the stored text, so "9144AB" also finds "9144AB77". " 50% 贸 " is trimmed
    // first, and its '%' is still a wildcard. The two injection texts find nothing.
    const struct {
        QString saleName, saleTaxId, orderId;
        QStringList keys;
    } cases[] = {
        {"O'Brien", "", "", {"440001"}},
        {" 50% 贸 ", "", "", {"440001"}},
        {"公司", "", "", {"440001", "440002"}},
        {"'; delete from InvoiceMaster; --", "", "", {}},
        {"' or '1'='1", "", "", {}},
        {"公司", "AB", "", {"440001"}},
        {"", "9144AB", "", {"440001", "440003"}},
        // Only ASCII blanks and control characters are trimmed: a full-width
        // blank is searched for.
        {"", "", "\u3000", {"440003"}},
        {"", "", " \t\u3000 ", {"440003"}},
        {"\u3000公司", "", "", {}},
    };
    // Fresh conditions for each case, so no filter carries over from the one before.
    for (const auto& k : cases) {
        InvoiceQueryConditions c = Month(isNew, 2024, 6);
        c.saleName = k.saleName;
        c.saleTaxId = k.saleTaxId;
        c.orderId = k.orderId;
        EXPECT_EQ(Keys(QueryInvoices(c)), k.keys)
            << k.saleName.toStdString() << " / " << k.saleTaxId.toStdString() << " / " << k.orderId.toStdString();
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
    // All three invoices are still there, so neither injection text deleted anything.
    EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 3);
}

// A backslash, the escape character and a NUL are matched as typed, the
// same on every engine; '%' and '_' stay wildcards.
TEST_P(InvoiceQueryDb, FilterCharactersMatchAsTyped)
{
    // The three names differ only in the middle character: a backslash, '!' and 'X'.
    add("4500", "01", isNew, at(2024, 6, 2), [](DemoDb::Invoice& i) { i.saleName = "AB\\CD"; });
    add("4500", "02", isNew, at(2024, 6, 2), [](DemoDb::Invoice& i) { i.saleName = "AB!CD"; });
    add("4500", "03", isNew, at(2024, 6, 2), [](DemoDb::Invoice& i) { i.saleName = "ABXCD"; });
    // "B\\C" in C++ is B, one backslash, C and finds only 450001, while two backslashes find
    // nothing, so a backslash escapes nothing; '!' likewise matches only itself. '_' and '%' match
    // any middle character, so all three rows. The pattern "B", NUL, "%" finds nothing, whereas a
    // pattern cut at the NUL to "B" would have matched all three.
    const struct {
        QString saleName;
        QStringList keys;
    } cases[] = {
        {"B\\C", {"450001"}},
        {"\\", {"450001"}},
        {"B\\\\C", {}},
        {"B!C", {"450002"}},
        {"!", {"450002"}},
        {"B_C", {"450001", "450002", "450003"}},
        {"B%D", {"450001", "450002", "450003"}},
        {QStringLiteral("AB") + QChar(0) + QStringLiteral("CD"), {}},
        {QStringLiteral("B") + QChar(0) + QStringLiteral("%"), {}},
        // at either end a NUL is a control character, trimmed like a blank
        {QStringLiteral("AB!") + QChar(0), {"450002"}},
    };
    // Fresh conditions for each case, as above.
    for (const auto& k : cases) {
        InvoiceQueryConditions c = Month(isNew, 2024, 6);
        c.saleName = k.saleName;
        EXPECT_EQ(Keys(QueryInvoices(c)), k.keys) << k.saleName.toStdString();
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// A pasted filter of any length is cut to what the filter edits take:
// SQLite would refuse a pattern of 50,000 bytes, PostgreSQL would look for
// all of it; cut, both find the same rows.
TEST_P(InvoiceQueryDb, LongFilterIsCutToTheEditsLength)
{
    // The longest text an edit takes: FilterMaxLength characters in all, FilterMaxLength - 2 of
    // '号' followed by "公司". It is stored both as sale name and as order number of 4600/01.
    const QString longest = QString(FilterMaxLength - 2, QChar(u'号')) + QStringLiteral("公司");
    add("4600", "01", isNew, at(2024, 6, 3), [&](DemoDb::Invoice& i) {
        i.saleName = longest;
        i.custOrderId = longest;
    });
    add("4600", "02", isNew, at(2024, 6, 3), [](DemoDb::Invoice& i) { i.saleName = "某某公司"; });
    // Each '司' takes three bytes in UTF-8, so this tail alone is 60,000 bytes.
    const QString tail(20000, QChar(u'司'));  // 60,000 bytes in UTF-8
    // One character outside the Basic Multilingual Plane, so two UTF-16 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Cut to FilterMaxLength, longest + tail becomes exactly longest and finds 460001 by either
    // field, while tail + tail leaves only '司' and finds nothing. In the emoji case the cut falls
    // inside the pair; the search must still run without an error box and find nothing, because
    // FilterMaxLength - 1 '号' in a row is more than 460001 holds.
    const struct {
        const char* what;
        QString saleName;
        QString orderId;
        QStringList keys;
    } cases[] = {
        {"the stored text, then more", longest + tail, {}, {"460001"}},
        {"as an order number", {}, longest + tail, {"460001"}},
        {"nothing like it", tail + tail, {}, {}},
        {"a pair of units at the cut is not halved", QString(FilterMaxLength - 1, QChar(u'号')) + emoji + tail, {}, {}},
        {"short texts as before", "某某", {}, {"460002"}},
    };
    // SCOPED_TRACE names the case in any failure inside the loop.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        InvoiceQueryConditions c = Month(isNew, 2024, 6);
        c.saleName = k.saleName;
        c.orderId = k.orderId;
        EXPECT_EQ(Keys(QueryInvoices(c)), k.keys);
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// ---- status rules -----------------------------------------------------------------

using StatusOpsDb = BrowseDb;

// Each of the four operations is applied to one checked invoice in each of the six statuses at
// once.
TEST_P(StatusOpsDb, RuleTableOverAllStatuses)
{
    const int statuses[] = {isNew, isMatched, isCertifying, isCertified, isFailed, isHeld};
    // The full table of 24 transitions: MatchToggle swaps only new and matched, HoldToggle swaps
    // only matched and held, MarkCertified moves certifying and failed to certified, MarkFailed
    // moves certifying and certified to failed; every other pair keeps its code.
    const struct {
        StatusOperation op;
        int from;
        int to;  // stored code afterwards (== from: unchanged)
    } cases[] = {
        {StatusOperation::MatchToggle, isNew, isMatched},
        {StatusOperation::MatchToggle, isMatched, isNew},
        {StatusOperation::MatchToggle, isCertifying, isCertifying},
        {StatusOperation::MatchToggle, isCertified, isCertified},
        {StatusOperation::MatchToggle, isFailed, isFailed},
        {StatusOperation::MatchToggle, isHeld, isHeld},
        {StatusOperation::HoldToggle, isNew, isNew},
        {StatusOperation::HoldToggle, isMatched, isHeld},
        {StatusOperation::HoldToggle, isCertifying, isCertifying},
        {StatusOperation::HoldToggle, isCertified, isCertified},
        {StatusOperation::HoldToggle, isFailed, isFailed},
        {StatusOperation::HoldToggle, isHeld, isMatched},
        {StatusOperation::MarkCertified, isNew, isNew},
        {StatusOperation::MarkCertified, isMatched, isMatched},
        {StatusOperation::MarkCertified, isCertifying, isCertified},
        {StatusOperation::MarkCertified, isCertified, isCertified},
        {StatusOperation::MarkCertified, isFailed, isCertified},
        {StatusOperation::MarkCertified, isHeld, isHeld},
        {StatusOperation::MarkFailed, isNew, isNew},
        {StatusOperation::MarkFailed, isMatched, isMatched},
        {StatusOperation::MarkFailed, isCertifying, isFailed},
        {StatusOperation::MarkFailed, isCertified, isFailed},
        {StatusOperation::MarkFailed, isFailed, isFailed},
        {StatusOperation::MarkFailed, isHeld, isHeld},
    };

    const StatusOperation ops[] = {StatusOperation::MatchToggle, StatusOperation::HoldToggle,
                                   StatusOperation::MarkCertified, StatusOperation::MarkFailed};
    // Counts the operations from 1, giving each one invoice codes of its own (5001 to 5004), so an
    // operation never sees rows changed by an earlier one.
    int opIndex = 0;
    for (StatusOperation op : ops) {
        ++opIndex;
        // One invoice per status, listed and all checked, plus one unchecked new invoice.
        QVector<ListRow> rows;
        for (int s : statuses) {
            const QString code = QString::number(5000 + opIndex);
            add(code, QString::number(s), s, at(2024, 7, 1));
            // Lists the month by the invoice's status and keeps only the row just added. Rows end
            // up in the order of statuses, which the lookup by index into statuses further down
            // relies on.
            for (ListRow r : QueryInvoices(Month(s, 2024, 7))) {
                if (r.cells[colIndexId] != code + QString::number(s))
                    continue;
                r.checked = true;
                rows << r;
            }
        }
        // A seventh row, copied from the first but pointing at an unchecked new invoice of its
        // own, checks that unchecked rows are skipped.
        const QString untouched = QString::number(6000 + opIndex) + "0";
        add(QString::number(6000 + opIndex), "0", isNew, at(2024, 7, 1));
        ListRow spare = rows.first();
        spare.cells[colIndexId] = untouched;
        spare.cells[colStatus] = StatusToText("0");
        spare.checked = false;
        rows << spare;
        ASSERT_EQ(rows.size(), 7);

        ListViewData list = ListOf(rows);
        // The expected return is the number of table entries for this operation whose code
        // changes; each of the four operations has exactly two, e.g. MatchToggle for new to
        // matched and matched to new.
        int expectedUpdates = 0;
        for (const auto& k : cases)
            expectedUpdates += (k.op == op && k.to != k.from);
        EXPECT_EQ(ApplyStatusOperation(op, list, kUser), expectedUpdates) << opIndex;

        // For each transition both the stored status and the status text of the listed row are
        // checked, so the operation must also update the shown row.
        for (const auto& k : cases) {
            if (k.op != op)
                continue;
            const QString key = QString::number(5000 + opIndex) + QString::number(k.from);
            EXPECT_EQ(storedStatus(key), k.to) << "operation " << opIndex << " from " << k.from;
            const ListRow& row =
                list.rows[std::find(std::begin(statuses), std::end(statuses), k.from) - std::begin(statuses)];
            EXPECT_EQ(row.cells[colStatus], StatusToText(QString::number(k.to)))
                << "operation " << opIndex << " from " << k.from;
        }
        EXPECT_EQ(storedStatus(untouched), isNew) << "unchecked row changed by operation " << opIndex;
    }
    // None of the 24 transitions may raise a box, including the unchanged ones.
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Both rows are listed as new and checked, then another connection moves the first to certifying
// before the operation runs.
TEST_P(StatusOpsDb, StaleRowDoesNotOverwriteNewerStatus)
{
    add("7700", "01", isNew, at(2024, 8, 8));
    add("7700", "02", isNew, at(2024, 8, 8));
    ListViewData list = ListOf(QueryInvoices(Month(isNew, 2024, 8)));
    ASSERT_EQ(list.rows.size(), 2);
    for (ListRow& r : list.rows)
        r.checked = true;
    // Meanwhile another seat sent the first invoice to the certification program.
    db->exec("update InvoiceMaster set FStatus = 2 where FIndexId = '770001'");

    // Only 770002 is updated, so the call returns 1; 770001 keeps the status the other writer gave
    // it.
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, kUser), 1);
    EXPECT_EQ(storedStatus("770001"), isCertifying);
    EXPECT_EQ(storedStatus("770002"), isMatched);
    // The row left alone is said, once, before the list is queried again.
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join('\n').toStdString();
    // The message counts the one row left alone.
    EXPECT_EQ(dialogs.shown()[0].text, "有 1 张发票的状态已被其他操作改变，未作修改。");
}

// A walk longer than one transaction: a failing row is undone alone and
// shown after its transaction has ended; rows changed meanwhile are counted.
TEST_P(StatusOpsDb, LongWalkKeepsEveryRowItsOwn)
{
    // 1234 rows, enough to take more than one transaction.
    const int rows = 1234;
    // Adds K1 to K1234 with a recursive query, all with status 0 and no other fields.
    db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO InvoiceMaster (FIndexId, FStatus) SELECT 'K' || i, 0 FROM n")
                 .arg(rows));
    // K10 and K900 change status after the list is built, and K700 is held by another connection,
    // so its update fails.
    db->exec("update InvoiceMaster set FStatus = 2 where FIndexId in ('K10', 'K900')");
    lockMasterRow("K700", "UPDATE");
    ListViewData list;
    list.captions = InvoiceListCaptions();
    for (int i = 1; i <= rows; ++i)
        list.rows << ShownRow(QStringLiteral("K%1").arg(i), isNew, i != 5);
    QStringList probes;
    // Records whether the shared connection is inside a transaction each time a box is shown.
    dialogs.onShow = [&] { probes << QStringLiteral("inTransaction=%1").arg(CommDBConn->inTransaction()); };

    // 1230 = 1234 less K5 (unchecked), K700 (locked), K10 and K900 (changed meanwhile).
    EXPECT_EQ(ApplyStatusOperation(StatusOperation::MatchToggle, list, kUser), rows - 4);
    dialogs.onShow = {};
    EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster where FStatus = 1").toInt(), rows - 4);
    EXPECT_EQ(storedStatus("K5"), isNew);
    EXPECT_EQ(storedStatus("K700"), isNew);
    EXPECT_EQ(storedStatus("K900"), isCertifying);
    // Two boxes in order: the failed statement for K700, then one count of the two changed rows.
    // Both are shown outside any transaction, as the probes on the last line prove.
    ASSERT_EQ(dialogs.shown().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("执行SQL语句:update InvoiceMaster"))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown()[0].text.contains("locked"));
    EXPECT_EQ(dialogs.shown()[1].text, "有 2 张发票的状态已被其他操作改变，未作修改。");
    EXPECT_EQ(probes.join(' ').toStdString(), "inTransaction=0 inTransaction=0");
}

// ---- deletion -----------------------------------------------------------------------

TEST_P(StatusOpsDb, FailingDeleteRollsBackThatInvoiceAndGoesOn)
{
    // Gives an invoice one row in InvoiceDetail and two in InvoiceList, as the counts further down
    // show.
    auto withLines = [](DemoDb::Invoice& i) {
        i.details = {{"钢材", "Q235", "吨", "2", "100", "200", "0.13", "26"}};
        i.items = {{"螺丝", "M6", "个", "10", "1", "10", "0.13", "1.3"},
                   {"螺母", "M6", "个", "10", "1", "10", "0.13", "1.3"}};
    };
    // 880001 has no lines, so only its master row is deleted.
    add("8800", "01", isFailed, at(2024, 9, 1), [](DemoDb::Invoice& i) {
        i.details.clear();
        i.items.clear();
    });
    add("8800", "02", isFailed, at(2024, 9, 1), withLines);
    add("8800", "03", isFailed, at(2024, 9, 1), withLines);
    add("8800", "04", isFailed, at(2024, 9, 1), withLines);  // not checked
    // Locks the master row of 880002, so its master delete fails after its line deletes have run.
    lockMasterRow("880002");
    // The failure is reported only after the invoice's transaction has ended,
    // so the box does not keep other programs from writing.
    QStringList probes;
    // At the moment the box shows, records the transaction state, whether another connection can
    // write 880002, and the error that write gave.
    dialogs.onShow = [&] {
        QString error;
        probes << QStringLiteral("inTransaction=%1 otherCanWrite=%2 %3")
                      .arg(CommDBConn->inTransaction())
                      .arg(otherSeatCanWrite("880002", &error))
                      .arg(error);
    };

    // All four are listed, and all but 880004 are checked.
    ListViewData list = ListOf(QueryInvoices(Month(isFailed, 2024, 9)));
    ASSERT_EQ(list.rows.size(), 4);
    for (ListRow& r : list.rows)
        r.checked = r.cells[colIndexId] != "880004";

    // 880001 and 880003 are deleted, 880002 fails, so 2.
    EXPECT_EQ(DeleteCheckedInvoices(list, kUser), 2);

    // The invoice without lines and the one after the failure are gone.
    for (const QString key : {"880001", "880003"})
        for (const QString table : {"InvoiceMaster", "InvoiceDetail", "InvoiceList"})
            EXPECT_EQ(count(table, key), 0) << key.toStdString() << " " << table.toStdString();
    // The failing invoice is whole: its first two deletes were rolled back.
    EXPECT_EQ(count("InvoiceMaster", "880002"), 1);
    // One detail row and two list rows again: the deletes that ran before the failing master
    // delete were undone.
    EXPECT_EQ(count("InvoiceDetail", "880002"), 1);
    EXPECT_EQ(count("InvoiceList", "880002"), 2);
    // 880004 was not checked and keeps all its rows.
    EXPECT_EQ(count("InvoiceList", "880004"), 2);
    EXPECT_EQ(count("InvoiceMaster", "880004"), 1);

    // One box for the one failure, captioned "错误", starting with the failed statement and naming
    // the lock.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, "错误");
    EXPECT_TRUE(
        dialogs.shown()[0].text.startsWith("执行SQL语句:delete from InvoiceMaster where FIndexId = :key 出现异常"))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown()[0].text.contains("locked")) << dialogs.shown()[0].text.toStdString();
    // The box came after the transaction ended and another connection could write; the trailing
    // space is the empty error.
    EXPECT_EQ(probes.join(" | ").toStdString(), "inTransaction=0 otherCanWrite=1 ");
    dialogs.onShow = {};
}

// Runs each fixture's tests on every backend the macro lists.
BROWSE_BACKENDS(InvoiceQueryDb);
BROWSE_BACKENDS(StatusOpsDb);

// ---- totals and guard (no database) ---------------------------------------------------

TEST(SelectionTotals, SumsCheckedRowsAndFormats)
{
    ListViewData list;
    list.captions = InvoiceListCaptions();
    // A row with blank cells except amount and tax.
    auto row = [](const QString& amount, const QString& tax, bool checked) {
        ListRow r;
        r.cells = QStringList(InvoiceListColumnCount, QString());
        r.cells[colAmount] = amount;
        r.cells[colTax] = tax;
        r.checked = checked;
        return r;
    };
    // Worked totals: 100 + 23.456 = 123.456, shown as 123.46; tax 13 + 3.05 = 16.05; the unchecked
    // 9999 is left out.
    list.rows = {row("100", "13", true), row("23.456", "3.05", true), row("9999", "1", false)};
    SelectionTotalTexts t = SelectionTotalsText(ComputeSelectionTotals(list));
    EXPECT_EQ(t.count, "选中的发票张数为:2");
    EXPECT_EQ(t.amount, "选中的发票金额为:123.46");
    EXPECT_EQ(t.tax, "选中的发票税额为:16.05");

    // A checked row without a usable amount counts as 0.
    list.rows = {row("1234567.5", "", true), row("", "x", true)};
    t = SelectionTotalsText(ComputeSelectionTotals(list));
    EXPECT_EQ(t.count, "选中的发票张数为:2");
    EXPECT_EQ(t.amount, "选中的发票金额为:1,234,567.50");
    EXPECT_EQ(t.tax, "选中的发票税额为:0.00");

    // Infinities and NaN are no amounts either (the column sort refuses them too).
    list.rows = {row("inf", "nan", true), row("12.5", "-INF", true), row(" -nan ", "1.5", true)};
    t = SelectionTotalsText(ComputeSelectionTotals(list));
    EXPECT_EQ(t.amount, "选中的发票金额为:12.50");
    EXPECT_EQ(t.tax, "选中的发票税额为:1.50");
    // Texts a double reader takes for numbers but which are none; "." and the
    // locale's own decimal separator; cents exact over many rows.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    list.rows = {row("inf", "nan", true), row("-inf", "NaN", true), row("1,5", "0.25", true),
                 row("1e2", "2,256", true)};
    t = SelectionTotalsText(ComputeSelectionTotals(list));
    // Restored straight after the computation, before any expectation, so later tests run with the
    // C locale.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(t.amount, "选中的发票金额为:101.50");
    EXPECT_EQ(t.tax, "选中的发票税额为:2.51");
    // Longer than any amount and not ASCII: read the same way as short ones.
    list.rows = {row(QString(40, u'0') + "12.5", " 7.25 ", true), row("1.5", QStringLiteral("３"), true)};
    const SelectionTotals odd = ComputeSelectionTotals(list);
    EXPECT_EQ(odd.amountCents, 1400);
    EXPECT_EQ(
        odd.taxCents, 725 + [] {
            qint64 cents = 0;
            return ParseAmountCents(QStringLiteral("３"), &cents) ? cents : 0;
        }());
    // 200,000 rows of 0.10 must total exactly 2,000,000 cents, and 200,000 × -0.01 is -2,000.00,
    // shown with its sign and groups.
    list.rows = QVector<ListRow>(200000, row("0.10", "-0.01", true));
    const SelectionTotals many = ComputeSelectionTotals(list);
    EXPECT_EQ(many.amountCents, 2000000);
    EXPECT_EQ(SelectionTotalsText(many).tax, "选中的发票税额为:-2,000.00");

    // Rounding is to whole cents: 999.994 gives 999.99, 123456789.126 gives .13, and -0.001 gives
    // 0.00 without a minus sign. 1e20 is 1e22 cents, more than 64 bits hold, yet it is printed in
    // full.
    const struct {
        double value;
        const char* text;
    } formats[] = {{0, "0.00"},
                   {999.994, "999.99"},
                   {1000, "1,000.00"},
                   {-1234.5, "-1,234.50"},
                   {123456789.126, "123,456,789.13"},
                   {-0.001, "0.00"},
                   // beyond whole cents in 64 bits: the number, not a wrapped one
                   {1e20, "100,000,000,000,000,000,000.00"},
                   {-1e19, "-10,000,000,000,000,000,000.00"}};
    for (const auto& f : formats)
        EXPECT_EQ(FormatTotal(f.value), QString::fromUtf8(f.text)) << f.value;
}

// No rows shows the first text, rows with none checked the second, and one checked row passes with
// no box.
TEST(RowsGuard, StopsWithTheMatchingText)
{
    ScriptedDialogService dialogs;
    // The local service takes the dialogs and is removed before the checks, so it is not used once
    // it goes out of scope.
    DialogService::setInstance(&dialogs);
    ListViewData list;
    EXPECT_FALSE(CheckRowsGuard(nullptr, list, "no rows", "none checked"));
    list.rows = {ListRow{}, ListRow{}};
    EXPECT_FALSE(CheckRowsGuard(nullptr, list, "no rows", "none checked"));
    list.rows[1].checked = true;
    EXPECT_TRUE(CheckRowsGuard(nullptr, list, "no rows", "none checked"));
    DialogService::setInstance(nullptr);
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[0].text, "no rows");
    EXPECT_EQ(dialogs.shown()[1].text, "none checked");
    EXPECT_EQ(dialogs.shown()[1].caption, "提示");
}
