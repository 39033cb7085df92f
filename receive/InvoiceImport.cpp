/*
 * Checks an e-invoice's fields against what the store keeps, then writes it as one InvoiceMaster
 * row plus one row for each goods line and each item-list line. EInvoiceRefusal decides before any
 * SQL runs and returns the first problem it finds. StoreInvoice writes inside the caller's
 * transaction under a named savepoint: it looks the key up first so a duplicate writes nothing,
 * and it rolls back to the savepoint on any failure. ImportInvoice wraps StoreInvoice in a
 * transaction of its own, with an optional hook that runs before the commit. Amounts are compared
 * in integer cents, so text like 12.5 and 12.50 agree.
 */
#include "receive/InvoiceImport.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "common/InvoiceStore.h"
#include "platform/sql/Database.h"

namespace {

// One fixed name serves every call: each path out of StoreInvoice after SAVEPOINT either releases
// it, or rolls back to it and then releases it.
const char* const kSavepoint = "fprz_receive_invoice";

// Longest texts a row keeps: longer ones are a misread file, not an invoice.
constexpr int kNameLength = 100;
constexpr int kTaxIdLength = 30;
constexpr int kAddressLength = 200;
constexpr int kPersonLength = 50;
constexpr int kRemarkLength = 1000;
constexpr int kCipherLength = 200;
constexpr int kGoodsTextLength = 200;
// Tax-rate text is only bounded in length, never checked as a number.
constexpr int kNumberTextLength = 30;

bool isDigits(const QString& text)
{
    // Static, so the pattern is built once. Anchored and using +, so empty text and text like 12a
    // both fail.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// Plain decimal text: an optional minus, digits, at most two decimals.
bool isAmount(const QString& text)
{
    // At most 15 whole digits keeps cents far inside qint64 (below 10^17). Text such as 12., .5 or
    // +1 fails.
    static const QRegularExpression amount(QStringLiteral("^-?[0-9]{1,15}(\\.[0-9]{1,2})?$"));
    return amount.match(text).hasMatch();
}

// The amount in cents; isAmount(text) must hold.
qint64 cents(const QString& text)
{
    // Worked example: -12.5 gives plain 12.5, whole 12, fraction padded to 50, value 1250, result
    // -1250; 7 gives 700.
    const bool negative = text.startsWith(u'-');
    const QString plain = negative ? text.mid(1) : text;
    const qsizetype point = plain.indexOf(u'.');
    const QString whole = point < 0 ? plain : plain.left(point);
    QString fraction = point < 0 ? QString() : plain.mid(point + 1);
    while (fraction.size() < 2)
        fraction += u'0';
    const qint64 value = whole.toLongLong() * 100 + fraction.toLongLong();
    return negative ? -value : value;
}

// A number of a goods line: plain decimal text of any precision.
bool isLineNumber(const QString& text)
{
    // Allows up to ten decimals for quantities and unit prices. These values are only checked and
    // bound, never turned into cents.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,15}(\\.[0-9]{1,10})?$"));
    return number.match(text).hasMatch();
}

// "*" is printed where a tax is exempt: the tax is nothing.
QString taxText(const QString& tax)
{
    // Refusal checks and inserts both use this trimmed form, so " 1.30 " is checked and stored as
    // 1.30.
    return tax.trimmed() == u"*" ? QStringLiteral("0") : tax.trimmed();
}

// A number column of a line takes a number or nothing.
QVariant lineNumber(const QString& text)
{
    // Empty text is bound as a string-typed QVariant carrying no value, not as the text itself.
    // Any other text has already passed isLineNumber.
    if (text.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return text;
}

QString tooLong(const char* what, int limit)
{
    // Every length refusal is built here from the field's UTF-8 name and its limit.
    return QStringLiteral("%1超过%2个字符").arg(QString::fromUtf8(what)).arg(limit);
}

QString lineRefusal(const EInvoiceLine& line, int no, const char* listName)
{
    // The caller numbers lines from 1, so the message names a line the way a reader counts it.
    const QString where = QStringLiteral("%1第%2行").arg(QString::fromUtf8(listName)).arg(no);
    // The three texts share one limit, and a text over it refuses the line before its numbers are
    // looked at.
    if (line.goodsName.size() > kGoodsTextLength || line.model.size() > kGoodsTextLength
        || line.unit.size() > kGoodsTextLength)
        return where + tooLong("的文字", kGoodsTextLength);
    const struct {
        const char* what;
        QString value;
    } numbers[] = {{"数量", line.count}, {"单价", line.price}, {"金额", line.sum}, {"税额", taxText(line.tax)}};
    for (const auto& n : numbers) {
        if (!n.value.isEmpty() && !isLineNumber(n.value))
            return where + QStringLiteral("的%1不是数字：%2").arg(QString::fromUtf8(n.what), n.value.left(40));
    }
    if (line.taxRate.size() > kNumberTextLength)
        return where + tooLong("的税率", kNumberTextLength);
    return {};
}

QString remarkText(const QString& remark)
{
    // Worked example: a CRLF b CR c becomes a LF b LF c, and each LF then becomes the four
    // characters \r\n. CRLF is replaced first, or it would turn into two breaks.
    QString text = remark;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.replace(u'\n', QStringLiteral("\\r\\n"));
}

ImportOutcome outcome(ImportOutcome::Result result, const QString& key, const QString& reason = {})
{
    ImportOutcome o;
    o.result = result;
    o.key = key;
    o.reason = reason;
    return o;
}

// Returns the result of exec; the error text stays on q for the caller.
bool run(QSqlQuery& q, const QString& sql)
{
    return q.exec(sql);
}

bool keyExists(const QSqlDatabase& db, const QString& key, bool* exists, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster WHERE FIndexId = :key"));
    q.bindValue(QStringLiteral(":key"), key);
    // A failed exec and a missing row both give false with the error text; *exists is set only on
    // success.
    if (!q.exec() || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    *exists = q.value(0).toLongLong() > 0;
    return true;
}

bool insertLines(QSqlQuery& q, const QString& key, const QVector<EInvoiceLine>& lines, QString* error)
{
    // FNo counts from 1 in list order and starts over for each list, since each call has its own
    // counter.
    int no = 1;
    // One prepared statement runs once per line with every parameter bound again. The first
    // failing line stops the loop, and lines already written are left for the caller's savepoint
    // rollback.
    for (const EInvoiceLine& l : lines) {
        q.bindValue(QStringLiteral(":FIndexId"), key);
        q.bindValue(QStringLiteral(":FNo"), no++);
        q.bindValue(QStringLiteral(":FGoodsName"), l.goodsName);
        q.bindValue(QStringLiteral(":FModel"), l.model);
        q.bindValue(QStringLiteral(":FUnit"), l.unit);
        q.bindValue(QStringLiteral(":FCount"), lineNumber(l.count));
        q.bindValue(QStringLiteral(":FPrice"), lineNumber(l.price));
        q.bindValue(QStringLiteral(":FSum"), lineNumber(l.sum));
        q.bindValue(QStringLiteral(":FTaxRate"), l.taxRate);
        q.bindValue(QStringLiteral(":FTax"), lineNumber(taxText(l.tax)));
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

bool insertInvoice(const QSqlDatabase& db, const EInvoice& inv, const QString& key, const QDateTime& receivedAt,
                   QString* error)
{
    QSqlQuery master(db);
    // The statement comes from the invoice store; each value below is bound by its column's name
    // as a parameter.
    if (!master.prepare(InvoiceInsertStatement(QStringLiteral("InvoiceMaster")))) {
        *error = master.lastError().text();
        return false;
    }
    auto b = [&master](const char* name, const QVariant& v) { master.bindValue(u':' + QString::fromLatin1(name), v); };
    b("FIndexId", key);
    b("FInvCode", inv.code);
    b("FInvNumber", inv.number);
    // A special invoice is stored as 0, any other as 1.
    b("FInvID", inv.special ? QStringLiteral("0") : QStringLiteral("1"));
    b("FDate", inv.date);
    b("FCustName", inv.buyerName);
    b("FCustTaxID", inv.buyerTaxId);
    // Columns the file does not supply get fixed values: an empty order id, status 0 and not
    // cancelled (0).
    b("FCustOrderId", QString());
    b("FAddressTel", inv.buyerAddressTel);
    b("FBankAccount", inv.buyerBank);
    b("FSaleName", inv.sellerName);
    b("FSaleTaxID", inv.sellerTaxId);
    b("FSaleAddr", inv.sellerAddressTel);
    b("FSaleBank", inv.sellerBank);
    b("FMM1", inv.cipher[0]);
    b("FMM2", inv.cipher[1]);
    b("FMM3", inv.cipher[2]);
    b("FMM4", inv.cipher[3]);
    b("FGather", inv.payee);
    b("FChecker", inv.checker);
    b("FMaker", inv.drawer);
    b("FNoTaxSum", inv.amount);
    b("FTax", taxText(inv.tax));
    b("FTaxRate", inv.taxRate);
    // The first goods line's name stands for the whole invoice; with no lines it is empty.
    b("FMainGoodsName", inv.lines.isEmpty() ? QString() : inv.lines.first().goodsName);
    b("FRemark", remarkText(inv.remark));
    b("FStatus", 0);
    // Stored as 19-character text with seconds.
    b("FRecivetime", receivedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // The flag records whether an item list came with the invoice.
    b("FItemsFlag", inv.itemList.isEmpty() ? QStringLiteral("否") : QStringLiteral("是"));
    b("FIsCancle", QStringLiteral("0"));
    if (!master.exec()) {
        *error = master.lastError().text();
        return false;
    }
    QSqlQuery detail(db);
    if (!detail.prepare(InvoiceInsertStatement(QStringLiteral("InvoiceDetail")))
        || !insertLines(detail, key, inv.lines, error)) {
        // A failed prepare leaves *error as it came in, so the query's own error is used; a failed
        // line has filled it already. StoreInvoice passes it in empty.
        if (error->isEmpty())
            *error = detail.lastError().text();
        return false;
    }
    QSqlQuery list(db);
    // The item list is written the same way as the goods lines, into its own table.
    if (!list.prepare(InvoiceInsertStatement(QStringLiteral("InvoiceList")))
        || !insertLines(list, key, inv.itemList, error)) {
        if (error->isEmpty())
            *error = list.lastError().text();
        return false;
    }
    return true;
}

}  // namespace

QString EInvoiceKey(const EInvoice& invoice)
{
    // Plain concatenation: code 123 and number 456 give 123456. With no code, the key is the
    // number alone.
    return invoice.code + invoice.number;
}

QString EInvoiceRefusal(const EInvoice& inv)
{
    // Checks run in a fixed order and the first failure is returned, so each message names one
    // problem.
    if (inv.number.isEmpty())
        return QStringLiteral("没有发票号码");
    if (!isDigits(inv.number) || inv.number.size() > 20)
        return QStringLiteral("发票号码不是20位以内的数字：%1").arg(inv.number.left(40));
    // A code may be missing only on a fully digital invoice; when present it must be at most 12
    // digits.
    if (inv.code.isEmpty() && !inv.fullyDigital)
        return QStringLiteral("没有发票代码");
    if (!inv.code.isEmpty() && (!isDigits(inv.code) || inv.code.size() > 12))
        return QStringLiteral("发票代码不是12位以内的数字：%1").arg(inv.code.left(40));
    // The date must be eight digits that form a real day: eight digits naming a thirtieth of
    // February are refused.
    if (inv.date.size() != 8 || !isDigits(inv.date)
        || !QDate::fromString(inv.date, QStringLiteral("yyyyMMdd")).isValid())
        return QStringLiteral("开票日期不是日期：%1").arg(inv.date.left(40));
    if (!isAmount(inv.amount))
        return QStringLiteral("金额不是数字：%1").arg(inv.amount.left(40));
    const QString tax = taxText(inv.tax);
    if (!isAmount(tax))
        return QStringLiteral("税额不是数字：%1").arg(inv.tax.left(40));
    // The total is optional; without it the sum is not checked.
    if (!inv.total.isEmpty()) {
        if (!isAmount(inv.total))
            return QStringLiteral("价税合计不是数字：%1").arg(inv.total.left(40));
        // Compared in cents, so amount 100, tax 13 and total 113.00 pass: 10000 + 1300 = 11300.
        if (cents(inv.amount) + cents(tax) != cents(inv.total))
            return QStringLiteral("金额 %1 加税额 %2 不等于价税合计 %3").arg(inv.amount, tax, inv.total);
    }
    // The entries hold references to the invoice's fields, each paired with its own limit.
    const struct {
        const char* what;
        const QString& value;
        int limit;
    } texts[] = {
        {"购买方名称", inv.buyerName, kNameLength},
        {"销售方名称", inv.sellerName, kNameLength},
        {"购买方纳税人识别号", inv.buyerTaxId, kTaxIdLength},
        {"销售方纳税人识别号", inv.sellerTaxId, kTaxIdLength},
        {"购买方地址电话", inv.buyerAddressTel, kAddressLength},
        {"购买方开户行及账号", inv.buyerBank, kAddressLength},
        {"销售方地址电话", inv.sellerAddressTel, kAddressLength},
        {"销售方开户行及账号", inv.sellerBank, kAddressLength},
        {"收款人", inv.payee, kPersonLength},
        {"复核", inv.checker, kPersonLength},
        {"开票人", inv.drawer, kPersonLength},
        {"税率", inv.taxRate, kNumberTextLength},
        {"备注", inv.remark, kRemarkLength},
    };
    for (const auto& t : texts) {
        if (t.value.size() > t.limit)
            return tooLong(t.what, t.limit);
    }
    for (const QString& line : inv.cipher) {
        if (line.size() > kCipherLength)
            return tooLong("密码区的一行", kCipherLength);
    }
    // Goods lines are checked before the item list, and both are numbered from 1 in messages.
    for (int i = 0; i < inv.lines.size(); ++i) {
        const QString why = lineRefusal(inv.lines[i], i + 1, "货物");
        if (!why.isEmpty())
            return why;
    }
    for (int i = 0; i < inv.itemList.size(); ++i) {
        const QString why = lineRefusal(inv.itemList[i], i + 1, "清单");
        if (!why.isEmpty())
            return why;
    }
    return {};
}

ImportOutcome StoreInvoice(DbConnection& conn, const EInvoice& invoice, const QDateTime& receivedAt)
{
    // The key is computed first so that even a refused outcome carries it.
    const QString key = EInvoiceKey(invoice);
    const QString refusal = EInvoiceRefusal(invoice);
    if (!refusal.isEmpty())
        return outcome(ImportOutcome::Result::Refused, key, refusal);
    // Without the caller's transaction no savepoint is made, and nothing is written.
    if (!conn.isOpen() || !conn.inTransaction())
        return outcome(ImportOutcome::Result::Failed, key, QStringLiteral("数据库没有开始事务"));
    const QSqlDatabase db = conn.database();
    QSqlQuery q(db);
    const QString savepoint = QString::fromLatin1(kSavepoint);
    if (!run(q, QStringLiteral("SAVEPOINT ") + savepoint))
        return outcome(ImportOutcome::Result::Failed, key, q.lastError().text());
    // Rolls back to the savepoint and releases it, so the caller's transaction is as it was before
    // the call. Errors from these two statements are ignored.
    auto undo = [&]() {
        QSqlQuery r(db);
        run(r, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint);
        run(r, QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
    };
    bool exists = false;
    QString error;
    if (!keyExists(db, key, &exists, &error)) {
        undo();
        return outcome(ImportOutcome::Result::Failed, key, error);
    }
    // A duplicate also goes through undo, so the savepoint is released before returning.
    if (exists) {
        undo();
        return outcome(ImportOutcome::Result::Duplicate, key);
    }
    if (!insertInvoice(db, invoice, key, receivedAt, &error)) {
        undo();
        // Another program may have stored the same invoice since the look-up.
        if (keyExists(db, key, &exists, &error) && exists)
            return outcome(ImportOutcome::Result::Duplicate, key);
        // The error is whatever the insert or the second look-up left.
        return outcome(ImportOutcome::Result::Failed, key, error);
    }
    // Releasing keeps the rows in the caller's transaction; only the caller's commit makes them
    // lasting.
    if (!run(q, QStringLiteral("RELEASE SAVEPOINT ") + savepoint)) {
        const QString why = q.lastError().text();
        undo();
        return outcome(ImportOutcome::Result::Failed, key, why);
    }
    return outcome(ImportOutcome::Result::Stored, key);
}

ImportOutcome ImportInvoice(DbConnection& conn, const EInvoice& invoice, const QDateTime& receivedAt,
                            const std::function<bool(const QString& key, QString* reason)>& beforeCommit)
{
    // Refusal is checked before a transaction opens, so a refused invoice costs none; StoreInvoice
    // checks it again.
    const QString refusal = EInvoiceRefusal(invoice);
    if (!refusal.isEmpty())
        return outcome(ImportOutcome::Result::Refused, EInvoiceKey(invoice), refusal);
    if (!conn.beginTrans())
        return outcome(ImportOutcome::Result::Failed, EInvoiceKey(invoice), conn.lastError());
    ImportOutcome o = StoreInvoice(conn, invoice, receivedAt);
    // Duplicate, Refused or Failed: the transaction holds nothing else of value, so all of it is
    // rolled back.
    if (o.result != ImportOutcome::Result::Stored) {
        conn.rollbackTrans();
        return o;
    }
    QString why;
    // The hook gets the key while the rows are written but not yet committed; a false return
    // undoes them with the hook's reason.
    if (beforeCommit && !beforeCommit(o.key, &why)) {
        conn.rollbackTrans();
        return outcome(ImportOutcome::Result::Failed, o.key, why);
    }
    if (!conn.commitTrans()) {
        const QString error = conn.lastError();
        // A failed commit is followed by a rollback, and its error is reported.
        conn.rollbackTrans();
        return outcome(ImportOutcome::Result::Failed, o.key, error);
    }
    return o;
}
