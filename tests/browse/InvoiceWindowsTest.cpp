// The certification and maintenance windows driven through their controls.

#include "BrowseFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "browse/InvoiceListModel.h"
#include "browse/InvoiceQuery.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/InvoiceTables.h"
#include "maintain/InvoiceQueryU.h"

namespace {

template <class T>
T* Child(QWidget& w, const QString& name)
{
    T* c = w.findChild<T*>(name);
    if (!c)
        ADD_FAILURE() << "no control " << name.toStdString();
    return c;
}

void Click(QWidget& w, const QString& name)
{
    QAbstractButton* b = Child<QAbstractButton>(w, name);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

void SetRange(QWidget& w, const QDate& from, const QDate& to)
{
    Child<QDateEdit>(w, "DateTimePicker1")->setDate(from);
    Child<QDateEdit>(w, "DateTimePicker2")->setDate(to);
}

QTableView* List(QWidget& w) { return Child<QTableView>(w, "lv_Fp"); }

QString Label(QWidget& w, const QString& name) { return Child<QLabel>(w, name)->text(); }

void ClickHeader(QWidget& w, int column)
{
    QHeaderView* h = List(w)->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    QCoreApplication::processEvents();
}

void ClickCheckBox(QWidget& w, int row)
{
    QTableView* v = List(w);
    const QRect r = v->visualRect(v->model()->index(row, colSelect));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
    QCoreApplication::processEvents();
}

QStringList Column(QWidget& w, int column)
{
    QStringList texts;
    QAbstractItemModel* m = List(w)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        texts << m->index(r, column).data().toString();
    return texts;
}

int CheckedRows(QWidget& w)
{
    int n = 0;
    QAbstractItemModel* m = List(w)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        n += m->index(r, colSelect).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return n;
}

const QDate kFrom(2024, 3, 1), kTo(2024, 3, 31);

}  // namespace

using InvoiceWindows = BrowseDb;

TEST_P(InvoiceWindows, CheckWindowQueryFillsTheList)
{
    add("1300", "01", isNew, at(2024, 3, 5), [](DemoDb::Invoice& i) { i.noTaxSum = 100; });
    add("1300", "02", isNew, at(2024, 3, 31, 10), [](DemoDb::Invoice& i) { i.noTaxSum = 20; });
    add("1300", "03", isMatched, at(2024, 3, 5));

    TInvoiceCheckfrm w(nullptr);
    w.show();
    EXPECT_EQ(w.windowTitle(), "发票认证");
    EXPECT_EQ(w.size(), QSize(1062, 589));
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
    EXPECT_EQ(w.findChild<QRadioButton*>("RadioButton6"), nullptr);
    // The date range defaults to the current month.
    EXPECT_EQ(Child<QDateEdit>(w, "DateTimePicker1")->date(), MonthFirstDay(QDateTime::currentDateTime()).date());
    EXPECT_EQ(Child<QDateEdit>(w, "DateTimePicker2")->date(), MonthLastDay(QDateTime::currentDateTime()).date());

    SetRange(w, kFrom, kTo);
    Click(w, "BitBtn4");
    QTableView* v = List(w);
    ASSERT_EQ(v->model()->columnCount(), 16);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(v->model()->headerData(c, Qt::Horizontal).toString(), InvoiceListCaptions()[c]);
        if (InvoiceListColumnWidth(c) > 0) {
            EXPECT_EQ(v->columnWidth(c), InvoiceListColumnWidth(c)) << c;
        }
    }
    EXPECT_EQ(v->columnWidth(colItemsFlag), 1);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"130001", "130002"}));
    EXPECT_EQ(Column(w, colSerial), (QStringList{"1", "2"}));
    EXPECT_EQ(Column(w, colStatus), (QStringList{"新接收", "新接收"}));
    EXPECT_EQ(CheckedRows(w), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();

    // Checking a row by mouse updates the totals.
    ClickCheckBox(w, 0);
    EXPECT_EQ(CheckedRows(w), 1);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:1");
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:100.00");

    // The match toggle stores the new status and the refreshed list drops the row.
    Click(w, "BitBtn1");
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
    const double amounts[] = {9.5, 100, 10.25};
    for (int i = 0; i < 3; ++i)
        add("1400", QString::number(i + 1), isNew, at(2024, 3, 10),
            [&](DemoDb::Invoice& inv) { inv.noTaxSum = amounts[i]; inv.tax = 1; });

    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
    Click(w, "BitBtn4");
    ASSERT_EQ(List(w)->model()->rowCount(), 3);

    QCheckBox* all = Child<QCheckBox>(w, "chkSelect");
    Click(w, "chkSelect");
    EXPECT_EQ(all->text(), "取消全选");
    EXPECT_EQ(CheckedRows(w), 3);
    EXPECT_EQ(Label(w, "fapje_lb"), "选中的发票金额为:119.75");
    EXPECT_EQ(Label(w, "fapse_lb"), "选中的发票税额为:3.00");
    Click(w, "chkSelect");
    EXPECT_EQ(all->text(), "全选");
    EXPECT_EQ(CheckedRows(w), 0);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:0");

    // A header click sorts numerically, ticks every row and counts them all.
    ClickHeader(w, colAmount);
    EXPECT_EQ(Column(w, colAmount).size(), 3);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"14001", "14003", "14002"}));
    EXPECT_EQ(Column(w, colSerial), (QStringList{"1", "3", "2"}));
    EXPECT_EQ(CheckedRows(w), 3);
    EXPECT_EQ(Label(w, "xuanzfpzs_lb"), "选中的发票张数为:3");
    EXPECT_EQ(List(w)->model()->headerData(colAmount, Qt::Horizontal).toString(), "↑金额");
    EXPECT_EQ(all->text(), "全选");
    ClickHeader(w, colAmount);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"14002", "14003", "14001"}));
    EXPECT_EQ(List(w)->model()->headerData(colAmount, Qt::Horizontal).toString(), "↓金额");

    // A text that is no number ends the sort: rows stay, arrows go.
    List(w)->model()->setData(List(w)->model()->index(0, colSelect), Qt::Unchecked, Qt::CheckStateRole);
    w.listModel()->setCell(1, colTax, "");
    const QStringList before = Column(w, colIndexId);
    ClickHeader(w, colTax);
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

    const struct {
        const char* radio;
        const char* caption;
        bool hold, certified, failed;
    } cases[] = {
        {"RadioButton2", "已对票的发票", true, false, false},  {"RadioButton4", "认证中的发票", false, true, true},
        {"RadioButton5", "认证成功的发票", false, false, true}, {"RadioButton6", "认证失败的发票", false, true, false},
        {"RadioButton3", "调控中的发票", true, false, false},  {"RadioButton1", "接收的新发票", false, false, false},
    };
    auto state = [&] {
        return std::tuple(Child<QWidget>(w, "BitBtn1")->isEnabled(), Child<QWidget>(w, "BitBtn2")->isEnabled(),
                          Child<QWidget>(w, "BitBtn3")->isEnabled());
    };
    EXPECT_EQ(state(), std::tuple(false, false, false));
    for (const auto& k : cases) {
        EXPECT_EQ(Child<QAbstractButton>(w, k.radio)->text(), QString::fromUtf8(k.caption));
        Click(w, k.radio);
        EXPECT_EQ(state(), std::tuple(k.hold, k.certified, k.failed)) << k.radio;
        EXPECT_TRUE(Child<QWidget>(w, "DataDel_btn")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(w, "btndataOut")->isEnabled());
    }
}

