// The certification and maintenance windows driven through their controls.

#include "BrowseFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDateEdit>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "browse/InvoiceListLogic.h"
#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchU.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/InvoiceStatus.h"
#include "maintain/InvoiceQueryU.h"
#include "platform/sql/Database.h"

namespace {

// Finds the control of type T named name under w. When none matches, it records a non-fatal
// failure naming the control and returns null, so the test goes on and a caller that dereferences
// the result must check it first, as Click does.
template <class T> T* Child(QWidget& w, const QString& name)
{
    T* c = w.findChild<T*>(name);
    if (!c)
        ADD_FAILURE() << "no control " << name.toStdString();
    return c;
}

// Clicks the named button with the left mouse button, then runs pending events so that whatever
// the click posted has run before the caller checks the window. The ASSERT_NE returns from this
// helper only, not from the calling test.
void Click(QWidget& w, const QString& name)
{
    QAbstractButton* b = Child<QAbstractButton>(w, name);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Sets the query's date range through the window's two pickers, the first for the start and the
// second for the end. It runs no query itself; the tests click BitBtn4 afterwards.
void SetRange(QWidget& w, const QDate& from, const QDate& to)
{
    Child<QDateEdit>(w, "DateTimePicker1")->setDate(from);
    Child<QDateEdit>(w, "DateTimePicker2")->setDate(to);
}

// The invoice list in either window, which both name lv_Fp.
QTableView* List(QWidget& w)
{
    return Child<QTableView>(w, "lv_Fp");
}

// The text a named label shows now, such as the totals line "选中的发票张数为:1".
QString Label(QWidget& w, const QString& name)
{
    return Child<QLabel>(w, name)->text();
}

// Clicks the middle of the header section of column. sectionViewportPosition gives the section's
// left edge in viewport coordinates, after any scrolling or moved sections; for example, a section
// at 120 that is 80 wide is clicked at x 160, halfway down the header.
void ClickHeader(QWidget& w, int column)
{
    QHeaderView* h = List(w)->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    QCoreApplication::processEvents();
}

// Clicks the select cell of row 10 pixels in from its left edge, on the row's vertical middle,
// rather than at the cell's centre. The rows are counted in the view's model order.
void ClickCheckBox(QWidget& w, int row)
{
    QTableView* v = List(w);
    const QRect r = v->visualRect(v->model()->index(row, colSelect));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
    QCoreApplication::processEvents();
}

// The display texts of column for every row, in the order the view's model holds them now, so
// after a header sort it follows the sorted order.
QStringList Column(QWidget& w, int column)
{
    QStringList texts;
    QAbstractItemModel* m = List(w)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        texts << m->index(r, column).data().toString();
    return texts;
}

// No order is asked of the query: rows are found by their key.
int RowOf(QWidget& w, const QString& key)
{
    // indexOf gives -1 when no row carries the key; the failure is recorded and -1 is returned.
    const int row = Column(w, colIndexId).indexOf(key);
    if (row < 0)
        ADD_FAILURE() << "no row " << key.toStdString();
    return row;
}

// Takes the list by value and sorts the copy, for comparing a result as a set where the query asks
// for no order.
QStringList Sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

// Counts the rows whose select cell reports Qt::Checked in its check-state role; each comparison
// adds 1 or 0.
int CheckedRows(QWidget& w)
{
    int n = 0;
    QAbstractItemModel* m = List(w)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        n += m->index(r, colSelect).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return n;
}

// All of March 2024. The fixtures receive their invoices on March dates, including one at 10
// o'clock on the 31st, which the first test expects to find, so the end date covers the whole of
// its day.
const QDate kFrom(2024, 3, 1), kTo(2024, 3, 31);

}  // namespace

using InvoiceWindows = BrowseDb;

TEST_P(InvoiceWindows, CheckWindowQueryFillsTheList)
{
    // An invoice's key is its code followed by its number, so code "1300" with number "01" is
    // listed as "130001".
    add("1300", "01", isNew, at(2024, 3, 5), [](DemoDb::Invoice& i) { i.noTaxSum = 100; });
    add("1300", "02", isNew, at(2024, 3, 31, 10), [](DemoDb::Invoice& i) { i.noTaxSum = 20; });
    // A matched invoice, which the default choice of new invoices leaves out until RadioButton2 is
    // chosen.
    add("1300", "03", isMatched, at(2024, 3, 5));

    TInvoiceCheckfrm w(nullptr);
    w.show();
    EXPECT_EQ(w.windowTitle(), "发票认证");
    EXPECT_EQ(w.size(), QSize(1062, 589));
    // The five buttons must stand top to bottom in this order; the loop checks each against the
    // one above it, so the first is skipped.
    const QStringList buttons = {"BitBtn4", "BitBtn1", "BitBtn2", "BitBtn5", "BitBtn3"};
    const QStringList captions = {"  发 票 查 询 ", "对/取消对票", "发送到认证软件 ", "打开认证软件", "更新认证结果"};
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(Child<QAbstractButton>(w, buttons[i])->text(), captions[i]);
        if (i > 0) {
            EXPECT_GT(Child<QWidget>(w, buttons[i])->y(), Child<QWidget>(w, buttons[i - 1])->y());
        }
    }
    EXPECT_TRUE(Child<QRadioButton>(w, "RadioButton1")->isChecked());
    EXPECT_EQ(Child<QRadioButton>(w, "RadioButton3")->text(), "正在认证的发票");
    // The certification window has no sixth status choice.
    EXPECT_EQ(w.findChild<QRadioButton*>("RadioButton6"), nullptr);
    // The date range defaults to the current month.
    EXPECT_EQ(Child<QDateEdit>(w, "DateTimePicker1")->date(), MonthFirstDay(QDateTime::currentDateTime()).date());
    EXPECT_EQ(Child<QDateEdit>(w, "DateTimePicker2")->date(), MonthLastDay(QDateTime::currentDateTime()).date());

