#include <QApplication>
#include <QDateTime>
#include <QDir>

#include "app/DataModule.h"
#include "app/DatabaseBackup.h"
#include "app/DatabaseCheck.h"
#include "app/HelpPages.h"
#include "app/MainFrmU.h"
#include "app/Startup.h"
#include "browse/InvoiceDetailU.h"
#include "common/Commonu.h"
#include "common/Paths.h"
#include "platform/widgets/QtDialogService.h"

int main(int argc, char** argv)
{
    // Before anything reads the program folder or changes the current one.
    FixProgramFolderEnvironment();
    QApplication app(argc, argv);
    SetUpApplication();

    QtDialogService dialogs;
    DialogService::setInstance(&dialogs);

    // An installed program keeps its files in the user's own folder; what is
    // missing there is made before the database is opened. When that fails
    // the data module's dialog still lets the user name a database.
    QString error;
    if (!PrepareProgramFolder(&error))
        MsgBox(nullptr, error, mbError);

    // A database file that no longer opens as one is offered its restore
    // before the data module would give up on it.
    OfferRestoreOfUnopenableDatabase(nullptr);

    TDataModule1 dataModule;
    {
        // F1 in the data link windows the start may show, before the main
        // window takes over the key.
        HelpPages::HelpKey startHelp(nullptr);
        if (!dataModule.DataModuleCreate())
            return 1;
    }

    // A damaged database is found before it costs data: checked while the
    // login window is up, with its verdict taken before the login first reads
    // the database. The day's first backup then runs beside the work.
    StartCheckBeside startCheck;
    StartCheckBeside::setCurrent(&startCheck);

    TInvoiceDetailfrm::RegisterWithInvoiceLists();
    TMainFrm mainFrm;
    DatabaseBackup::DailyBackup dailyBackup;
    QObject::connect(&dailyBackup, &DatabaseBackup::DailyBackup::finished, &mainFrm,
                     [&mainFrm](const DatabaseBackup::Outcome& outcome) {
                         if (!outcome.ok())
                             mainFrm.ShowStatusLine(DatabaseBackup::SkippedNotice(outcome));
                     });
    startCheck.whenFinished([&] {
        dailyBackup.start(DatabaseBackup::SqliteFileOf(*CommDBConn), DatabaseBackup::BackupFolder(),
                          DatabaseBackup::KeepCount(SettingsFilePath()), QDateTime::currentDateTime());
    });
    if (!mainFrm.FormCreate())
        return 0;
    startCheck.finish(&mainFrm);
    mainFrm.show();
    const int rc = app.exec();
    DialogService::setInstance(nullptr);
    return rc;
}
