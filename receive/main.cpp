// fprz-receive: the receiving program. With --folder DIR it imports the
// e-invoice files of a folder without a window; otherwise it shows its
// window, which fprz's "发票接收(&G)" finds or starts.

#include <QApplication>
#include <QTextStream>
#include <cstdio>

#include "app/Startup.h"
#include "common/InvoiceDatabase.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/DbConnection.h"
#include "platform/widgets/QtDialogService.h"
#include "receive/FolderImport.h"
#include "receive/MailReceive.h"
#include "receive/ReceiveDatabase.h"
#include "receive/ReceiveFrmU.h"

namespace {

// The window class fprz looks for (the class part of WM_CLASS, which Qt
// takes from the application's name).
const char* const kWindowClass = "TMainFrm";

int usage()
{
    std::fprintf(stderr, "usage: fprz-receive [--once] [--folder DIR]\n");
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
        bool once = false;
        QString folder;
        for (int i = 0; i < args.size(); ++i) {
            if (args.at(i) == u"--once")
                once = true;
            else if (args.at(i) == u"--folder" && i + 1 < args.size())
                folder = args.at(++i);
            else
                return usage();
        }
        if (!once && folder.isEmpty())
            return usage();
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        // --once reads the mailbox (and the folder, when one is named).
        if (once)
            return RunMailOnce(folder, out, err);
        return RunFolderImport(folder, &ReadEInvoice, out, err);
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
    std::unique_ptr<InvoiceDatabase> db = OpenReceiveDatabase(&error);
    if (!db) {
        MsgBox(nullptr, QStringLiteral("数据库连接失败，请与系统管理员联系!\n%1").arg(error), mbError);
        return kFolderImportNoDatabase;
    }
    DbConnection& conn = db->connection();
    TReceiveFrm window(conn, ReceivedFolder(conn), &ReadEInvoice);
    window.show();
    const int rc = app.exec();
    DialogService::setInstance(nullptr);
    return rc;
}