    SetRange(w, kFrom, kTo);
    Click(w, "BitBtn4");
    QTableView* v = List(w);
    // Sixteen columns with the list's captions; a width is checked only where
    // InvoiceListColumnWidth gives a positive one.
    ASSERT_EQ(v->model()->columnCount(), 16);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(v->model()->headerData(c, Qt::Horizontal).toString(), InvoiceListCaptions()[c]);
        if (InvoiceListColumnWidth(c) > 0) {
            EXPECT_EQ(v->columnWidth(c), InvoiceListColumnWidth(c)) << c;
        }
    }
    // The items flag column is kept at one pixel wide.
    EXPECT_EQ(v->columnWidth(colItemsFlag), 1);
    EXPECT_EQ(Sorted(Column(w, colIndexId)), (QStringList{"130001", "130002"}));
    // Running numbers are 1 and 2 in list order, whatever order the rows come in.
    EXPECT_EQ(Column(w, colSerial), (QStringList{"1", "2"}));
    EXPECT_EQ(Column(w, colStatus), (QStringList{"新接收", "新接收"}));
    // A fresh query ticks nothing.
    EXPECT_EQ(CheckedRows(w), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();

    // Checking a row by mouse updates the totals.
    ClickCheckBox(w, RowOf(w, "130001"));
    EXPECT_EQ(CheckedRows(w), 1);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:1");
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:100.00");

    // The match toggle stores the new status and the refreshed list drops the row.
    Click(w, "BitBtn1");
    // Only the ticked invoice changes status; the list is then queried again under the new-invoice
    // choice, so the matched row drops out.
    EXPECT_EQ(storedStatus("130001"), isMatched);
    EXPECT_EQ(storedStatus("130002"), isNew);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"130002"}));
    Click(w, "RadioButton2");
    Click(w, "BitBtn4");
    QStringList matched = Column(w, colIndexId);
    matched.sort();  // no order is asked for; an updated row may come back anywhere
    EXPECT_EQ(matched, (QStringList{"130001", "130003"}));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_P(InvoiceWindows, SelectAllAndColumnSort)
{
    // Keys 14001, 14002 and 14003 get these amounts in turn, each with a tax of 1, so all three
    // ticked total 119.75 and 3.00.
    const double amounts[] = {9.5, 100, 10.25};
    for (int i = 0; i < 3; ++i)
        add("1400", QString::number(i + 1), isNew, at(2024, 3, 10), [&](DemoDb::Invoice& inv) {
            inv.noTaxSum = amounts[i];
            inv.tax = 1;
        });

    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 3);

    QCheckBox* all = Child<QCheckBox>(w, "chkSelect");
    // The select-all box toggles its caption between 取消全选 and 全选 and ticks or unticks every row
    // with it.
    Click(w, "chkSelect");
    EXPECT_EQ(all->text(), "取消全选");
    EXPECT_EQ(CheckedRows(w), 3);
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:119.75");
    EXPECT_EQ(Label(w, "fapse_lb"), "选中的发票税额为:3.00");
    Click(w, "chkSelect");
    EXPECT_EQ(all->text(), "全选");
    EXPECT_EQ(CheckedRows(w), 0);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:0");

    // A header click sorts numerically, ticks every row and counts them all;
    // the running numbers move with their rows.
    QHash<QString, QString> serialOf;
    for (int r = 0; r < 3; ++r)
        serialOf[Column(w, colIndexId)[r]] = Column(w, colSerial)[r];
    ClickHeader(w, colAmount);
    EXPECT_EQ(Column(w, colAmount).size(), 3);
    // A numeric ascending sort gives 9.5, 10.25, 100, that is 14001, 14003, 14002; a text sort
    // would have put "10.25" and "100" before "9.5".
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"14001", "14003", "14002"}));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(Column(w, colSerial)[r], serialOf.value(Column(w, colIndexId)[r])) << r;
    // After the sort every row is ticked, yet the select-all box keeps its 全选 caption.
    EXPECT_EQ(CheckedRows(w), 3);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:3");
    EXPECT_EQ(List(w)->model()->headerData(colAmount, Qt::Horizontal).toString(), "↑金额");
    EXPECT_EQ(all->text(), "全选");
    ClickHeader(w, colAmount);
    // A second click on the same header reverses the order and turns the arrow down.
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"14002", "14003", "14001"}));
    EXPECT_EQ(List(w)->model()->headerData(colAmount, Qt::Horizontal).toString(), "↓金额");

    // A text that is no number ends the sort: rows stay, arrows go.
    List(w)->model()->setData(List(w)->model()->index(0, colSelect), Qt::Unchecked, Qt::CheckStateRole);
    w.listModel()->setCell(1, colTax, "");
    const QStringList before = Column(w, colIndexId);
    ClickHeader(w, colTax);
    // The failed sort keeps the rows in place and the ticks as they were, removes both columns'
    // arrows, and shows one error box.
    EXPECT_EQ(Column(w, colIndexId), before);
    EXPECT_EQ(CheckedRows(w), 2);
    EXPECT_EQ(List(w)->model()->headerData(colAmount, Qt::Horizontal).toString(), "金额");
    EXPECT_EQ(List(w)->model()->headerData(colTax, Qt::Horizontal).toString(), "税额");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogService::Shown::Error);
}

