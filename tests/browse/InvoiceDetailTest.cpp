// The invoice detail and item-list windows driven through their controls.

#include "BrowseFixture.h"

#include <QAccessible>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "app/AppTestSupport.h"
#include "browse/InvoiceDetailLogic.h"
#include "browse/InvoiceDetailU.h"
#include "browse/InvoiceListLogic.h"
#include "browse/InvoiceListU.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/InvoiceStatus.h"
#include "common/ReceivedFiles.h"
#include "platform/AppError.h"

namespace {

// Returns "<missing>" when no label has that name, so a renamed control fails the comparison
// instead of dereferencing null.
QString LabelText(QWidget& w, const char* name)
{
    QLabel* l = child<QLabel>(&w, name);
    return l ? l->text() : QStringLiteral("<missing>");
}

QStringList MemoLines(QWidget& w)
{
    QPlainTextEdit* m = child<QPlainTextEdit>(&w, "mmRemark");
    // The memo is split on real newlines, so this shows how the window laid out the stored remark.
    return m ? m->toPlainText().split(QLatin1Char('\n')) : QStringList{"<missing>"};
}

// Returns an empty list when there is no table, and an empty string for a cell without an item.
QList<QStringList> Rows(QWidget& w)
{
    QList<QStringList> rows;
    QTableWidget* t = child<QTableWidget>(&w, "lvProduct");
    if (!t)
        return rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
        rows << cells;
    }
    return rows;
}

// Cells in the column order of the goods table.
QStringList Cells(const DemoDb::Line& l)
{
    return {l.goodsName, l.model, l.unit, l.count, l.price, l.sum, l.taxRate, l.tax};
}

// kDetails are the invoice's goods lines; kItems are the lines of its separate item list.
const QList<DemoDb::Line> kDetails = {
    {"钢板", "Q235 2mm", "吨", "3", "4100", "12300", "0.13", "1599"},
    {"运费", "", "次", "1", "250.5", "250.5", "0.09", "22.55"},
};
const QList<DemoDb::Line> kItems = {
    {"螺栓", "M8", "个", "100", "0.5", "50", "0.13", "6.5"},
    {"螺母", "M8", "个", "100", "0.25", "25", "0.13", "3.25"},
    {"垫圈", "8", "个", "200", "0.1", "20", "0.13", "2.6"},
};

}  // namespace

TEST(InvoiceDetailTexts, DateAndRemark)
{
    // yyyymmdd becomes year, month and day text, with month and day padded to two digits.
    EXPECT_EQ(InvoiceDetailLogic::IssueDateText("20110225"), "2011年02月25日");
    // The raw strings hold a backslash sequence of four characters. RemarkLines splits only on
    // that sequence and keeps empty lines, so "last\r\n" gives "last" and "". A real CR LF stays
    // inside one line.
    const struct {
        QString stored;
        QStringList lines;
    } remarks[] = {
        {"", {""}},
        {"one line", {"one line"}},
        {R"(订单 A\r\n订单 B)", {"订单 A", "订单 B"}},
        {R"(last\r\n)", {"last", ""}},
        {R"(a\r\n\r\nb)", {"a", "", "b"}},
        {"real\r\nbreak", {"real\r\nbreak"}},  // only the four stored characters separate lines
    };
    for (const auto& r : remarks)
        EXPECT_EQ(InvoiceDetailLogic::RemarkLines(r.stored), r.lines) << r.stored.toStdString();
}

using InvoiceDetail = BrowseDb;

