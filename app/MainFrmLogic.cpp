/*
 * Holds the main window's actions that need no widget: finding files beside the program, building
 * the status text, raising or starting the receiving program, and opening help. File checks,
 * window searches and launches all go through ShellServices. LocateFile serves both
 * BringUpReceiver and OpenHelp.
 */
#include "app/MainFrmLogic.h"

#include <QCoreApplication>
#include <QDir>

#include "common/Commonu.h"
#include "platform/desktop/ShellServices.h"

namespace MainFrmLogic {

const char* const ReceiverClass = "TMainFrm";
const char* const ReceiverCaption = "Email发票接收";
const char* const ReceiverFile = "发票接收.exe";
const char* const InstalledReceiverFile = "fprz-receive";
const char* const HelpFile = "Help.CHM";
const char* const ManualFirstPage = "manual/index.html";
const char* const MainFrmCaption = "发票认证接口软件_Korvane ";

QString LocateFile(const QString& fileName)
{
    ShellServices& shell = ShellServices::instance();
    // The current folder is searched before AppPath; an empty entry is skipped instead of being
    // checked.
    for (const QString& dir : {shell.currentDir(), AppPath}) {
        if (dir.isEmpty())
            continue;
        const QString path = QDir(dir).filePath(fileName);
        if (shell.fileExists(path))
            return path;
    }
    return {};
}

QString LoginStatusText(const QString& userId, const QString& userName)
{
    return QStringLiteral(" 当前登录用户代码为: ") + userId + QStringLiteral("  用户名为: ") + userName;
}

QString LocateInstalledReceiver()
{
    ShellServices& shell = ShellServices::instance();
    QStringList folders = {QCoreApplication::applicationDirPath()};
    // The build-time macro is a colon-separated folder list; empty segments are dropped. These
    // folders are searched after the executable's own folder.
    folders << QString::fromUtf8(FPRZ_INSTALLED_BINDIRS).split(u':', Qt::SkipEmptyParts);
    for (const QString& dir : std::as_const(folders)) {
        const QString path = QDir(dir).filePath(QString::fromUtf8(InstalledReceiverFile));
        if (shell.fileExists(path))
            return path;
    }
    return {};
}

ReceiverAction BringUpReceiver(QWidget* owner)
{
    ShellServices& shell = ShellServices::instance();
    const ShellServices::WindowId window =
        shell.findWindow(QString::fromUtf8(ReceiverClass), QString::fromUtf8(ReceiverCaption));
    // A WindowId of 0 means no matching window was found.
    if (window != 0) {
        MsgBox(owner, QStringLiteral("接收程序已经开启！"), mbInformation);
        shell.bringToFront(window);
        return ReceiverAction::BroughtToFront;
    }
    const QString path = LocateFile(QString::fromUtf8(ReceiverFile));
    if (!path.isEmpty()) {
        // The companion file goes to the desktop opener, and Started is returned without looking
        // at the opener's result.
        shell.openDocument(path, owner);
        return ReceiverAction::Started;
    }
    // An installed package has no companion program in its folders: ours.
    const QString installed = LocateInstalledReceiver();
    if (installed.isEmpty())
        return ReceiverAction::NotFound;
    // The installed program is launched with no arguments, using the current folder as its working
    // folder.
    shell.startDetached(installed, {}, shell.currentDir());
    return ReceiverAction::Started;
}

bool OpenHelp(QWidget* owner)
{
    QString path = LocateFile(QString::fromUtf8(HelpFile));
    // A fresh installation has no help file of its own: the manual shipped
    // with the program stands in.
    if (path.isEmpty())
        path = FindSharedDataFile(QString::fromUtf8(ManualFirstPage));
    if (path.isEmpty())
        return false;
    // Once a path is found, the result is true whatever openDocument reports.
    ShellServices::instance().openDocument(path, owner);
    return true;
}

}  // namespace MainFrmLogic