TEST_P(InvoiceWindows, MaintenanceButtonsFollowTheChosenStatus)
{
    TInvoiceQueryfrm w(nullptr);
    w.show();
    EXPECT_EQ(w.windowTitle(), "发票维护");
    EXPECT_EQ(w.size(), QSize(1068, 562));
    EXPECT_TRUE(Child<QWidget>(w, "jind_pnl")->isHidden());
    EXPECT_EQ(Child<QAbstractButton>(w, "DataDel_btn")->text(), " 删 除 发 票");
    EXPECT_EQ(Child<QAbstractButton>(w, "BitBtn4")->text(), "发 票 查 询");
    // The sixth button must not cover the tax total on the totals line.
    const QRect lastButton = Child<QWidget>(w, "btndataOut")->geometry();
    for (const char* label : {"xuanzfpzs_lb", "fapje_lb", "fapse_lb"})
        EXPECT_FALSE(lastButton.intersects(Child<QWidget>(w, label)->geometry())) << label;

    // For each status choice, its caption and whether BitBtn1, BitBtn2 and BitBtn3 become enabled.
    // Deletion and export stay enabled for every choice.
    const struct {
        const char* radio;
        const char* caption;
        bool hold, certified, failed;
    } cases[] = {
        {"RadioButton2", "已对票的发票", true, false, false},   {"RadioButton4", "认证中的发票", false, true, true},
        {"RadioButton5", "认证成功的发票", false, false, true}, {"RadioButton6", "认证失败的发票", false, true, false},
        {"RadioButton3", "调控中的发票", true, false, false},   {"RadioButton1", "接收的新发票", false, false, false},
    };
    auto state = [&] {
        return std::tuple(Child<QWidget>(w, "BitBtn1")->isEnabled(), Child<QWidget>(w, "BitBtn2")->isEnabled(),
                          Child<QWidget>(w, "BitBtn3")->isEnabled());
    };
    // Before any choice is clicked, all three status buttons are disabled.
    EXPECT_EQ(state(), std::tuple(false, false, false));
    for (const auto& k : cases) {
        EXPECT_EQ(Child<QAbstractButton>(w, k.radio)->text(), QString::fromUtf8(k.caption));
        Click(w, k.radio);
        EXPECT_EQ(state(), std::tuple(k.hold, k.certified, k.failed)) << k.radio;
        EXPECT_TRUE(Child<QWidget>(w, "DataDel_btn")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(w, "btndataOut")->isEnabled());
    }
    // A radio button checked from code (as by an arrow key) is followed too.
    for (const auto& k : cases) {
        // setChecked emits no click, so this loop shows the buttons follow the checked state
        // itself.
        Child<QRadioButton>(w, k.radio)->setChecked(true);
        EXPECT_EQ(state(), std::tuple(k.hold, k.certified, k.failed)) << k.radio << " set from code";
    }
}