TEST_P(InvoiceDetail, ShowsTheInvoiceLikeThePrintedOne)
{
    const DemoDb::Invoice inv = add("3200112130", "00012345", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) {
        i.date = "20110225";
        i.noTaxSum = 1234.5;
        i.tax = 209.87;
        i.remark = R"(合同号 HT-7\r\n交货地：南京)";
        i.custOrderId = "PO-7";
        i.details = kDetails;
        i.items = kItems;
    });

    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.ItemsFlag = "是";
    // Showing clears a flag set beforehand, so OrderIdChanged reports only changes made in this
    // window.
    w.OrderIdChanged = true;
    w.show();
    EXPECT_FALSE(w.OrderIdChanged);
    EXPECT_EQ(w.windowTitle(), "发票详细信息");
    EXPECT_EQ(w.size(), QSize(774, 501));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();

    EXPECT_EQ(LabelText(w, "fapdm_lb"), "3200112130");
    EXPECT_EQ(LabelText(w, "faphm_lb"), "00012345");
    EXPECT_EQ(LabelText(w, "nianyr_edt"), "2011年02月25日");
    // Amounts show thousands separators and two decimals; the total is 1234.5 + 209.87 = 1444.37.
    EXPECT_EQ(LabelText(w, "lbSum"), "1,234.50");
    EXPECT_EQ(LabelText(w, "lbTax"), "209.87");
    EXPECT_EQ(LabelText(w, "lbtotalsum"), "1,444.37");
    EXPECT_EQ(MemoLines(w), (QStringList{"合同号 HT-7", "交货地：南京"}));
    const struct {
        const char* field;
        QString value;
    } fields[] = {
        {"edtCustOrderId", inv.custOrderId},
        {"gfmc_edt", inv.custName},
        {"GFsbh_edt", inv.custTaxId},
        {"gfdz_edt", inv.addressTel},
        {"gfyh_edt", inv.bankAccount},
        {"xfmc_edt", inv.saleName},
        {"xfsbh_edt", inv.saleTaxId},
        {"xfdz_edt", inv.saleAddr},
        {"xfyh_edt", inv.saleBank},
        {"miw1_edt", inv.mm1},
        {"miw2_edt", inv.mm2},
        {"miw3_edt", inv.mm3},
        {"miw4_edt", inv.mm4},
        {"shoukr_edt", inv.gather},
        {"fuhr_edt", inv.checker},
        {"kaipr_edt", inv.maker},
    };
    // Each value is also checked as non-empty, so a field left blank cannot pass by matching an
    // empty value; every line edit except the order number is read-only.
    for (const auto& f : fields) {
        EXPECT_EQ(textOf(&w, f.field), f.value) << f.field;
        EXPECT_FALSE(f.value.isEmpty()) << f.field;
        if (QLineEdit* e = child<QLineEdit>(&w, f.field)) {
            EXPECT_EQ(e->isReadOnly(), QByteArray(f.field) != "edtCustOrderId") << f.field;
        }
    }
    // The goods table shows the details, not the item-list lines.
    EXPECT_EQ(Rows(w), (QList<QStringList>{Cells(kDetails[0]), Cells(kDetails[1])}));
    QPushButton* list = child<QPushButton>(&w, "btnInvList");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());

    // The item list: the invoice's header and its lines numbered from 1.
    QList<QStringList> itemRows;
    QString header;
    ModalScript script;
    // The handler runs when the item-list dialog opens modally: it reads the header and rows, then
    // closes the dialog so the click returns.
    script.add("TInvoiceListFrm", [&](QDialog* d) {
        header = LabelText(*d, "fapdm_lb") + "/" + LabelText(*d, "faphm_lb") + "/" + d->windowTitle();
        itemRows = Rows(*d);
        d->close();
    });
    QTest::mouseClick(list, Qt::LeftButton);
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(header, "3200112130/00012345/发票清单");
    QList<QStringList> expected;
    for (int i = 0; i < kItems.size(); ++i)
        expected << (QStringList{QString::number(i + 1)} + Cells(kItems[i]));
    EXPECT_EQ(itemRows, expected);
}

TEST_P(InvoiceDetail, ItemListButtonOnlyForYes)
{
    const DemoDb::Invoice inv = add("3300", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) {
        i.details = kDetails;
        i.items.clear();
        i.remark = R"(备注\r\n)";
    });
    // Only the exact text 是 shows the item-list button, while 否 and empty hide it; goods lines and
    // the remark load either way, and the trailing stored break gives an empty last line.
    for (const char* flag : {"否", "是", ""}) {
        TInvoiceDetailfrm w(nullptr);
        w.IndexId = inv.indexId();
        w.ItemsFlag = QString::fromUtf8(flag);
        w.show();
        EXPECT_EQ(child<QPushButton>(&w, "btnInvList")->isVisible(), QByteArray(flag) == "是") << flag;
        EXPECT_EQ(Rows(w).size(), 2) << flag;
        EXPECT_EQ(MemoLines(w), (QStringList{"备注", ""}));
    }
}

