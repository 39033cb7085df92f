// The invoice search "发票查询": its statement on both engines, the window
// driven through its controls, and the ways to open it.

#include "BrowseFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QThread>

#include "app/AppTestSupport.h"
#include "browse/InvoiceDetailU.h"
#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchLogic.h"
#include "browse/InvoiceSearchU.h"
#include "browse/InvoiceSearcher.h"
#include "certify/InvoiceCheckFrmU.h"
#include "maintain/InvoiceQueryU.h"

namespace {

// Types text into w as the keyboard would, a character at a time (QTest
// types ASCII only).
void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Lets events run until done() holds or ms pass; what done() says then.
bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QStringList Keys(const InvoiceListModel* model)
{
    QStringList keys;
    for (const ListRow& r : model->list().rows)
        keys << r.cells.value(colIndexId);
    return keys;
}

}  // namespace

// ---- the words and the amounts, without a database --------------------------

TEST(InvoiceSearchWords, SplitAtBlanksOfEitherWidthAndCutToTheFieldsLength)
{
    EXPECT_EQ(SearchWords(QStringLiteral("  上海\t食品　PO-1  ")), (QStringList{"上海", "食品", "PO-1"}));
    EXPECT_TRUE(SearchWords(QStringLiteral(" 　 ")).isEmpty());
    // A control character typed or pasted is dropped: it never reaches a
    // pattern, and the word around it stays whole.
    EXPECT_EQ(SearchWords(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), (QStringList{"abcd"}));
    EXPECT_EQ(SearchWords(QStringLiteral("a") + QChar(0x1b) + QChar(0x7f) + QStringLiteral("b c")),
              (QStringList{"ab", "c"}));
    // Full-width digits, commas and full stops read as half-width ones;
    // other full-width forms (brackets of company names) stay as typed.
    EXPECT_EQ(SearchWords(QStringLiteral("２０７４８６８７ 1，234．50 （北京）")),
              (QStringList{"20748687", "1,234.50", "（北京）"}));
    const QStringList cut = SearchWords(QString(FilterMaxLength - 3, u'x') + QStringLiteral(" yz!"));
    EXPECT_EQ(cut, (QStringList{QString(FilterMaxLength - 3, u'x'), "yz"}));
}

// The parts of a result's cells a search's words matched, for the marks.
TEST(InvoiceSearchWords, MarksWhereTheWordsMatched)
{
    const QStringList words = {"华强", "ma5f", "1,234.50", "强电"};
    const struct {
        int column;
        const char* cell;
        QVector<SearchMark> marks;
    } cases[] = {
        {colSaleName, "深圳华强电子华强", {{2, 3}, {6, 2}}},  // overlapping parts joined, every place
        {colSaleTaxId, "91440300MA5F000001", {{8, 4}}},       // case aside
        {colInvNumber, "20748687", {}},                       //
        {colAmount, "1234.50", {{0, 7}}},                     // an amount marks its whole cell
        {colTax, "1234.5", {{0, 6}}},                         //
        {colAmount, "1234.51", {}},                           //
        {colStatus, "华强", {}},                              // not a column the search reads
        {colCustName, "华强", {}},                            //
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchMarks(c.column, QString::fromUtf8(c.cell), words), c.marks) << c.cell;
}

