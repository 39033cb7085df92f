/*
 * Locates the program folder and the shared data files. The program folder is taken, in order,
 * from SetProgramFolder, then FPRZ_HOME, then the executable's folder if it holds the settings or
 * data-link file, and otherwise fprz under the XDG data home. Overrides live in function-local
 * statics set by the setters. ChooseProgramFolder and DefaultSharedDataFolders take their inputs
 * as parameters. The argument-less forms read them from the application and the environment.
 */
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const char* const SettingsFileName = "SysConfig.ini";
const char* const DataLinkFileName = "DataConnect.udl";

namespace {
QString& programFolderOverride()
{
    static QString folder;
    return folder;
}

QStringList& sharedDataOverride()
{
    static QStringList folders;
    return folders;
}
}  // namespace

ProgramFolderChoice ChooseProgramFolder(const QString& executableFolder, const QString& home, const QString& dataHome)
{
    // A relative FPRZ_HOME resolves against the current directory at this call.
    // FixProgramFolderEnvironment fixes it to an absolute path at the moment that function runs.
    if (!home.isEmpty())
        return {QDir::cleanPath(QDir(home).absolutePath()), ProgramFolderKind::Environment};
    const QDir exe(executableFolder);
    // Either file marks the executable's folder as the program's own.
    if (QFileInfo(exe.filePath(QString::fromLatin1(SettingsFileName))).isFile()
        || QFileInfo(exe.filePath(QString::fromLatin1(DataLinkFileName))).isFile())
        return {executableFolder, ProgramFolderKind::Executable};
    return {QDir::cleanPath(dataHome + QStringLiteral("/fprz")), ProgramFolderKind::User};
}

ProgramFolderChoice ChosenProgramFolder()
{
    const QString& folder = programFolderOverride();
    if (!folder.isEmpty())
        return {folder, ProgramFolderKind::Set};
    return ChooseProgramFolder(QCoreApplication::applicationDirPath(), qEnvironmentVariable("FPRZ_HOME"),
                               XdgDataHome(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()));
}

QString XdgDataHome(const QString& xdgDataHome, const QString& userHome)
{
    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    if (!xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome))
        return QDir::cleanPath(xdgDataHome);
    return QDir::cleanPath(userHome + QStringLiteral("/.local/share"));
}

void FixProgramFolderEnvironment()
{
    const QString home = qEnvironmentVariable("FPRZ_HOME");
    if (!home.isEmpty() && QDir::isRelativePath(home))
        qputenv("FPRZ_HOME", QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(home))));
}

QString ProgramFolder()
{
    return ChosenProgramFolder().folder;
}

void SetProgramFolder(const QString& folder)
{
    programFolderOverride() = folder;
}

QString SettingsFilePath()
{
    return SettingsFilePath(ProgramFolder());
}

QString SettingsFilePath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(SettingsFileName));
}

QStringList DefaultSharedDataFolders(const QString& executableFolder)
{
    // Search order is the executable folder, then ../share/fprz beside it, then /usr/share/fprz.
    // FindSharedDataFile returns the first match.
    return {executableFolder, QDir::cleanPath(executableFolder + QStringLiteral("/../share/fprz")),
            QStringLiteral("/usr/share/fprz")};
}

QStringList SharedDataFolders()
{
    const QStringList& folders = sharedDataOverride();
    if (!folders.isEmpty())
        return folders;
    return DefaultSharedDataFolders(QCoreApplication::applicationDirPath());
}

void SetSharedDataFolders(const QStringList& folders)
{
    sharedDataOverride() = folders;
}

QString FindSharedDataFile(const QString& relative)
{
    for (const QString& folder : SharedDataFolders()) {
        const QString path = QDir(folder).filePath(relative);
        if (QFileInfo(path).isFile())
            return path;
    }
    // Returns empty when no folder holds the file.
    return {};
}

QString AddPathDelim(const QString& path)
{
    const QChar sep = QDir::separator();
    // This check avoids doubling the separator. An empty path returns the separator alone.
    if (!path.isEmpty() && path.back() == sep)
        return path;
    return path + sep;
}