TEST_P(InvoiceDetail, OriginalButtonOpensTheKeptFile)
{
    const DemoDb::Invoice kept = add("3310", "01", isNew, at(2024, 3, 3));
    const DemoDb::Invoice without = add("3310", "02", isNew, at(2024, 3, 3));
    // A received file is kept for the first invoice only.
    const QString path =
        KeepReceivedFile(ReceivedFolder(db->conn()), kept.indexId(), QStringLiteral("ofd"), "ofd", QDate(2024, 3, 3));
    ASSERT_FALSE(path.isEmpty());
    RecordingShell shell;
    // RecordingShell records the paths it is asked to open, so no file is launched.
    ShellServices::setInstance(&shell);
    for (const DemoDb::Invoice* inv : {&kept, &without}) {
        TInvoiceDetailfrm w(nullptr);
        w.IndexId = inv->indexId();
        w.show();
        auto* button = child<QPushButton>(&w, "btnOriginal");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), inv == &kept);
        EXPECT_FALSE(button->accessibleName().isEmpty());
        // The handler is called directly for both invoices, even where the button is disabled: the
        // kept invoice opens its file and the other shows one message.
        w.btnOriginalClick();
    }
    ShellServices::setInstance(nullptr);
    EXPECT_EQ(shell.opened, QStringList{path});
    EXPECT_EQ(dialogs.texts(), QStringList{"找不到这张发票收到的原始文件。"});
}

TEST_P(InvoiceDetail, EmptyOrUnknownKeyShowsAnEmptyInvoice)
{
    add("3400", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.details = kDetails; });
    // goods lines whose invoice row is gone
    db->exec("insert into InvoiceDetail (FIndexId, FNo, FGoodsName) values ('340099', 1, 'orphan')");
    // Empty, blank, unknown and orphan keys all leave the header empty; only the orphan key shows
    // its single goods line.
    for (const char* key : {"", "   ", "340002", "340099"}) {
        TInvoiceDetailfrm w(nullptr);
        w.IndexId = QString::fromUtf8(key);
        w.ItemsFlag = "是";
        w.show();
        EXPECT_EQ(LabelText(w, "fapdm_lb"), "") << key;
        EXPECT_EQ(LabelText(w, "lbSum"), "") << key;
        EXPECT_EQ(textOf(&w, "gfmc_edt"), "") << key;
        EXPECT_EQ(Rows(w).size(), QByteArray(key) == "340099" ? 1 : 0) << key;
        // the load ran to the end for a key that finds nothing
        const bool blank = QString::fromUtf8(key).trimmed().isEmpty();
        EXPECT_EQ(child<QPushButton>(&w, "btnInvList")->isVisible(), !blank) << key;
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

// A screen reader names each field by itself: the buyer's and the seller's
// captions read alike, so a field named by its caption would be ambiguous.
TEST_P(InvoiceDetail, EveryFieldHasANameOfItsOwnForScreenReaders)
{
    TInvoiceDetailfrm w(nullptr);
    w.IndexId = QString();
    w.show();
    QSet<QString> seen;
    const QList<QWidget*> fields = w.findChildren<QWidget*>();
    int count = 0;
    for (QWidget* field : fields) {
        // Only line edits and plain text edits are counted as fields.
        if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QPlainTextEdit*>(field))
            continue;
        ++count;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(iface, nullptr) << field->objectName().toStdString();
        const QString name = iface->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << field->objectName().toStdString();
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    }
    // All 17 text fields have a distinct accessible name.
    EXPECT_EQ(count, 17);
    // The buyer's and seller's name fields are told apart by their names.
    EXPECT_TRUE(seen.contains(QStringLiteral("购货单位名称")));
    EXPECT_TRUE(seen.contains(QStringLiteral("销货单位名称")));
}

