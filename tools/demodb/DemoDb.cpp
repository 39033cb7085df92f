/*
 * Fills an invoice database with demo data and writes the demo folder's settings. makeInvoice
 * draws each invoice's random parts from a seed and a serial alone; fillDemo and generateInvoices
 * start their serials at the number of invoices already stored, so repeated fills add new keys.
 * Bulk inserts go through one Inserter whose three statements are prepared once, inside a single
 * transaction that insertAll commits or rolls back as a whole. The remaining functions write the
 * user row, the INI values and the data link file.
 */
#include "tools/demodb/DemoDb.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "common/InvoiceStore.h"
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"

namespace DemoDb {

namespace {

// Stores the message when the caller passed a place for it and always returns false, so failing
// paths can return its result directly.
bool setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

bool ensureOpen(DbConnection& conn, QString* error)
{
    // Opens only a closed connection; an open one is reused as it is.
    if (conn.isOpen() || conn.open())
        return true;
    return setError(error, conn.lastError());
}

// Builds a named-placeholder insert: columns A and B on table T give INSERT INTO T (A, B) VALUES
// (:A, :B), the names that bindValue later uses.
QString insertStatement(const QString& table, const QStringList& columns)
{
    QStringList names, holders;
    for (const QString& c : columns) {
        names << c;
        holders << u':' + c;
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, names.join(QStringLiteral(", ")), holders.join(QStringLiteral(", ")));
}

// Prepared once, executed for every invoice: bulk loads stay fast.
struct Inserter {
    // Queries for the master row, its detail lines and its list lines, all on the same database
    // connection.
    QSqlQuery master, detail, list;

    explicit Inserter(const QSqlDatabase& db) : master(db), detail(db), list(db) {}

    bool prepare(QString* error)
    {
        // The column lists come from InvoiceMasterColumns and InvoiceLineColumns; the detail and
        // list tables share one line layout.
        if (!master.prepare(insertStatement(QStringLiteral("InvoiceMaster"), InvoiceMasterColumns())))
            return setError(error, master.lastError().text());
        if (!detail.prepare(insertStatement(QStringLiteral("InvoiceDetail"), InvoiceLineColumns())))
            return setError(error, detail.lastError().text());
        if (!list.prepare(insertStatement(QStringLiteral("InvoiceList"), InvoiceLineColumns())))
            return setError(error, list.lastError().text());
        return true;
    }

    bool insertLines(QSqlQuery& q, const QString& key, const QList<Line>& lines, QString* error)
    {
        // FNo counts from 1 within each call, so detail and list lines are numbered separately
        // under the same key.
        int no = 1;
        for (const Line& l : lines) {
            q.bindValue(QStringLiteral(":FIndexId"), key);
            q.bindValue(QStringLiteral(":FNo"), no++);
            q.bindValue(QStringLiteral(":FGoodsName"), l.goodsName);
            q.bindValue(QStringLiteral(":FModel"), l.model);
            q.bindValue(QStringLiteral(":FUnit"), l.unit);
            q.bindValue(QStringLiteral(":FCount"), l.count);
            q.bindValue(QStringLiteral(":FPrice"), l.price);
            q.bindValue(QStringLiteral(":FSum"), l.sum);
            q.bindValue(QStringLiteral(":FTaxRate"), l.taxRate);
            q.bindValue(QStringLiteral(":FTax"), l.tax);
            // Stops at the first failing line; lines already executed are not undone here.
            if (!q.exec())
                return setError(error, q.lastError().text());
        }
        return true;
    }