TEST_P(InvoiceWindows, GuardsAndDeletion)
{
    add("1500", "01", isHeld, at(2024, 3, 3));
    add("1500", "02", isHeld, at(2024, 3, 3));

    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    // Each of the four clicks below comes without a ticked row: the first two before any query,
    // the last two after one. Each gives its own warning, in this order.
    Click(w, "RadioButton3");
    Click(w, "BitBtn1");
    Click(w, "DataDel_btn");
    Click(w, "BitBtn4");
    Click(w, "BitBtn1");
    Click(w, "DataDel_btn");
    EXPECT_EQ(dialogs.texts(), (QStringList{"请先查询发票数据，再做处理!", "请先查询选择发票数据，再删除发票!",
                                            "请先选中发票数据，再做处理!", "请先选中发票数据，再删除发票!"}));
    dialogs.clear();

    // Answering no changes nothing and does not query again.
    add("1500", "03", isHeld, at(2024, 3, 3));
    ClickCheckBox(w, RowOf(w, "150001"));
    dialogs.setNextAnswer(DialogService::No);
    Click(w, "DataDel_btn");
    EXPECT_EQ(dialogs.texts(), (QStringList{"您确定要删除所选取的发票吗？"}));
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogService::Buttons::YesNo);
    EXPECT_EQ(Sorted(Column(w, colIndexId)), (QStringList{"150001", "150002"}));
    EXPECT_EQ(count("InvoiceMaster", "150001"), 1);

    dialogs.setNextAnswer(DialogService::Yes);
    // Answering yes deletes the ticked invoice and queries again, which brings in 150003.
    Click(w, "DataDel_btn");
    EXPECT_EQ(count("InvoiceMaster", "150001"), 0);
    EXPECT_EQ(Sorted(Column(w, colIndexId)), (QStringList{"150002", "150003"}));
}