TEST_P(InvoiceDetail, LoadErrorKeepsWhatWasFilled)
{
    const DemoDb::Invoice inv = add("3500", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) {
        i.noTaxSum = 10;
        i.tax = 1.3;
        i.details = kDetails;
    });
    // On PostgreSQL the numeric column cannot hold 'n/a', so it becomes text first; SQLite stores
    // the text in the existing column.
    if (pg())
        ddl("ALTER TABLE InvoiceMaster ALTER COLUMN FTax TYPE text");
    db->exec("update InvoiceMaster set FTax = 'n/a' where FIndexId = '350001'");

    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.ItemsFlag = "是";
    w.show();
    EXPECT_EQ(dialogs.texts(), (QStringList{"发生错误：“n/a”不是有效的数值"}));
    ASSERT_FALSE(dialogs.shown().isEmpty());
    EXPECT_EQ(dialogs.shown()[0].caption, "提示");
    // Fields filled before the tax was read keep their values; the tax label, the goods lines and
    // the item-list button, which come after it, stay empty or hidden.
    EXPECT_EQ(LabelText(w, "fapdm_lb"), "3500");
    EXPECT_EQ(textOf(&w, "kaipr_edt"), inv.maker);
    EXPECT_EQ(LabelText(w, "lbSum"), "10.00");
    EXPECT_EQ(LabelText(w, "lbTax"), "");
    EXPECT_EQ(Rows(w).size(), 0);  // the goods lines come after the error
    EXPECT_FALSE(child<QPushButton>(&w, "btnInvList")->isVisible());
    EXPECT_TRUE(w.isVisible());
}

TEST_P(InvoiceDetail, SavesTheOrderNumberAsTyped)
{
    const DemoDb::Invoice inv =
        add("3600", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.custOrderId = "OLD"; });
    auto stored = [&] {
        return db->scalar("select FCustOrderId from InvoiceMaster where FIndexId = :k", {{":k", inv.indexId()}});
    };
    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.ItemsFlag = "否";
    w.show();
    EXPECT_EQ(textOf(&w, "edtCustOrderId"), "OLD");

    // Spaces, quotes and SQL comment characters must be stored exactly as typed, and an empty
    // entry is stored as an empty string, not NULL.
    const QString typed = QStringLiteral(" O'Brien \"7\"; -- ");
    for (const QString& orderId : {typed, QString()}) {
        dialogs.clear();
        setText(&w, "edtCustOrderId", orderId);
        QTest::mouseClick(child<QPushButton>(&w, "BitBtn1"), Qt::LeftButton);
        EXPECT_EQ(dialogs.texts(), (QStringList{"客户订单号修改成功!"}));
        const QVariant value = stored();
        EXPECT_FALSE(value.isNull());
        EXPECT_EQ(value.toString(), orderId);
        // The flag and the new number stay set for the caller, and the window stays open after
        // each save.
        EXPECT_TRUE(w.OrderIdChanged);
        EXPECT_EQ(w.NewCustOrderId, orderId);
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_P(InvoiceDetail, OrderNumberTooLongIsStoredWholeOrRefused)
{
    const DemoDb::Invoice inv =
        add("3700", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.custOrderId = "OLD"; });
    // A column of 20 characters, as a receiving database may have it.
    if (pg())
        ddl("ALTER TABLE InvoiceMaster ALTER COLUMN FCustOrderId TYPE varchar(20)");
    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.show();
    const QString longId = QString(30, QLatin1Char('9'));
    setText(&w, "edtCustOrderId", longId);
    QTest::mouseClick(child<QPushButton>(&w, "BitBtn1"), Qt::LeftButton);
    const QString stored =
        db->scalar("select FCustOrderId from InvoiceMaster where FIndexId = :k", {{":k", inv.indexId()}}).toString();
    // On PostgreSQL the update fails: one error box quotes the statement, the stored value stays
    // OLD and OrderIdChanged stays false.
    if (pg()) {
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].caption, "错误");
        EXPECT_TRUE(dialogs.texts()[0].startsWith("执行SQL语句:update InvoiceMaster"))
            << dialogs.texts()[0].toStdString();
        EXPECT_EQ(stored, "OLD");
        EXPECT_FALSE(w.OrderIdChanged);
    } else {
        EXPECT_EQ(dialogs.texts(), (QStringList{"客户订单号修改成功!"}));
        EXPECT_EQ(stored, longId);
    }
}