    bool insert(const Invoice& inv, QString* error)
    {
        // indexId() is the key that joins the master row to its lines.
        const QString key = inv.indexId();
        auto b = [this](const char* name, const QVariant& v) { master.bindValue(u':' + QString::fromLatin1(name), v); };
        b("FIndexId", key);
        b("FInvCode", inv.invCode);
        b("FInvNumber", inv.invNumber);
        b("FInvID", inv.invId);
        b("FDate", inv.date);
        b("FCustName", inv.custName);
        b("FCustTaxID", inv.custTaxId);
        // A null order id is bound as a typed null string, distinct from the empty string an order
        // id can also hold.
        b("FCustOrderId", inv.custOrderIdNull ? QVariant(QMetaType(QMetaType::QString)) : QVariant(inv.custOrderId));
        b("FAddressTel", inv.addressTel);
        b("FBankAccount", inv.bankAccount);
        b("FSaleName", inv.saleName);
        b("FSaleTaxID", inv.saleTaxId);
        b("FSaleAddr", inv.saleAddr);
        b("FSaleBank", inv.saleBank);
        b("FMM1", inv.mm1);
        b("FMM2", inv.mm2);
        b("FMM3", inv.mm3);
        b("FMM4", inv.mm4);
        b("FGather", inv.gather);
        b("FChecker", inv.checker);
        b("FMaker", inv.maker);
        b("FNoTaxSum", inv.noTaxSum);
        b("FTax", inv.tax);
        b("FTaxRate", inv.taxRate);
        b("FMainGoodsName", inv.mainGoodsName);
        b("FRemark", inv.remark);
        b("FStatus", inv.status);
        // The receive time is stored as text in this exact format.
        b("FRecivetime", inv.reciveTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // The flag says whether a separate item list exists: 是 when items holds lines, 否
        // otherwise.
        b("FItemsFlag", inv.items.isEmpty() ? QStringLiteral("否") : QStringLiteral("是"));
        b("FIsCancle", inv.isCancel);
        if (!master.exec())
            return setError(error, master.lastError().text());
        // Detail lines go in before list lines; a failure in either returns false after the master
        // row has already run.
        return insertLines(detail, key, inv.details, error) && insertLines(list, key, inv.items, error);
    }
};

// ---- word lists for realistic invoices ----------------------------------------

const char* const kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "南京",
                               "成都", "武汉", "苏州", "天津", "重庆", "西安"};
const char* const kBrands[] = {"华远", "恒信", "博达", "鑫源", "中联", "瑞丰",
                               "宏图", "天成", "金桥", "永盛", "东方", "德润"};
const char* const kTrades[] = {"科技", "贸易",     "电子",     "机械", "建材",
                               "物流", "信息技术", "办公用品", "五金", "包装材料"};
const char* const kForms[] = {"有限公司", "股份有限公司", "有限责任公司"};
const char* const kDistricts[] = {"高新区", "经济开发区", "朝阳区", "浦东新区", "天河区", "南山区", "西湖区", "玄武区"};
const char* const kRoads[] = {"科技路", "人民路", "解放大道", "中山路", "建设路", "长江路", "和平街"};
const char* const kBanks[] = {"中国工商银行", "中国建设银行", "中国银行", "中国农业银行", "招商银行", "交通银行"};
const char* const kPeople[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周杰", "吴霞"};

// A catalogue entry with a unit price range in cents; makeInvoice can reach both ends.
struct Goods {
    const char* name;
    const char* model;
    const char* unit;
    int minCents, maxCents;
};

const Goods kGoods[] = {
    {"*电子元件*贴片电阻", "0603-10K", "盘", 1500, 9000},
    {"*电子元件*电解电容", "470uF/25V", "个", 20, 300},
    {"*计算机配套产品*固态硬盘", "1TB NVMe", "块", 39900, 89900},
    {"*计算机配套产品*显示器", "27英寸 2K", "台", 99900, 259900},
    {"*纸制品*复印纸", "A4 70g", "箱", 9900, 16900},
    {"*办公用品*中性笔", "0.5mm 黑色", "盒", 1200, 3600},
    {"*金属制品*不锈钢螺栓", "M8×30", "千个", 15000, 42000},
    {"*机械设备*轴承", "6205-2RS", "套", 800, 4500},
    {"*塑料制品*包装箱", "600×400×300", "个", 350, 1800},
    {"*建筑材料*水泥", "P.O 42.5", "吨", 32000, 56000},
    {"*运输服务*国内道路货物运输服务", "", "次", 50000, 380000},
    {"*信息技术服务*软件维护服务", "", "年", 500000, 3000000},
    {"*润滑油*工业齿轮油", "L-CKC 220", "桶", 45000, 98000},
    {"*电线电缆*铜芯电缆", "YJV 3×16", "米", 2800, 7600},
};

// Uniform choice from a fixed array; N comes from the array type, so a list can grow without
// touching callers.
template <typename T, size_t N> const T& pick(QRandomGenerator& rng, const T (&items)[N])
{
    return items[rng.bounded(static_cast<quint32>(N))];
}

QString digits(QRandomGenerator& rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QChar(u'0' + rng.bounded(10));
    return s;
}

QString taxId(QRandomGenerator& rng)
{
    // unified social credit code: 18 characters, digits and capital letters
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKLMNPQRTUWXY");
    // "91", six digits and ten symbols from the 31-character alphabet make up the 18 characters.
    QString s = QStringLiteral("91") + digits(rng, 6);
    for (int i = 0; i < 10; ++i)
        s += alphabet[rng.bounded(static_cast<int>(alphabet.size()))];
    return s;
}

QString cipherLine(QRandomGenerator& rng)
{
    // Each of the four cipher lines gets 28 symbols from these 16 characters.
    static const QString alphabet = QStringLiteral("0123456789+-*/<>");
    QString s;
    for (int i = 0; i < 28; ++i)
        s += alphabet[rng.bounded(static_cast<int>(alphabet.size()))];
    return s;
}

QString addressTel(QRandomGenerator& rng, const QString& city)
{
    // Gives the city, 市, a district, a road, a house number from 1 to 999 and 号, then a phone
    // number of 0, two digits, a dash and eight digits.
    return city + QStringLiteral("市") + QString::fromUtf8(pick(rng, kDistricts)) + QString::fromUtf8(pick(rng, kRoads))
           + QString::number(1 + rng.bounded(999)) + QStringLiteral("号 0") + digits(rng, 2) + u'-' + digits(rng, 8);
}

QString bankAccount(QRandomGenerator& rng, const QString& city)
{
    return QString::fromUtf8(pick(rng, kBanks)) + city + QStringLiteral("分行 ") + digits(rng, 19);
}

QString money(qint64 cents)
{
    // Integer cents split into yuan and a two-digit remainder: 12345 gives 123.45 and 5 gives
    // 0.05.
    return QString::number(cents / 100) + u'.' + QStringLiteral("%1").arg(cents % 100, 2, 10, QChar(u'0'));
}

QString plainNumber(double v)
{
    // Shortest round-trip form: 0.13 becomes "0.13", not "0.130000".
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

}  // namespace

QString demoBuyerName()
{
    return QStringLiteral("江苏示例科技有限公司");
}
QString demoBuyerTaxId()
{
    return QStringLiteral("91320100MA1N2P3Q4R");
}
QString demoMailPassword()
{
    return QStringLiteral("demo1234");
}

bool createSchema(DbConnection& conn, QString* error)
{
    return CreateInvoiceTables(conn, error);
}

bool insertInvoice(DbConnection& conn, const Invoice& invoice, QString* error)
{
    if (!ensureOpen(conn, error))
        return false;
    // A fresh Inserter is prepared for this one invoice; bulk loads go through insertAll instead.
    Inserter ins(conn.database());
    return ins.prepare(error) && ins.insert(invoice, error);
}

bool insertUser(DbConnection& conn, const QString& id, const QString& name, const QString& description,
                const QString& storedPassword, QString* error)
{
    if (!ensureOpen(conn, error))
        return false;
    QSqlQuery q(conn.database());
    if (!q.prepare(QStringLiteral("INSERT INTO UserInfo (userid, username, description, UserPassword) "
                                  "VALUES (:id, :name, :description, :password)")))
        return setError(error, q.lastError().text());
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":description"), description);
    q.bindValue(QStringLiteral(":password"), storedPassword);
    if (!q.exec())
        return setError(error, q.lastError().text());
    return true;
}

Invoice makeInvoice(quint32 seed, int serial, const QDateTime& received, int status)
{
    // The generator is seeded from seed and serial only; received and status shape the dates and
    // the status but not which values are drawn, so code, number, seller and lines repeat for the
    // same pair.
    QRandomGenerator rng(seed * 2654435761u ^ static_cast<quint32>(serial) * 40503u ^ 0x9e3779b9u);
    Invoice inv;
    // Two in three invoices are special (FInvID 0), one in three ordinary (1).
    const bool special = rng.bounded(3) != 0;
    inv.invId = special ? QStringLiteral("0") : QStringLiteral("1");
    // special invoices carry 10-digit codes, ordinary ones 12 digits
    const QString region = QStringLiteral("%1").arg(11 + rng.bounded(55), 2, 10, QChar(u'0'))
                           + QStringLiteral("%1").arg(rng.bounded(100), 2, 10, QChar(u'0'));
    // The region is two digits from 11 to 65 followed by two from 00 to 99; the year is the
    // receive year modulo 100.
    const QString year = QString::number(received.date().year() % 100);
    inv.invCode = special ? region + year + digits(rng, 1) + QStringLiteral("1") + digits(rng, 1) + u'0'
                          : u'0' + region + year + digits(rng, 3) + QStringLiteral("11");
    // With a two-digit year the special code comes to 4+2+1+1+1+1 = 10 characters and the ordinary
    // one to 1+4+2+3+2 = 12, so left() cuts nothing.
    inv.invCode = inv.invCode.left(special ? 10 : 12);
    // Numbers follow the serial injectively, so keys never collide within a
    // database filled by this tool. They start at 00012345 and rise by 104729
    // per serial, so serials 0 to 95 give a leading zero: about a third of
    // a 300-invoice demo set.
    const qint64 number = (static_cast<qint64>(serial) * 104729 + 12345) % 100000000;
    // Serial 0 gives 00012345, serial 95 gives 09961600, and serial 96 gives 10066329, the first
    // with eight significant digits.
    inv.invNumber = QStringLiteral("%1").arg(number, 8, 10, QChar(u'0'));
    // The invoice date lies 0 to 11 days before the receive date.
    inv.date = received.date().addDays(-static_cast<int>(rng.bounded(12))).toString(QStringLiteral("yyyyMMdd"));

    inv.custName = demoBuyerName();
    inv.custTaxId = demoBuyerTaxId();
    // One in six has a null order id, one in six an empty one, the rest PO, the receive month and
    // four digits.
    const int orderKind = rng.bounded(6);
    if (orderKind == 0)
        inv.custOrderIdNull = true;
    else if (orderKind == 1)
        inv.custOrderId.clear();
    else
        inv.custOrderId = QStringLiteral("PO") + received.date().toString(QStringLiteral("yyyyMM")) + digits(rng, 4);
    inv.addressTel = QStringLiteral("南京市玄武区中山路100号 025-84561234");
    inv.bankAccount = QStringLiteral("中国工商银行南京玄武支行 4301012345678901234");

    const QString city = QString::fromUtf8(pick(rng, kCities));
    inv.saleName = city + QString::fromUtf8(pick(rng, kBrands)) + QString::fromUtf8(pick(rng, kTrades))
                   + QString::fromUtf8(pick(rng, kForms));
    inv.saleTaxId = taxId(rng);
    inv.saleAddr = addressTel(rng, city);
    inv.saleBank = bankAccount(rng, city);
    inv.mm1 = cipherLine(rng);
    inv.mm2 = cipherLine(rng);
    inv.mm3 = cipherLine(rng);
    inv.mm4 = cipherLine(rng);
    inv.gather = QString::fromUtf8(pick(rng, kPeople));
    inv.checker = QString::fromUtf8(pick(rng, kPeople));
    inv.maker = QString::fromUtf8(pick(rng, kPeople));

    static const int rates[] = {13, 9, 6, 3};
    // One of four rates in percent; the invoice holds it as a fraction such as 0.13, each line as
    // text such as 13%.
    const int rate = rates[rng.bounded(4)];
    inv.taxRate = plainNumber(rate / 100.0);
    const QString lineRate = QString::number(rate) + u'%';

    const bool withItems = rng.bounded(7) == 0;
    // One in seven invoices carries an item list of 6 to 15 lines; the others have 1 to 5 detail
    // lines.
    const int lineCount = withItems ? 6 + rng.bounded(10) : 1 + rng.bounded(5);
    QList<Line> lines;
    qint64 totalCents = 0, totalTaxCents = 0;
    for (int i = 0; i < lineCount; ++i) {
        const Goods& g = pick(rng, kGoods);
        const int count = 1 + rng.bounded(50);
        // bounded(max - min + 1) makes both ends of the price range reachable.
        const int priceCents = g.minCents + rng.bounded(g.maxCents - g.minCents + 1);
        const qint64 sumCents = static_cast<qint64>(count) * priceCents;
        // Tax is rounded half up to the cent: 1050 cents at 13% is (13650 + 50) / 100, 137 cents.
        const qint64 taxCents = (sumCents * rate + 50) / 100;
        totalCents += sumCents;
        totalTaxCents += taxCents;
        lines << Line{QString::fromUtf8(g.name),
                      QString::fromUtf8(g.model),
                      QString::fromUtf8(g.unit),
                      QString::number(count),
                      money(priceCents),
                      money(sumCents),
                      lineRate,
                      money(taxCents)};
    }
    // The totals are summed in integer cents and divided only once, so they equal the sum of the
    // line amounts.
    inv.noTaxSum = totalCents / 100.0;
    inv.tax = totalTaxCents / 100.0;
    if (withItems) {
        // the printed invoice refers to the attached list with one line
        inv.items = lines;
        // The single detail line carries the totals and rate of the whole list, so the detail
        // amounts still add up to the master sums.
        inv.details = {Line{QStringLiteral("（详见销货清单）"), QString(), QString(), QString(), QString(),
                            money(totalCents), lineRate, money(totalTaxCents)}};
        inv.mainGoodsName = lines.first().goodsName;
    } else {
        inv.details = lines;
        inv.mainGoodsName = lines.first().goodsName;
    }

    // One in four has no remark, one in four only a contract number, and half also a delivery
    // place.
    switch (rng.bounded(4)) {
    case 0:
        inv.remark.clear();
        break;
    case 1:
        inv.remark = QStringLiteral("合同号:HT") + digits(rng, 8);
        break;
    default:
        // line breaks are kept as the four characters \r\n
        inv.remark = QStringLiteral("合同号:HT") + digits(rng, 8) + QStringLiteral("\\r\\n交货地点:")
                     + QString::fromUtf8(pick(rng, kCities)) + QStringLiteral("仓库");
        break;
    }
    inv.status = status;
    inv.reciveTime = received;
    inv.isCancel = QStringLiteral("0");
    return inv;
}

int invoiceCount(DbConnection& conn, QString* error)
{
    if (!ensureOpen(conn, error))
        return -1;
    QSqlQuery q(conn.database());
    // Returns -1 when the count fails, which the fill functions treat as an error; an empty table
    // gives 0.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")) || !q.next()) {
        setError(error, q.lastError().text());
        return -1;
    }
    return q.value(0).toInt();
}

