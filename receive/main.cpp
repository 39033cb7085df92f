// fprz-receive: the receiving program. With --folder DIR it imports the
// e-invoice files of a folder without a window; otherwise it shows its
// window, which fprz's "发票接收(&G)" finds or starts.

#include <QApplication>
#include <QTextStream>
#include <cstdio>

#include "app/Startup.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/DbConnection.h"
#include "platform/widgets/QtDialogService.h"
#include "receive/FolderImport.h"
#include "receive/ReceiveDatabase.h"
#include "receive/ReceiveFrmU.h"

namespace {

// The window class fprz looks for (the class part of WM_CLASS, which Qt
// takes from the application's name).
const char* const kWindowClass = "TMainFrm";

int usage()
{
    std::fprintf(stderr, "usage: fprz-receive [--folder DIR]\n");
    return kFolderImportSomeRefused;
}

}  // namespace

int main(int argc, char** argv)
{
    FixProgramFolderEnvironment();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (!args.isEmpty()) {
        if (args.size() != 2 || args.first() != u"--folder")
            return usage();
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return RunFolderImport(args.at(1), &ReadEInvoice, out, err);
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kWindowClass));
    SetUpApplication();
    QtDialogService dialogs;
    DialogService::setInstance(&dialogs);
    DialogService::setErrorCaption(QString::fromUtf8(TReceiveFrm::Caption));

    // The first program of a fresh installation makes the user's folder and
    // its database, whichever of the two it is.
    QString error;
    if (!PrepareProgramFolder(&error))
        MsgBox(nullptr, error, mbError);
    DbConnection conn;
    if (!OpenReceiveDatabase(conn, &error)) {
        MsgBox(nullptr, QStringLiteral("数据库连接失败，请与系统管理员联系!\n%1").arg(error), mbError);
        return kFolderImportNoDatabase;
    }
    TReceiveFrm window(conn, ReceivedFolder(conn), &ReadEInvoice);
    window.show();
    const int rc = app.exec();
    DialogService::setInstance(nullptr);
    return rc;
}