TEST_P(InvoiceWindows, DoubleClickOpensTheDetailHook)
{
    const DemoDb::Invoice first = add("1600", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) {
        i.items.clear();
        i.custOrderId = "PO-160001";
    });
    add("1600", "02", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) {
        i.items = {{"螺丝", "M6", "个", "10", "1", "10", "0.13", "1.3"}};
    });
    QStringList opened;
    // Replaces the detail window with a hook. It records the key and the items flag, offers a new
    // order number, and reports a save only for 160002; the order number is expected to reach the
    // list only when the hook returns true.
    TInvoiceBrowseFrame::SetDetailOpener(
        [&](QWidget*, const QString& indexId, const QString& itemsFlag, QString* orderId) {
            opened << indexId + "/" + itemsFlag;
            *orderId = "NEW-" + indexId;
            return indexId == "160002";
        });

    TInvoiceCheckfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    QTableView* v = List(w);
    auto dblClick = [&](int row) {
        const QRect r = v->visualRect(v->model()->index(row, colInvCode));
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
        QCoreApplication::processEvents();
    };
    // A double click on the empty list, and later one below the last row with nothing selected,
    // must open nothing.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(50, 50));  // empty list
    QCoreApplication::processEvents();
    Click(w, "BitBtn4");
    ASSERT_EQ(v->model()->rowCount(), 2);
    v->clearSelection();
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(50, v->viewport()->height() - 5));  // no row
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(',').toStdString();

    const int row1 = RowOf(w, "160001"), row2 = RowOf(w, "160002");
    dblClick(row1);
    dblClick(row2);
    // Puts back the default opener, so later tests open the real detail window.
    TInvoiceBrowseFrame::SetDetailOpener({});
    // The invoice whose items were cleared carries the flag 否, and the one with an item line
    // carries 是.
    EXPECT_EQ(opened, (QStringList{"160001/否", "160002/是"}));
    const QStringList orders = Column(w, colOrderId);
    EXPECT_EQ(orders[row1], first.custOrderId);  // not saved: unchanged
    EXPECT_EQ(orders[row2], "NEW-160002");
}

TEST_P(InvoiceWindows, EmptyResultsAndClosing)
{
    add("1700", "01", isNew, at(2024, 3, 4), [](DemoDb::Invoice& i) {
        i.noTaxSum = 100;
        i.tax = 13;
    });
    add("1700", "02", isNew, at(2024, 3, 4), [](DemoDb::Invoice& i) {
        // 100 plus 23.456 is 123.456, which the totals line rounds to 123.46; the taxes 13 and 3
        // give 16.00.
        i.noTaxSum = 23.456;
        i.tax = 3;
    });

    TInvoiceCheckfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    QCheckBox* all = Child<QCheckBox>(w, "chkSelect");

    // Select-all on an empty list: only the caption changes (the totals count nothing).
    Click(w, "chkSelect");
    EXPECT_EQ(all->text(), "取消全选");
    EXPECT_EQ(List(w)->model()->rowCount(), 0);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:0");
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:0.00");
    Click(w, "chkSelect");
    EXPECT_EQ(all->text(), "全选");

    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 2);
    Click(w, "chkSelect");
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:123.46");

    // A query that finds nothing empties the list but leaves the totals ...
    Child<QLineEdit>(w, "edtOrderId")->setText("no such order");
    // An order number that matches nothing empties the list. The totals of the two rows ticked
    // before stay until a click in the list counts them again and finds none.
    Click(w, "BitBtn4");
    EXPECT_EQ(List(w)->model()->rowCount(), 0);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:2");
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:123.46");
    EXPECT_EQ(Label(w, "fapse_lb"), "选中的发票税额为:16.00");
    // ... until the next click in the list.
    QTest::mouseClick(List(w)->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:0");
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:0.00");

    // Closing the window discards the list (the window itself lives on).
    Child<QLineEdit>(w, "edtOrderId")->clear();
    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 2);
    // Closing only hides the window, which is a local object here, and empties both the view and
    // the model's rows.
    w.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(List(w)->model()->rowCount(), 0);
    EXPECT_EQ(w.listModel()->list().rows.size(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// A list query that fails shows its statement's box and nothing after it;
// the list stays empty.
TEST_P(InvoiceWindows, FailingQueryShowsOnlyTheStatementBox)
{
    add("1750", "01", isNew, at(2024, 3, 4));
    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 1);
    // Renaming the table makes the next list query fail.
    ddl("ALTER TABLE InvoiceMaster RENAME TO InvoiceMasterGone");

    Click(w, "BitBtn4");

    // The failed query leaves the list empty and shows exactly one message box, captioned 错误,
    // whose text starts with the statement.
    EXPECT_EQ(List(w)->model()->rowCount(), 0);
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join('\n').toStdString();
    const auto& box = dialogs.shown()[0];
    EXPECT_EQ(box.kind, ScriptedDialogService::Shown::Message);
    EXPECT_EQ(box.caption, "错误");
    EXPECT_TRUE(box.text.startsWith("执行SQL语句:select ")) << box.text.toStdString();
}

// The filter edits keep no more than the query uses, and a screen reader
// names each by its label.
TEST_P(InvoiceWindows, FilterEditsTakeWhatTheQueryUsesAndAreNamed)
{
    // The window is never shown. setText with 100 more characters than the limit is cut back to
    // FilterMaxLength by the edit's maximum length, and each edit's accessible name comes from its
    // label.
    TInvoiceCheckfrm w(nullptr);
    const struct {
        const char* edit;
        const char* name;
    } edits[] = {{"edtOrderId", "订单号码："}, {"edtXiaoFsh", "销方税号："}, {"edtXiaoFmc", "销方名称："}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        QLineEdit* edit = Child<QLineEdit>(w, e.edit);
        ASSERT_NE(edit, nullptr);
        edit->setText(QString(FilterMaxLength + 100, QChar(u'司')));
        EXPECT_EQ(edit->text().size(), FilterMaxLength);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), e.name);
    }
}

