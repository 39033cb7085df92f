#include <QApplication>

#include "app/DataModule.h"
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

    TDataModule1 dataModule;
    if (!dataModule.DataModuleCreate())
        return 1;

    TInvoiceDetailfrm::RegisterWithInvoiceLists();
    TMainFrm mainFrm;
    if (!mainFrm.FormCreate())
        return 0;
    mainFrm.show();
    const int rc = app.exec();
    DialogService::setInstance(nullptr);
    return rc;
}