TEST_P(InvoiceWindows, GuardsAndDeletion)
{
    add("1500", "01", isHeld, at(2024, 3, 3));
    add("1500", "02", isHeld, at(2024, 3, 3));

    TInvoiceQueryfrm w(nullptr);
    w.show();
    SetRange(w, kFrom, kTo);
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
    ClickCheckBox(w, 0);
    dialogs.setNextAnswer(DialogService::No);
    Click(w, "DataDel_btn");
    EXPECT_EQ(dialogs.texts(), (QStringList{"您确定要删除所选取的发票吗？"}));
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogService::Buttons::YesNo);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"150001", "150002"}));
    EXPECT_EQ(count("InvoiceMaster", "150001"), 1);

    dialogs.setNextAnswer(DialogService::Yes);
    Click(w, "DataDel_btn");
    EXPECT_EQ(count("InvoiceMaster", "150001"), 0);
    EXPECT_EQ(Column(w, colIndexId), (QStringList{"150002", "150003"}));
}

TEST_P(InvoiceWindows, DoubleClickOpensTheDetailHook)
{
    add("1600", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.items.clear(); });
    add("1600", "02", isNew, at(2024, 3, 3),
        [](DemoDb::Invoice& i) { i.items = {{"螺丝", "M6", "个", "10", "1", "10", "0.13", "1.3"}}; });
    QStringList opened;
    TInvoiceListFrm::SetDetailOpener([&](QWidget*, const QString& indexId, const QString& itemsFlag, QString* orderId) {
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
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(50, 50));  // empty list
    QCoreApplication::processEvents();
    Click(w, "BitBtn4");
    ASSERT_EQ(v->model()->rowCount(), 2);
    v->clearSelection();
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(50, v->viewport()->height() - 5));  // no row
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(',').toStdString();

    dblClick(0);
    dblClick(1);
    TInvoiceListFrm::SetDetailOpener({});
    EXPECT_EQ(opened, (QStringList{"160001/否", "160002/是"}));
    const QStringList orders = Column(w, colOrderId);
    EXPECT_NE(orders[0], "NEW-160001");   // not saved: unchanged
    EXPECT_EQ(orders[1], "NEW-160002");
}

BROWSE_BACKENDS(InvoiceWindows);
