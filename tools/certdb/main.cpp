// fprz-certdb: creates a development certification database.
//
//   fprz-certdb FILE [--qybm CODE] [--nsdjh TAXID]
//
// The file gets the two tables of the certification program and one
// enterprise row (by default the demo company's tax id). An existing file
// is left as it is.

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include "tools/certdb/CertDemoDb.h"
#include "tools/demodb/DemoDb.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString file;
    CertDemoDb::Enterprise enterprise{QStringLiteral("3100000001"), DemoDb::demoBuyerTaxId()};
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == u"--qybm" || a == u"--nsdjh") && i + 1 < args.size()) {
            (a == u"--qybm" ? enterprise.qybm : enterprise.nsdjh) = args[++i];
        } else if (!a.startsWith(u'-') && file.isEmpty()) {
            file = a;
        } else {
            QTextStream(stderr) << "usage: fprz-certdb FILE [--qybm CODE] [--nsdjh TAXID]" << Qt::endl;
            return 2;
        }
    }
    if (file.isEmpty()) {
        QTextStream(stderr) << "usage: fprz-certdb FILE [--qybm CODE] [--nsdjh TAXID]" << Qt::endl;
        return 2;
    }
    if (QFileInfo::exists(file)) {
        QTextStream(stdout) << "certification database " << file << " exists; left as it is" << Qt::endl;
        return 0;
    }
    QString error;
    if (!CertDemoDb::create(QFileInfo(file).absoluteFilePath(), enterprise, QString(), &error)) {
        QTextStream(stderr) << "fprz-certdb: " << error << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "created certification database " << file << " (enterprise " << enterprise.qybm
                        << ", tax id " << enterprise.nsdjh << ")" << Qt::endl;
    return 0;
}
