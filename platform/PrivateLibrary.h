#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

// Where a private library of the program (a plugin it loads when a feature
// first needs it, so that its libraries are not loaded while the program
// starts) may lie.
struct PrivateLibraryPlaces {
    QString libDir;             // the library folder as installed, relative ("lib")
    QString multiarch;          // the machine's library folder name ("x86_64-linux-gnu")
    QStringList installedDirs;  // the installed private library folders, absolute
    QString buildFolder;        // the build folder of this build
};

// True when folder lies in outer or is outer, both existing (a folder that
// is not there contains nothing).
inline bool FolderLiesInside(const QString& folder, const QString& outer)
{
    const QString inner = QFileInfo(folder).canonicalFilePath();
    const QString root = QFileInfo(outer).canonicalFilePath();
    if (inner.isEmpty() || root.isEmpty())
        return false;
    return inner == root || inner.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// The candidates, in order: beside the program (a demo or copied program
// folder holds its plugins there); the installed library folder relative
// to the program (an unpacked installation); the installed folders by
// their absolute paths (a program copied out of an installation); and the
// build folder only for a program that lies inside it.
inline QStringList PrivateLibraryCandidates(const QString& programFolder, const QString& fileName,
                                            const PrivateLibraryPlaces& places)
{
    QStringList candidates = {
        programFolder + QLatin1Char('/') + fileName,
        programFolder + QStringLiteral("/../") + places.libDir + QStringLiteral("/fprz/") + fileName,
        programFolder + QStringLiteral("/../lib/") + places.multiarch + QStringLiteral("/fprz/") + fileName,
    };
    for (const QString& dir : places.installedDirs)
        candidates << dir + QLatin1Char('/') + fileName;
    if (FolderLiesInside(programFolder, places.buildFolder))
        candidates << places.buildFolder + QLatin1Char('/') + fileName;
    candidates.removeDuplicates();
    return candidates;
}

#ifdef FPRZ_PRIVATE_LIBDIR
// The places of this build (the definitions come from CMakeLists.txt).
inline PrivateLibraryPlaces ThisBuildsPrivateLibraryPlaces()
{
    return {QStringLiteral(FPRZ_PRIVATE_LIBDIR), QStringLiteral(FPRZ_PRIVATE_MULTIARCH),
            QStringLiteral(FPRZ_PRIVATE_INSTALLED_DIRS).split(u':', Qt::SkipEmptyParts),
            QStringLiteral(FPRZ_PRIVATE_BUILD_DIR)};
}
#endif
