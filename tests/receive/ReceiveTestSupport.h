/*
 * Test helpers for the receiving code: two sample invoices, a reader that answers by file name, a
 * file writer that creates folders, and a fixture that pairs a per-backend database with an empty
 * temporary inbox. The samples are registered in ScriptedReader, whose reader() is the function
 * the window or import calls for each file.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include "platform/einvoice/EInvoice.h"
#include "receive/FileReceiver.h"
#include "support/BackendTest.h"

// An old-style special invoice with goods lines, an item list, a cipher
// area and a remark of two lines.
inline EInvoice SampleOldStyleInvoice(const QString& number = QStringLiteral("00012345"))
{
    // The figures agree: lines of 600.00 and 400.00 make the amount 1000.00, and their taxes of
    // 78.00 and 52.00 make 130.00, for a total of 1130.00. The first line is 10 boxes at 60 each,
    // and 13% of 600.00 is 78.00.
    EInvoice inv;
    inv.format = EInvoiceFormat::Ofd;
    inv.special = true;
    inv.code = QStringLiteral("044031900111");
    inv.number = number;
    inv.date = QStringLiteral("20260315");
    inv.checkCode = QStringLiteral("12345678901234567890");
    inv.buyerName = QStringLiteral("示例采购有限公司");
    inv.buyerTaxId = QStringLiteral("91440300MA5EXAMPLE");
    inv.buyerAddressTel = QStringLiteral("深圳市南山区科技路1号 0755-12345678");
    inv.buyerBank = QStringLiteral("中国银行深圳分行 1234567890");
    inv.sellerName = QStringLiteral("示例供应有限公司");
    inv.sellerTaxId = QStringLiteral("91110000SELLER0001");
    inv.sellerAddressTel = QStringLiteral("北京市朝阳区建设路2号 010-87654321");
    inv.sellerBank = QStringLiteral("招商银行北京分行 9876543210");
    inv.amount = QStringLiteral("1000.00");
    inv.tax = QStringLiteral("130.00");
    inv.total = QStringLiteral("1130.00");
    inv.taxRate = QStringLiteral("13%");
    // Four cipher lines fill the cipher area; the default number parameter lets a test build
    // invoices that differ only in number.
    inv.cipher[0] = QStringLiteral("03*<5+6>12/-3+8<9*1");
    inv.cipher[1] = QStringLiteral("<4/2*>98+-1<3*5+67/");
    inv.cipher[2] = QStringLiteral("5+<*3/12>-8+9<0*12/");
    inv.cipher[3] = QStringLiteral("*9<1+2/-3>4*5+<6/78");
    inv.remark = QStringLiteral("合同号 A-1\n第二行");
    inv.payee = QStringLiteral("张伟");
    inv.checker = QStringLiteral("王芳");
    inv.drawer = QStringLiteral("李娜");
    inv.lines = {{QStringLiteral("*办公用品*打印纸"), QStringLiteral("A4"), QStringLiteral("箱"), QStringLiteral("10"),
                  QStringLiteral("60"), QStringLiteral("600.00"), QStringLiteral("13%"), QStringLiteral("78.00")},
                 {QStringLiteral("*办公用品*墨盒"), QString(), QStringLiteral("个"), QStringLiteral("4"),
                  QStringLiteral("100"), QStringLiteral("400.00"), QStringLiteral("13%"), QStringLiteral("52.00")}};
    inv.itemList = {{QStringLiteral("打印纸 A4"), QString(), QStringLiteral("箱"), QStringLiteral("10"),
                     QStringLiteral("60"), QStringLiteral("600.00"), QStringLiteral("13%"), QStringLiteral("78.00")}};
    return inv;
}

// A fully digital ordinary invoice: no code, no cipher area, a tax-exempt line.
inline EInvoice SampleFullyDigitalInvoice(const QString& number = QStringLiteral("26442000000012345678"))
{
    EInvoice inv;
    inv.format = EInvoiceFormat::Xml;
    inv.fullyDigital = true;
    inv.number = number;
    inv.date = QStringLiteral("20261201");
    inv.buyerName = QStringLiteral("示例采购有限公司");
    inv.buyerTaxId = QStringLiteral("91440300MA5EXAMPLE");
    inv.sellerName = QStringLiteral("数电销售有限公司");
    inv.sellerTaxId = QStringLiteral("91310000DIGITAL001");
    inv.amount = QStringLiteral("250.50");
    // The exempt line has * as its tax, so the total equals the amount: 5 bags at 50.1 make
    // 250.50.
    inv.tax = QStringLiteral("*");
    inv.total = QStringLiteral("250.50");
    inv.taxRate = QStringLiteral("免税");
    inv.drawer = QStringLiteral("赵敏");
    inv.lines = {{QStringLiteral("*农产品*大米"), QString(), QStringLiteral("袋"), QStringLiteral("5"),
                  QStringLiteral("50.1"), QStringLiteral("250.50"), QStringLiteral("免税"), QStringLiteral("*")}};
    return inv;
}

// A reader that answers from a table by the file's name; a name it does
// not know is no invoice.
class ScriptedReader {
public:
    // Registers a successful reading for a file name; adding the same name again replaces the
    // earlier reading.
    void add(const QString& fileName, const EInvoice& invoice)
    {
        EInvoiceReading r;
        r.ok = true;
        r.invoice = invoice;
        m_readings.insert(fileName, r);
    }
    EInvoiceReader reader() const
    {
        // The table is copied into the lambda when reader() is called, so names added later do not
        // reach a reader already handed out; file bytes are ignored.
        return [readings = m_readings](const QString& fileName, const QByteArray&) {
            auto it = readings.constFind(fileName);
            if (it != readings.constEnd())
                return *it;
            // An unknown name gives a reading with ok left at its default and only a reason set.
            EInvoiceReading refused;
            refused.reason = QStringLiteral("不是电子发票文件");
            return refused;
        };
    }

private:
    QHash<QString, EInvoiceReading> m_readings;
};

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // The parent folder is made first, so nested paths such as deep/again.pdf can be written; the
    // call succeeds only if the file opened and every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A database of each backend and an empty folder files are put in, as a
// user's folder of received invoices.
class InboxTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // A skipped PostgreSQL case or a failed database setup returns before the inbox is
        // checked.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(inbox.isValid());
    }
    // Writes bytes under the inbox (folders made as needed); the path written.
    QString put(const QString& relative, const QByteArray& bytes = "content")
    {
        const QString path = QDir(inbox.path()).filePath(relative);
        // A failed write is recorded as a test failure, but the path is still returned.
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    QTemporaryDir inbox;
};
