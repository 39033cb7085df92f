#include <QApplication>

#include "app/DataModule.h"
#include "app/MainFrmU.h"
#include "app/Startup.h"
#include "browse/InvoiceDetailU.h"
#include "platform/widgets/QtDialogService.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetUpApplication();

    QtDialogService dialogs;
    DialogService::setInstance(&dialogs);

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