TEST(InvoiceSearchWords, AmountsTheClerkTypes)
{
    const struct {
        const char* word;
        bool amount;
        qint64 cents;
    } cases[] = {
        {"1234.5", true, 123450},
        {"1,234.50", true, 123450},
        {"¥1,234.50", true, 123450},
        {"￥88", true, 8800},
        {"-12.3", true, -1230},
        {"¥-12.30", true, -1230},
        {"1234.500", true, 123450},
        {"0.05", true, 5},
        {"007", true, 700},
        {"1,23", false, 0},
        {"12,34.5", false, 0},
        {"1,234,5", false, 0},
        {",123", false, 0},
        {"1234.567", false, 0},
        {"1.2.3", false, 0},
        {"1234.", false, 0},
        {".5", false, 0},
        {"1e3", false, 0},
        {"12a", false, 0},
        {"¥", false, 0},
        {"--1", false, 0},
        {"123456789012345", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        qint64 cents = -1;
        EXPECT_EQ(ParseSearchAmount(QString::fromUtf8(c.word), &cents), c.amount);
        if (c.amount) {
            EXPECT_EQ(cents, c.cents);
        }
    }
}

// ---- the statement on both engines -----------------------------------------

class InvoiceSearch : public BrowseDb {
protected:
    // Six invoices, one in each status, a month apart: A oldest, F newest.
    void addFixture()
    {
        const struct {
            const char* code;
            const char* number;
            const char* saleTaxId;
            const char* saleName;
            const char* orderId;
            double amount, tax;
            int status;
            int month;
        } rows[] = {
            {"144031900111", "20748687", "91440300MA5F000001", "深圳华强电子有限公司", "PO-2024-001", 1234.50, 160.49,
             isNew, 1},
            {"144031900222", "00012345", "91310000MA1K000002", "上海钢铁有限公司", "100%_A", 88, 11.44, isMatched, 2},
            {"3100191130", "55500001", "91110000MA00000003", "O'Brien\\Trade 贸易", "X_1", 500, 65, isCertifying, 3},
            {"3100191130", "66600002", "91440300MA5F000004", "广州贸易有限公司", "PO-2024-004", 1000, 234.56,
             isCertified, 4},
            {"4400201140", "77700003", "91510000MA6C000005", "成都食品!有限公司", "订单7", 1334.50, 100, isFailed, 5},
            {"4400201140", "88800004", "91310000MA1K000006", "上海食品有限公司", "100xyA", 20, 2.60, isHeld, 6},
        };
        for (const auto& r : rows) {
            const DemoDb::Invoice inv = add(QString::fromUtf8(r.code), QString::fromUtf8(r.number), r.status,
                                            at(2024, r.month, 10 + r.month), [&](DemoDb::Invoice& i) {
                                                i.saleTaxId = QString::fromUtf8(r.saleTaxId);
                                                i.saleName = QString::fromUtf8(r.saleName);
                                                i.custOrderId = QString::fromUtf8(r.orderId);
                                                i.custOrderIdNull = false;
                                                i.noTaxSum = r.amount;
                                                i.tax = r.tax;
                                            });
            keys << inv.indexId();
        }
    }
    QString key(char letter) const { return keys.value(letter - 'A'); }

    InvoiceSearchResult run(const QString& text)
    {
        DbQuery query(&db->conn());
        return RunInvoiceSearch(query, BuildInvoiceSearch(text));
    }

    QStringList keys;
};

// Each kind of match, newest receipt first; the clerk's text only ever a
// bound value, its wildcards, quotes and backslashes plain characters.
TEST_P(InvoiceSearch, EachKindOfMatchNewestFirst)
{
    addFixture();
    const struct {
        const char* text;
        const char* found;  // letters of the invoices, newest first
    } cases[] = {
        {"20748687", "A"},          // number
        {"144031900", "BA"},        // part of a code
        {"MA6C", "E"},              // part of a seller's tax id
        {"PO-2024", "DA"},          // part of an order number
        {"1,234.50", "A"},          // 金额
        {"234.56", "D"},            // 税额
        {"¥1,434.50", "E"},         // 价税合计
        {"上海 食品", "F"},         // every word must match
        {"上海　食品", "F"},        // a full-width blank parts words too
        {"２０７４８６８７", "A"},  // full-width digits
        {"1，234．50", "A"},        // a full-width comma and full stop
        {"钢\x00铁", "B"},          // a NUL dropped, not a separator
        {"MA1K 钢铁", "B"},         // words in different columns
        {"100%_A", "B"},            // wildcards as typed: not "100xyA"
        {"%", "B"},                 //
        {"_", "CB"},                //
        {"O'Brien", "C"},           // a quote
        {"n\\T", "C"},              // a backslash is no escape
        {"品!有", "E"},             // nor is the statement's own escape character
        {"zzz", ""},                //
        {"上海 zzz", ""},           //
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const InvoiceQueryStatement st = BuildInvoiceSearch(text);
        for (const QString& word : SearchWords(text))
            EXPECT_FALSE(st.sql.contains(word)) << st.sql.toStdString();
        const InvoiceSearchResult result = run(text);
        QString found;
        for (const ListRow& r : result.rows)
            found += QChar(int(u'A' + keys.indexOf(r.cells.value(colIndexId))));
        EXPECT_EQ(found, QString::fromUtf8(c.found));
        EXPECT_FALSE(result.more);
    }
    // A NUL inside a word is dropped, not taken for a blank ("钢" alone
    // would find no other invoice here, so "上" is the word that tells).
    const InvoiceSearchResult nul = run(QStringLiteral("上") + QChar(0) + QStringLiteral("海钢"));
    ASSERT_EQ(nul.rows.size(), 1);
    EXPECT_EQ(nul.rows[0].cells.value(colIndexId), key('B'));
}

// The rows carry the list's cells and when each invoice was received.
TEST_P(InvoiceSearch, RowsInTheListsColumnsWithTheReceipt)
{
    addFixture();
    const InvoiceSearchResult result = run(QStringLiteral("MA5F"));
    ASSERT_EQ(result.rows.size(), 2);
    const RowCells& d = result.rows[0].cells;
    EXPECT_EQ(d.size(), InvoiceSearchColumnCount);
    EXPECT_EQ(d.value(colSerial), "1");
    EXPECT_EQ(d.value(colIndexId), key('D'));
    EXPECT_EQ(d.value(colStatus), "认证成功");
    EXPECT_EQ(d.value(colReceived), "2024-04-14 12:00:00");
    EXPECT_EQ(d.value(colSaleName), "广州贸易有限公司");
    EXPECT_EQ(result.rows[1].cells.value(colStatus), "新接收");
    EXPECT_EQ(SearchResultText(result), "找到2张发票。");
    EXPECT_EQ(SearchResultText({}), "没有找到符合条件的发票。");
    EXPECT_TRUE(BuildInvoiceSearch(QStringLiteral("  ")).sql.isEmpty());
}

// At most 1,000 rows, the newest; the line says when more were found.
TEST_P(InvoiceSearch, AThousandRowsAtMostAndTheLineSaysMore)
{
    QString error;
    ASSERT_TRUE(
        DemoDb::generateInvoices(db->conn(), SearchRowCap + 1, isNew, at(2024, 1, 1), at(2024, 12, 31), 5, &error))
        << error.toStdString();
    db->exec(QStringLiteral("update InvoiceMaster set FCustOrderId = 'CAP'"));
    const QString oldest =
        db->scalar(QStringLiteral("select FIndexId from InvoiceMaster order by FRecivetime, FIndexId desc limit 1"))
            .toString();
    TInvoiceSearchFrm w(nullptr);
    w.show();
    QLineEdit* edit = child<QLineEdit>(&w, "edtSearch");
    QLabel* line = child<QLabel>(&w, "lbResult");
    edit->setText(QStringLiteral("cap"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return w.listModel()->rowCount() > 0; }));
    EXPECT_EQ(w.listModel()->rowCount(), SearchRowCap);
    EXPECT_FALSE(Keys(w.listModel()).contains(oldest));
    QStringList received;
    for (const ListRow& r : w.listModel()->list().rows)
        received << r.cells.value(colReceived);
    QStringList newestFirst = received;
    std::sort(newestFirst.begin(), newestFirst.end(), std::greater<>());
    EXPECT_EQ(received, newestFirst);
    EXPECT_TRUE(line->text().startsWith("找到的发票超过1000张")) << line->text().toStdString();

    db->exec(QStringLiteral("delete from InvoiceMaster where FIndexId = :k"), {{":k", oldest}});
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return line->text() != QString::fromUtf8(SearchRunningText); }));
    EXPECT_EQ(w.listModel()->rowCount(), SearchRowCap);
    EXPECT_EQ(line->text(), "找到1000张发票。");
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// ---- the window --------------------------------------------------------------