TEST_P(InvoiceWindows, StatusChangeThenRequeryShowsTheStoredStatus)
{
    add("1800", "01", isNew, at(2024, 3, 6));
    add("1800", "02", isNew, at(2024, 3, 6));
    add("1800", "03", isNew, at(2024, 3, 6));
    // The row of 180003 is locked against update, so the status change fails for that invoice
    // only.
    lockMasterRow("180003", "UPDATE");

    TInvoiceCheckfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 3);
    // All three rows are ticked before the stored status of 180001 is changed behind the list's
    // back.
    Click(w, "chkSelect");
    // Meanwhile another seat sent the first invoice to the certification program;
    // the row still shows "新接收".
    db->exec("update InvoiceMaster set FStatus = 2 where FIndexId = '180001'");
    ASSERT_EQ(Column(w, colStatus)[RowOf(w, "180001")], "新接收");

    // The failing update's box waits for the user under the hourglass, with
    // the list live (not in the middle of a reset).
    bool inReset = false, resetAtBox = false;
    int statusSignals = 0;
    QAbstractItemModel* model = List(w)->model();
    // inReset is true between a reset's start and its end, so resetAtBox records whether any box
    // appeared during a reset.
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] { inReset = true; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { inReset = false; });
    // Counts dataChanged signals that span the status column across every row from the first to
    // the last; exactly one is expected.
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        statusSignals += from.column() <= colStatus && colStatus <= to.column() && from.row() == 0
                         && to.row() == model->rowCount() - 1;
    });
    QList<Qt::CursorShape> cursorAtBox;
    // Runs as each box is shown, recording whether the override cursor is the wait cursor at that
    // moment.
    dialogs.onShow = [&] {
        resetAtBox = resetAtBox || inReset;
        cursorAtBox << (QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor);
    };
    Click(w, "BitBtn1");
    dialogs.onShow = {};

    // Then the stale row is said, before the list is queried again.
    ASSERT_EQ(dialogs.shown().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("执行SQL语句:update InvoiceMaster"))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(dialogs.shown()[1].text, "有 1 张发票的状态已被其他操作改变，未作修改。");
    // Both boxes, the update failure and then the stale-row count, come under the wait cursor,
    // which is gone once the click returns.
    EXPECT_EQ(cursorAtBox, (QList<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_FALSE(resetAtBox);
    EXPECT_EQ(statusSignals, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The stale row did not undo the send; the failed one stays new; the
    // re-queried list of new invoices shows what the database holds.
    EXPECT_EQ(storedStatus("180001"), isCertifying);
    EXPECT_EQ(storedStatus("180002"), isMatched);
    EXPECT_EQ(storedStatus("180003"), isNew);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"180003"}));
    EXPECT_EQ(Column(w, colStatus), (QStringList{"新接收"}));
    // RadioButton3 in the certification window is 正在认证的发票, the choice under which 180001 now
    // appears.
    Click(w, "RadioButton3");
    Click(w, "BitBtn4");
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"180001"}));
    EXPECT_EQ(Column(w, colStatus), (QStringList{"正认证"}));
}