TEST_P(InvoiceDetail, SaveForADeletedInvoiceIsSilent)
{
    const DemoDb::Invoice inv = add("3800", "01", isNew, at(2024, 3, 3));
    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.show();
    // Deleting the row after the window loaded means the save finds no invoice to update.
    db->exec("delete from InvoiceMaster where FIndexId = :k", {{":k", inv.indexId()}});
    setText(&w, "edtCustOrderId", "NEW");
    QTest::mouseClick(child<QPushButton>(&w, "BitBtn1"), Qt::LeftButton);
    // No box is shown, the flag stays false and no row is created.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(w.OrderIdChanged);
    EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 0);
}

TEST_P(InvoiceDetail, ListRowShowsTheSavedOrderNumber)
{
    add("3900", "01", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.custOrderId = "A-1"; });
    add("3900", "02", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.custOrderId = "B-1"; });
    add("3900", "03", isNew, at(2024, 3, 3), [](DemoDb::Invoice& i) { i.custOrderId = "C-1"; });
    TInvoiceDetailfrm::RegisterWithInvoiceLists();

    TInvoiceCheckfrm w(nullptr);
    w.show();
    // The range covers the invoices' received date of 2024-03-03.
    child<QDateEdit>(&w, "DateTimePicker1")->setDate(QDate(2024, 3, 1));
    child<QDateEdit>(&w, "DateTimePicker2")->setDate(QDate(2024, 3, 31));
    click(&w, "BitBtn4");
    QTableView* v = child<QTableView>(&w, "lv_Fp");
    ASSERT_EQ(v->model()->rowCount(), 3);
    auto rowOf = [&](const QString& key) {
        for (int r = 0; r < v->model()->rowCount(); ++r)
            if (v->model()->index(r, colIndexId).data().toString() == key)
                return r;
        return -1;
    };
    auto orderCell = [&](const QString& key) { return v->model()->index(rowOf(key), colOrderId).data().toString(); };
    // A double-click on the code cell opens the detail window; settle lets the modal script's
    // handler run.
    auto open = [&](const QString& key) {
        const QRect r = v->visualRect(v->model()->index(rowOf(key), colInvCode));
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
        settle();
    };

    // Handlers are used in the order the windows open: first, second and third invoice.
    ModalScript script;
    // saved twice: two boxes, the last number reaches the row
    script.add("TInvoiceDetailfrm", [&](QDialog* d) {
        for (const char* id : {"A-2", "A-3"}) {
            setText(d, "edtCustOrderId", QString::fromLatin1(id));
            click(d, "BitBtn1");
        }
        d->close();
    });
    // typed but not saved
    script.add("TInvoiceDetailfrm", [&](QDialog* d) {
        setText(d, "edtCustOrderId", "B-2");
        d->close();
    });
    // saved after the invoice was deleted elsewhere
    script.add("TInvoiceDetailfrm", [&](QDialog* d) {
        db->exec("delete from InvoiceMaster where FIndexId = '390003'");
        setText(d, "edtCustOrderId", "C-2");
        click(d, "BitBtn1");
        d->close();
    });
    open("390001");
    open("390002");
    open("390003");
    script.stop();
    TInvoiceBrowseFrame::SetDetailOpener({});
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(script.remaining(), 0);
    // Only the first window's two saves show a box; the third save, made after its invoice was
    // deleted, is silent.
    EXPECT_EQ(dialogs.texts(), (QStringList{"客户订单号修改成功!", "客户订单号修改成功!"}));
    // The row takes the last saved number, an unsaved edit leaves the row as it was, and a save
    // that found no invoice does not change the row.
    EXPECT_EQ(orderCell("390001"), "A-3");
    EXPECT_EQ(orderCell("390002"), "B-1");
    EXPECT_EQ(orderCell("390003"), "C-1");
}

// Every InvoiceDetail test runs on SQLite and on PostgreSQL.
BROWSE_BACKENDS(InvoiceDetail);