// The field has the focus; typing searches after a pause; an empty field
// shows nothing and says so; every control is named.
TEST_P(InvoiceSearch, TypingSearchesAfterAPause)
{
    addFixture();
    TInvoiceSearchFrm w(nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QLineEdit* edit = child<QLineEdit>(&w, "edtSearch");
    QLabel* line = child<QLabel>(&w, "lbResult");
    QTableView* list = child<QTableView>(&w, "lv_Search");
    EXPECT_EQ(w.windowTitle(), "发票查询");
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->maxLength(), FilterMaxLength);
    EXPECT_EQ(line->text(), QString::fromUtf8(SearchEmptyText));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), "查询内容：");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), "查询结果");
    EXPECT_EQ(list->model()->headerData(colReceived, Qt::Horizontal).toString(), "接收日期");
    EXPECT_TRUE(list->isColumnHidden(colSelect));
    // The seller's name beside the seller's tax id.
    EXPECT_FALSE(list->isColumnHidden(colSaleName));
    EXPECT_FALSE(list->isColumnHidden(colSaleTaxId));
    EXPECT_EQ(list->horizontalHeader()->visualIndex(colSaleName),
              list->horizontalHeader()->visualIndex(colSaleTaxId) + 1);

    Type(edit, QStringLiteral("钢铁"));
    EXPECT_EQ(w.searcher()->latest(), 0);  // not while typing
    ASSERT_TRUE(WaitFor([&] { return w.listModel()->rowCount() == 1; }));
    EXPECT_EQ(Keys(w.listModel()), QStringList{key('B')});
    EXPECT_EQ(line->text(), "找到1张发票。");
    EXPECT_EQ(w.searcher()->latest(), 1);  // one search for the two characters
    EXPECT_EQ(w.markedWords(), QStringList{"钢铁"});

    edit->clear();
    EXPECT_EQ(w.listModel()->rowCount(), 0);
    EXPECT_EQ(line->text(), QString::fromUtf8(SearchEmptyText));
    settle(2 * TInvoiceSearchFrm::TypingPauseMs);
    EXPECT_EQ(w.listModel()->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Enter searches at once, Down moves into the results, Enter there and a
// double-click open the detail window, Esc closes the window.
TEST_P(InvoiceSearch, KeyboardAndDoubleClickOpenTheDetail)
{
    addFixture();
    TInvoiceSearchFrm w(nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QLineEdit* edit = child<QLineEdit>(&w, "edtSearch");
    QTableView* list = child<QTableView>(&w, "lv_Search");
    Type(edit, QStringLiteral("上海"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(w.searcher()->latest(), 1);  // at once, not after the pause
    ASSERT_TRUE(WaitFor([&] { return w.listModel()->rowCount() == 2; }));
    EXPECT_EQ(Keys(w.listModel()), (QStringList{key('F'), key('B')}));

    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 0);

    QStringList opened;
    ModalScript script;
    script.add("TInvoiceDetailfrm", [&](QDialog* d) {
        opened << static_cast<TInvoiceDetailfrm*>(d)->IndexId;
        d->close();
    });
    script.add("TInvoiceDetailfrm", [&](QDialog* d) {
        opened << static_cast<TInvoiceDetailfrm*>(d)->IndexId;
        setText(d, "edtCustOrderId", "SAVED-1");
        click(d, "BitBtn1");
        d->close();
    });
    QTest::keyClick(list, Qt::Key_Return);
    const QRect second = list->visualRect(list->model()->index(1, colInvNumber));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());  // a double click's first press
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    settle();
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(opened, (QStringList{key('F'), key('B')}));
    EXPECT_EQ(w.listModel()->list().rows[1].cells.value(colOrderId), "SAVED-1");
    EXPECT_EQ(dialogs.texts(), QStringList{"客户订单号修改成功!"});

    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// A newer search supersedes an older one: the older one's result, on its
// way already, is never shown.
TEST_P(InvoiceSearch, ASupersededSearchIsNeverShown)
{
    addFixture();
    TInvoiceSearchFrm w(nullptr);
    w.show();
    QList<QStringList> shown;
    QObject::connect(w.listModel(), &QAbstractItemModel::modelReset, [&] { shown << Keys(w.listModel()); });
    QLineEdit* edit = child<QLineEdit>(&w, "edtSearch");
    edit->setText(QStringLiteral("钢铁"));
    w.Search();
    // Its result is queued to the window, which has not run it yet.
    for (int i = 0; i < 1000 && w.searcher()->ended() < 1; ++i)
        QThread::msleep(5);
    ASSERT_EQ(w.searcher()->ended(), 1);
    edit->setText(QStringLiteral("食品"));
    w.Search();
    ASSERT_TRUE(WaitFor([&] { return w.listModel()->rowCount() == 2; }));
    settle(50);
    EXPECT_EQ(Keys(w.listModel()), (QStringList{key('F'), key('E')}));
    for (const QStringList& keys : shown)
        EXPECT_FALSE(keys.contains(key('B'))) << keys.join(' ').toStdString();
}

// A failing statement shows one box; the field stays as it was.
TEST_P(InvoiceSearch, AFailingSearchShowsOneBox)
{
    addFixture();
    TInvoiceSearchFrm w(nullptr);
    w.show();
    QLineEdit* edit = child<QLineEdit>(&w, "edtSearch");
    edit->setText(QStringLiteral("钢铁"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return w.listModel()->rowCount() == 1; }));
    ddl("ALTER TABLE InvoiceMaster RENAME TO InvoiceMasterGone");

    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !dialogs.shown().isEmpty(); }));
    settle(2 * TInvoiceSearchFrm::TypingPauseMs);
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown()[0].caption, "错误");
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("执行SQL语句:select ")) << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(edit->text(), "钢铁");
    EXPECT_EQ(w.listModel()->rowCount(), 0);
    EXPECT_EQ(child<QLabel>(&w, "lbResult")->text(), QString::fromUtf8(SearchFailedText));
}

