#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& programFolderOverride()
{
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFolder()
{
    const QString& folder = programFolderOverride();
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder)
{
    programFolderOverride() = folder;
}

QString AddPathDelim(const QString& path)
{
    const QChar sep = QDir::separator();
    if (!path.isEmpty() && path.back() == sep)
        return path;
    return path + sep;
}
