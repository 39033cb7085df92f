// fprz-certstandin [DATABASE]
//
// The stand-in certification program's window. Without an argument it
// opens database/Kv_wsrz.gdb beside its executable, where the certification
// program keeps its database.

#include <QApplication>
#include <QDir>

#include "tools/certstandin/CertStandIn.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path =
        args.size() > 1 ? QFileInfo(args[1]).absoluteFilePath()
                        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("database/Kv_wsrz.gdb"));
    TCertStandIn window(path);
    window.show();
    return app.exec();
}
