#include "app/Startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/MainFrmLogic.h"
#include "platform/desktop/DialogService.h"

QTranslator* SetUpApplication()
{
    DialogService::setErrorCaption(QString::fromUtf8(MainFrmLogic::MainFrmCaption));
    // The users' own systems are Chinese: OK, Yes, No, Cancel read 确定, 是,
    // 否, 取消 there, and so they do here on a machine of any locale.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
