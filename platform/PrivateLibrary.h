#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

// Where a private library of the program (a plugin it loads when a feature
// first needs it, so that its libraries are not loaded while the program
// starts) may lie: beside the program, in the installed library folder
// relative to it (libDir as installed, or lib/<multiarch>), and, for a
// program of this build run from its build folder, where the build puts it.
inline QStringList PrivateLibraryCandidates(const QString& programFolder, const QString& fileName,
                                            const QString& libDir, const QString& multiarch, const QString& buildFolder)
{
    QStringList candidates = {
        programFolder + QLatin1Char('/') + fileName,
        programFolder + QStringLiteral("/../") + libDir + QStringLiteral("/fprz/") + fileName,
        programFolder + QStringLiteral("/../lib/") + multiarch + QStringLiteral("/fprz/") + fileName,
    };
    if (QFileInfo(programFolder).canonicalFilePath().startsWith(QFileInfo(buildFolder).canonicalFilePath()))
        candidates << buildFolder + QLatin1Char('/') + fileName;
    return candidates;
}