// While a search waits for the database, the window goes on working.
TEST_P(InvoiceSearch, TheWindowWorksWhileASearchWaits)
{
    if (!pg())
        GTEST_SKIP() << "SQLite's readers never wait for a writer (WAL)";
    addFixture();
    DbConnection other;
    other.setConnectionString(db->conn().connectionString());
    ASSERT_TRUE(other.open()) << other.lastError().toStdString();
    QSqlQuery lock(other.database());
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE InvoiceMaster IN ACCESS EXCLUSIVE MODE")));

    TInvoiceSearchFrm w(nullptr);
    w.show();
    QLineEdit* edit = child<QLineEdit>(&w, "edtSearch");
    edit->setText(QStringLiteral("钢铁"));
    w.Search();
    settle(200);
    // The field takes typing and the line says the search runs.
    Type(edit, QStringLiteral(" 上海"));
    EXPECT_EQ(edit->text(), "钢铁 上海");
    EXPECT_EQ(child<QLabel>(&w, "lbResult")->text(), QString::fromUtf8(SearchRunningText));
    EXPECT_EQ(w.searcher()->ended(), 0);
    ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
    ASSERT_TRUE(WaitFor([&] { return w.listModel()->rowCount() == 1; }));
    EXPECT_EQ(Keys(w.listModel()), QStringList{key('B')});
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Ctrl+F in both list windows, and the maintenance window's button with
// its line in the instructions, open the search owned by the window.
TEST_P(InvoiceSearch, TheListWindowsOpenTheSearch)
{
    TInvoiceCheckfrm check(nullptr);
    TInvoiceQueryfrm query(nullptr);
    const struct {
        QDialog* window;
        bool button;
    } cases[] = {{&check, false}, {&query, false}, {&query, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window->metaObject()->className());
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        QObject* owner = nullptr;
        ModalScript script;
        script.add("TInvoiceSearchFrm", [&](QDialog* d) {
            owner = d->parent();
            d->close();
        });
        if (c.button)
            QTest::mouseClick(child<QPushButton>(c.window, "btnSearch"), Qt::LeftButton);
        else
            QTest::keyClick(c.window, Qt::Key_F, Qt::ControlModifier);
        WaitFor([&] { return script.remaining() == 0; }, 5000);
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
        EXPECT_EQ(script.seen(), QStringList{"TInvoiceSearchFrm"});
        EXPECT_EQ(owner, c.window);
        c.window->hide();
    }
    QPushButton* button = child<QPushButton>(&query, "btnSearch");
    EXPECT_EQ(button->text(), "发票查询");
    EXPECT_GT(button->y(), child<QPushButton>(&query, "btnStats")->y());
    for (const char* label : {"xuanzfpzs_lb", "fapje_lb", "fapse_lb"})
        EXPECT_FALSE(button->geometry().intersects(child<QWidget>(&query, label)->geometry())) << label;
    QStringList lines;
    for (const QLabel* l : query.findChildren<QLabel*>())
        lines << l->text();
    EXPECT_TRUE(lines.contains("9，【发票查询】按号码、税号、名称或金额查找任何发票。"));
}

BROWSE_BACKENDS(InvoiceSearch);