namespace {

bool insertAll(DbConnection& conn, const std::function<bool(Inserter&, QString*)>& body, QString* error)
{
    if (!ensureOpen(conn, error))
        return false;
    // Everything the body inserts shares this one transaction.
    if (!conn.beginTrans())
        return setError(error, conn.lastError());
    bool ok = false;
    {
        // The block destroys the Inserter, and with it its prepared queries, before the
        // transaction is committed or rolled back.
        Inserter ins(conn.database());
        ok = ins.prepare(error) && body(ins, error);
    }
    if (!ok) {
        // Any failure, in preparing or in the body, undoes every row inserted so far; the message
        // set by the failing step is kept.
        conn.rollbackTrans();
        return false;
    }
    if (!conn.commitTrans())
        return setError(error, conn.lastError());
    return true;
}

QDateTime randomTime(QRandomGenerator& rng, const QDateTime& from, const QDateTime& to)
{
    // A range whose end lies before its start collapses to span 0 and returns from itself;
    // otherwise every second from start to end, both included, can be drawn.
    const qint64 span = std::max<qint64>(0, from.secsTo(to));
    return from.addSecs(span == 0 ? 0 : static_cast<qint64>(rng.bounded(static_cast<quint64>(span) + 1)));
}

}  // namespace

bool fillDemo(DbConnection& conn, const Options& options, QString* error)
{
    // Serials continue after the invoices already stored, so a second fill adds new numbers
    // instead of colliding keys.
    const int start = invoiceCount(conn, error);
    if (start < 0)
        return false;
    QRandomGenerator rng(options.seed);
    const QDate monthStart(options.today.year(), options.today.month(), 1);
    // The receive window opens at 08:00 on the first day of the previous month.
    const QDateTime from(monthStart.addMonths(-1), QTime(8, 0));
    // Received up to the end of today's working hours, never later than now.
    const QDateTime to = std::min(QDateTime(options.today, QTime(18, 0)), options.now);
    // The first six invoices take each of these statuses once, so even a small set shows every
    // one.
    static const int statuses[] = {0, 1, 2, 3, 4, 7};
    // mostly new and matched invoices, as in a working mailbox
    static const int weighted[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 7, 7};
    return insertAll(
        conn,
        [&](Inserter& ins, QString* err) {
            // The admin user is added only when missing, with an empty stored password, inside the
            // same transaction as the invoices.
            QSqlQuery user(conn.database());
            user.prepare(QStringLiteral("SELECT COUNT(*) FROM UserInfo WHERE userid = :id"));
            user.bindValue(QStringLiteral(":id"), QStringLiteral("admin"));
            if (!user.exec() || !user.next())
                return setError(err, user.lastError().text());
            if (user.value(0).toInt() == 0
                && !insertUser(conn, QStringLiteral("admin"), QStringLiteral("系统管理员"), QStringLiteral("演示用户"),
                               QString(), err))
                return false;
            // finish() releases the count query's results before the invoice inserts run.
            user.finish();
            for (int i = 0; i < options.invoices; ++i) {
                // After the first six, statuses follow the weighted list: 0 and 7 come four and
                // two times in fifteen, 4 only once.
                const int status = i < 6 ? statuses[i] : weighted[rng.bounded(static_cast<int>(std::size(weighted)))];
                // randomTime draws from the fill's own generator, seeded by options.seed, so
                // receive times repeat for the same seed as well.
                Invoice inv = makeInvoice(options.seed, start + i, randomTime(rng, from, to), status);
                // The one cancelled invoice is a new one (status 0), as
                // received before anyone has worked on it.
                if (i == 0)
                    inv.isCancel = QStringLiteral("1");
                if (!ins.insert(inv, err))
                    return false;
            }
            return true;
        },
        error);
}