TEST_P(InvoiceWindows, DeletionReportsAfterRollbackAndAlwaysQueriesAgain)
{
    // Each invoice gets one item line, so deletion must also remove rows from InvoiceList.
    auto withItems = [](DemoDb::Invoice& i) { i.items = {{"螺丝", "M6", "个", "10", "1", "10", "0.13", "1.3"}}; };
    add("1900", "01", isFailed, at(2024, 3, 7), withItems);
    add("1900", "02", isFailed, at(2024, 3, 7), withItems);
    add("1900", "03", isFailed, at(2024, 3, 7), withItems);
    add("1900", "04", isFailed, at(2024, 3, 7), withItems);
    // A statement failing on one backend, the commit refused on the other.
    if (pg())
        refuseCommitOfDelete("190002");
    else
        lockMasterRow("190002");

    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    // In the maintenance window RadioButton6 lists the failed invoices, which is the status of all
    // four here.
    Click(w, "RadioButton6");
    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 4);
    for (const QString key : {"190001", "190002", "190003"})
        ClickCheckBox(w, RowOf(w, key));

    // While the failure's box waits, the invoice's transaction has ended:
    // other programs can write.
    QStringList probes;
    // Probes each box. The first box is the confirmation and the second the failure; at the
    // second, the wait cursor must be on, the shared connection out of its transaction, and
    // another seat able to write the failing invoice.
    dialogs.onShow = [&] {
        const bool wait = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QString error;
        const bool canWrite = otherSeatCanWrite("190002", &error);
        probes << QStringLiteral("wait=%1 inTransaction=%2 otherCanWrite=%3 %4")
                      .arg(wait)
                      .arg(CommDBConn->inTransaction())
                      .arg(canWrite)
                      .arg(error);
    };
    dialogs.setNextAnswer(DialogService::Yes);
    Click(w, "DataDel_btn");
    dialogs.onShow = {};

    ASSERT_EQ(dialogs.shown().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown()[0].text, "您确定要删除所选取的发票吗？");
    EXPECT_EQ(dialogs.shown()[1].caption, "错误");
    const QString failedStatement = pg() ? "commit" : "delete from InvoiceMaster where FIndexId = :key";
    EXPECT_TRUE(dialogs.shown()[1].text.startsWith("执行SQL语句:" + failedStatement + " 出现异常"))
        << dialogs.shown()[1].text.toStdString();
    EXPECT_TRUE(dialogs.shown()[1].text.contains(pg() ? "refused at commit" : "locked"))
        << dialogs.shown()[1].text.toStdString();
    ASSERT_EQ(probes.size(), 2);
    // The error text is empty when the other seat's write succeeds, so the probe ends in a blank.
    EXPECT_EQ(probes[1].toStdString(), "wait=1 inTransaction=0 otherCanWrite=1 ");

    // The failing invoice is whole, the next one deleted, the list queried again.
    EXPECT_EQ(count("InvoiceMaster", "190001"), 0);
    EXPECT_EQ(count("InvoiceMaster", "190003"), 0);
    EXPECT_EQ(count("InvoiceList", "190003"), 0);
    EXPECT_EQ(count("InvoiceMaster", "190002"), 1);
    EXPECT_EQ(count("InvoiceList", "190002"), 1);
    EXPECT_EQ(Sorted(Column(w, colIndexId)), (QStringList{"190002", "190004"}));
    EXPECT_EQ(CheckedRows(w), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Space ticks or unticks the list's current row (and counts it); Enter in
// any condition runs the query as its button does.
TEST_P(InvoiceWindows, SpaceTicksTheCurrentRowAndEnterQueries)
{
    add("1500", "01", isNew, at(2024, 3, 5), [](DemoDb::Invoice& i) { i.noTaxSum = 100; });
    add("1500", "02", isNew, at(2024, 3, 6), [](DemoDb::Invoice& i) { i.noTaxSum = 20; });

    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    // Each condition field in turn: the list fills from the stored rows.
    for (const char* field :
         {"edtOrderId", "edtXiaoFsh", "edtXiaoFmc", "DateTimePicker1", "DateTimePicker2", "RadioButton1"}) {
        // The rows are cleared before each Enter, so two rows afterwards show that Enter in that
        // field ran the query.
        w.listModel()->clearRows();
        QWidget* edit = Child<QWidget>(w, field);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(List(w)->model()->rowCount(), 2) << field;
    }
    // The keypad's Enter is taken like Return.
    QTest::keyClick(Child<QWidget>(w, "edtXiaoFmc"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(List(w)->model()->rowCount(), 2);
    EXPECT_TRUE(dialogs.shown().isEmpty());

    QTableView* list = List(w);
    list->setFocus();
    const int row = RowOf(w, "150002");
    // The current cell is in the amount column, not the select column, yet Space ticks its row and
    // updates the totals.
    list->setCurrentIndex(list->model()->index(row, colAmount));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(CheckedRows(w), 1);
    EXPECT_EQ(list->model()->index(row, colSelect).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:20.00");
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(CheckedRows(w), 0);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:0");
}

// The written sizes where the screen holds them; on a 1024×768 screen the
// list windows fit its available area, title bar included.
TEST_P(InvoiceWindows, ListWindowsFitTheScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The first screen is the large one and the second the small one.
    ASSERT_EQ(screens.size(), 2) << "the tests' offscreen platform has a large and a small screen";
    // A widget shown on the small screen, used as the parent so the windows open on that screen.
    QWidget small;
    small.setScreen(screens[1]);
    small.setGeometry(QRect(screens[1]->geometry().topLeft() + QPoint(50, 50), QSize(100, 100)));
    small.show();
    ASSERT_EQ(small.screen(), screens[1]);
    const QRect available = screens[1]->availableGeometry();
    {
        TInvoiceQueryfrm large(nullptr);
        // With no parent the query window keeps its full size. On the small screen it fits the
        // available width while keeping its height of 562.
        EXPECT_EQ(large.size(), QSize(1068, 562));
        TInvoiceQueryfrm w(&small);
        w.show();
        EXPECT_LE(w.frameGeometry().width(), available.width());
        EXPECT_TRUE(available.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
        EXPECT_EQ(w.height(), 562);
    }
    {
        TInvoiceCheckfrm w(&small);
        w.show();
        EXPECT_TRUE(available.contains(w.frameGeometry()));
    }
    {
        TInvoiceSearchFrm w(&small);
        w.show();
        EXPECT_TRUE(available.contains(w.frameGeometry()));
        // The search window is checked the same way, and its own full size is 1060 by 540.
        TInvoiceSearchFrm large(nullptr);
        EXPECT_EQ(large.size(), QSize(1060, 540));
    }
}

// Maximised, the list's columns share the list's whole width in their
// proportions; restored, they have their widths again.
TEST_P(InvoiceWindows, MaximisingStretchesTheColumns)
{
    TInvoiceQueryfrm w(nullptr);
    w.show();
    QTableView* list = List(w);
    QHeaderView* header = list->horizontalHeader();
    QList<int> before;
    // Counts the columns that are shown and wider than one pixel. The stretched length may differ
    // from the viewport width by up to one pixel for each of them, from rounding.
    int visible = 0;
    for (int c = 0; c < header->count(); ++c) {
        before << header->sectionSize(c);
        if (!header->isSectionHidden(c) && header->sectionSize(c) > 1)
            ++visible;
    }
    const int normalLength = header->length();
    w.showMaximized();
    QTest::qWait(50);
    ASSERT_TRUE(w.isMaximized());
    ASSERT_GT(list->viewport()->width(), normalLength) << "the screen is wider than the list";
    EXPECT_NEAR(header->length(), list->viewport()->width(), visible);
    // Columns of at most one pixel keep their size when maximised; every other column keeps its
    // width or grows.
    for (int c = 0; c < header->count(); ++c)
        if (before[c] <= 1)
            EXPECT_EQ(header->sectionSize(c), before[c]) << c;
        else
            EXPECT_GE(header->sectionSize(c), before[c]) << c;
    w.showNormal();
    QTest::qWait(50);
    // Restored, every column is back to exactly its earlier width.
    for (int c = 0; c < header->count(); ++c)
        EXPECT_EQ(header->sectionSize(c), before[c]) << c;
}

// Instantiates the parameterised InvoiceWindows tests with the fixture's backends; inside a test,
// pg() tells which backend is running.
BROWSE_BACKENDS(InvoiceWindows);
