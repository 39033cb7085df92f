#include "platform/desktop/ShellServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/desktop/InstalledService.h"
#include "platform/desktop/X11Windows.h"

namespace {

DesktopShell& desktop()
{
    static DesktopShell shell;
    return shell;
}

}  // namespace

ShellServices& ShellServices::instance()
{
    return InstalledService<ShellServices>::get(desktop());
}

void ShellServices::setInstance(ShellServices* s)
{
    InstalledService<ShellServices>::install(s);
}

bool DesktopShell::openDocument(const QString& pathOrUrl, QWidget* parent)
{
    Q_UNUSED(parent);
    const QString target = pathOrUrl.trimmed();
    if (target.isEmpty())
        return false;
    QUrl url;
    const QFileInfo file(target);
    if (file.isFile() && file.isExecutable()) {
        // The open verb on a program runs it, in its own folder, as the
        // companion programs expect; a desktop's file handler would only
        // show or edit it.
        return QProcess::startDetached(file.absoluteFilePath(), {}, file.absolutePath());
    }
    if (file.exists()) {
        url = QUrl::fromLocalFile(file.absoluteFilePath());
    } else if (file.isAbsolute()) {
        return false;  // a path to nothing: no program could open it
    } else {
        // A web address as typed on a label, e.g. "www.example.com".
        url = QUrl::fromUserInput(target);
    }
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopShell::startDetached(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    return QProcess::startDetached(program, arguments, workingDir);
}

int DesktopShell::runAndWait(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    // The child writes where this program writes; nothing piles up unread.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString DesktopShell::currentDir() const
{
    return QDir::currentPath();
}

bool DesktopShell::setCurrentDir(const QString& dir)
{
    return QDir::setCurrent(dir);
}

bool DesktopShell::fileExists(const QString& path) const
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

ShellServices::WindowId DesktopShell::findWindow(const QString& windowClass, const QString& caption) const
{
    return X11Windows::find(windowClass, caption);
}

bool DesktopShell::bringToFront(WindowId window)
{
    return X11Windows::activate(window);
}