bool generateInvoices(DbConnection& conn, int count, int status, const QDateTime& from, const QDateTime& to,
                      quint32 seed, QString* error)
{
    const int start = invoiceCount(conn, error);
    if (start < 0)
        return false;
    QRandomGenerator rng(seed);
    return insertAll(
        conn,
        [&](Inserter& ins, QString* err) {
            for (int i = 0; i < count; ++i) {
                // Every generated invoice gets the same status; receive times fall between from
                // and to, both included.
                if (!ins.insert(makeInvoice(seed, start + i, randomTime(rng, from, to), status), err))
                    return false;
            }
            return true;
        },
        error);
}

QString demoCertProgram(const QString& folder)
{
    // Both certification paths lie in the same subfolder of the demo folder and are made absolute,
    // the form writeDemoSysConfig stores.
    return QDir(folder).absoluteFilePath(QStringLiteral("Korvane/kv_wsrz.exe"));
}

QString demoCertDatabase(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("Korvane/database/Kv_wsrz.gdb"));
}

bool writeDemoSysConfig(const QString& path, QString* error)
{
    // The certification paths are built from the folder the INI file lies in.
    const QString folder = QFileInfo(path).absolutePath();
    // the mailbox password as the companion program reads it: three digits
    // per GBK byte
    QString psd;
    for (const char c : Gbk::fromUnicode(demoMailPassword())) {
        const int b = static_cast<unsigned char>(c);
        // Each byte becomes the three digits b/32, (b%32)/8 and b%8: byte 100 gives 304, byte 65
        // gives 201.
        psd += QString::number(b / 32) + QString::number((b % 32) / 8) + QString::number(b % 8);
    }
    const QList<std::array<QString, 3>> values = {
        {"BuyerInfo", "GouFSh", demoBuyerTaxId()},
        {"BuyerInfo", "GouFMc", demoBuyerName()},
        {"BuyerInfo", "GouFEmail", "fapiao@example.com"},
        {"BuyerInfo", "GouFPOP3", "pop3.example.com"},
        {"BuyerInfo", "GouFPop3Port", "110"},
        {"BuyerInfo", "GouFSMTP", "smtp.example.com"},
        {"BuyerInfo", "GouFSMTPPort", "25"},
        {"BuyerInfo", "GouFMailUser", "fapiao"},
        {"BuyerInfo", "GouFMailPsd", psd},
        {"BuyerInfo", "RenZhen", "Korvane"},
        {"BuyerInfo", "RenZhenSoft", demoCertProgram(folder)},
        {"BuyerInfo", "RenZhenDB", demoCertDatabase(folder)},
        {"System", "UserId", "admin"},
        {"System", "DemoFirstStart", "1"},
        {"System", "Website", "https://www.example.com"},
        {"System", "CompanyName", "示例软件服务有限公司"},
        {"System", "HotLine", "服务热线: 400-000-0000"},
    };
    for (const auto& v : values) {
        // Each key is written by its own call, and the loop stops at the first failure, leaving
        // the keys before it in the file.
        if (!ProfileFile::write(path, v[0], v[1], v[2], error))
            return false;
    }
    return true;
}

bool writeDemoConfig(const QString& folder, const QString& initString, QString* error)
{
    const QDir dir(folder);
    // The data link file is written only after the INI file succeeded.
    return writeDemoSysConfig(dir.filePath(QStringLiteral("SysConfig.ini")), error)
           && DataLinkFile::write(dir.filePath(QStringLiteral("DataConnect.udl")), initString, error);
}

}  // namespace DemoDb
