#include "certify/CertOpen.h"

#include <QString>

#include "common/Commonu.h"
#include "platform/desktop/ShellServices.h"
#include "platform/firebird/FbClient.h"

CertOpenResult OpenCertificationProgram(QWidget* owner)
{
    ShellServices& shell = ShellServices::instance();
    const QString type = BuyerInfo.SoftType;
    const QString program = BuyerInfo.RenZhenSoft;
    if (type == u"21") {
        MsgBox(owner, QStringLiteral("请从IE中打开认证网页！"), mbInformation);
        return CertOpenResult::WebSite;
    }
    if (!shell.fileExists(program)) {
        MsgBox(owner, QStringLiteral("未能找到对应的认证软件,请在系统设置中检查配置是否正确!"), mbWarning);
        return CertOpenResult::ProgramMissing;
    }
    // The folder ends at the last separator of either kind (settings may
    // have been written on Windows); the change of folder outlasts the
    // operation, and a failure to change it is of no consequence.
    const qsizetype cut = std::max(program.lastIndexOf(u'/'), program.lastIndexOf(u'\\'));
    const QString folder = program.left(cut + 1);
    if (!folder.isEmpty())
        shell.setCurrentDir(folder);
    // The program shares the database file with our engine only through
    // the same lock folder; it inherits the variables that name it.
    FbEngine::prepare();
    // An executable is run in its own folder, which is this folder.
    shell.openDocument(program, owner);

    struct Companion {
        const char* type;
        const char* file;
        const char* caption;
        const char* missing;
    };
    static const Companion companions[] = {
        {"4", "AutoConfirm.exe", "航天信息发票认证自动确认模块", "未能找到对应的航信认证确认软件,请联系软件供应商!"},
        {"24", "AutoRZ_HeN.exe", "集中认证_河南航天金穗", "未能找到对应的河南航天金穗认证导入软件,请联系软件供应商!"},
    };
    for (const Companion& c : companions) {
        if (type != QLatin1String(c.type))
            continue;
        const QString file = AppPath + QString::fromUtf8(c.file);
        if (!shell.fileExists(file)) {
            MsgBox(owner, QString::fromUtf8(c.missing), mbWarning);
            return CertOpenResult::CompanionMissing;
        }
        if (shell.findWindow(QStringLiteral("TMain_frm"), QString::fromUtf8(c.caption)) != 0)
            return CertOpenResult::CompanionRunning;
        // Run in the program folder, where it lies.
        shell.openDocument(file, owner);
        return CertOpenResult::Started;
    }
    return CertOpenResult::Started;
}
