// fprz-demo-einvoices FOLDER [COUNT]
//
// Writes made-up e-invoices issued to the demo company into FOLDER: COUNT
// of each kind (fully digital XML, fully digital OFD, old-style OFD, PDF of
// both kinds), the first fully digital one a second time as OFD (a
// duplicate to the receiving program) and a file that is no invoice. No
// real company or invoice.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include "tools/demodb/DemoDb.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

EInvoice demoInvoice(int n, bool special, bool fullyDigital)
{
    EInvoice inv = SampleEInvoice(n, special, fullyDigital);
    inv.buyerName = DemoDb::demoBuyerName();
    inv.buyerTaxId = DemoDb::demoBuyerTaxId();
    return inv;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the PDF maker draws with fonts
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        QTextStream(stderr) << "usage: fprz-demo-einvoices FOLDER [COUNT]" << Qt::endl;
        return 2;
    }
    const QDir dir(args[1]);
    const int count = args.size() == 3 ? args[2].toInt() : 2;
    if (!QDir().mkpath(dir.path()) || count < 1) {
        QTextStream(stderr) << "fprz-demo-einvoices: cannot use " << args[1] << Qt::endl;
        return 1;
    }
    // Numbers of their own, apart from the demo database's invoices.
    constexpr int kBase = 7000;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const int n = kBase + i * 10;
        ok &= write(dir.filePath(QStringLiteral("数电发票-%1.xml").arg(i + 1)),
                    MakeEInvoiceXml(demoInvoice(n, i % 2 == 0, true)));
        ok &= write(dir.filePath(QStringLiteral("数电发票-%1.ofd").arg(i + 1)),
                    MakeEInvoiceOfd(demoInvoice(n + 1, false, true), true));
        ok &= write(dir.filePath(QStringLiteral("电子发票-%1.ofd").arg(i + 1)),
                    MakeEInvoiceOfd(demoInvoice(n + 2, true, false), false));
        ok &= write(dir.filePath(QStringLiteral("电子发票-%1.pdf").arg(i + 1)),
                    MakeEInvoicePdf(demoInvoice(n + 3, false, false)));
        ok &= write(dir.filePath(QStringLiteral("数电发票-%1.pdf").arg(i + 1)),
                    MakeEInvoicePdf(demoInvoice(n + 4, true, true)));
    }
    // A folder inside: the receiving program reads folders recursively.
    ok &= QDir().mkpath(dir.filePath(QStringLiteral("再次收到")));
    ok &= write(dir.filePath(QStringLiteral("再次收到/数电发票-1.ofd")),
                MakeEInvoiceOfd(demoInvoice(kBase, true, true), true));
    ok &= write(dir.filePath(QStringLiteral("说明.txt")), QStringLiteral("这不是发票。\n").toUtf8());
    if (!ok)
        QTextStream(stderr) << "fprz-demo-einvoices: cannot write into " << dir.path() << Qt::endl;
    return ok ? 0 : 1;
}
