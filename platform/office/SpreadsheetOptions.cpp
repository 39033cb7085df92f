// The program's side of the office layer: the options, the lock-file test
// and the loading of the plugin that drives the office. Nothing here needs
// the office's libraries.

#include "platform/office/Spreadsheet.h"

#include "platform/PrivateLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <map>

namespace {

SpreadsheetOptions& defaults()
{
    static SpreadsheetOptions options;
    return options;
}

const QString kPluginName = QStringLiteral("libfprz_office.so");

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The file the options name, or where the program's private libraries lie.
QStringList PluginCandidates(const SpreadsheetOptions& options)
{
    if (!options.pluginFile.isEmpty())
        return {options.pluginFile};
    return PrivateLibraryCandidates(ProgramFolder(), kPluginName, QStringLiteral(FPRZ_OFFICE_PLUGIN_LIBDIR),
                                    QStringLiteral(FPRZ_OFFICE_PLUGIN_MULTIARCH),
                                    QStringLiteral(FPRZ_OFFICE_PLUGIN_BUILD_DIR));
}

// The launch function of the first candidate that loads; loaded plugins
// stay (objects of theirs may live until the program ends).
SpreadsheetLaunchFunction LoadPlugin(const SpreadsheetOptions& options)
{
    static std::map<QString, SpreadsheetLaunchFunction> loaded;
    QStringList problems;
    for (const QString& candidate : PluginCandidates(options)) {
        const QString path = QFileInfo(candidate).absoluteFilePath();
        const auto known = loaded.find(path);
        if (known != loaded.end())
            return known->second;
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary library(path);
        if (!library.load()) {
            problems << library.errorString();
            continue;
        }
        const auto launch = reinterpret_cast<SpreadsheetLaunchFunction>(library.resolve(FPRZ_OFFICE_LAUNCH_SYMBOL));
        if (!launch) {
            problems << path + QStringLiteral(": not the office plugin");
            continue;
        }
        loaded[path] = launch;
        return launch;
    }
    if (problems.isEmpty())
        problems << QStringLiteral("the office plugin %1 is not installed").arg(kPluginName);
    throw SpreadsheetError(QStringLiteral("no office: ") + problems.join(QStringLiteral("; ")));
}

}  // namespace

SpreadsheetOptions SpreadsheetApp::defaultOptions()
{
    return defaults();
}

void SpreadsheetApp::setDefaultOptions(const SpreadsheetOptions& options)
{
    defaults() = options;
}

bool SpreadsheetApp::supported()
{
    try {
        LoadPlugin(defaults());
        return true;
    } catch (const SpreadsheetError&) {
        return false;
    }
}

std::unique_ptr<SpreadsheetApp> SpreadsheetApp::launch(const SpreadsheetOptions& options)
{
    return std::unique_ptr<SpreadsheetApp>(LoadPlugin(options)(options));
}

std::unique_ptr<SpreadsheetApp> SpreadsheetApp::start(const SpreadsheetOptions& options)
{
    std::unique_ptr<SpreadsheetApp> app = launch(options);
    app->waitUntilReady();
    return app;
}

bool SpreadsheetApp::isInUse(const QString& fileName)
{
    const QFileInfo file(fileName);
    return QFileInfo::exists(file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#'));
}
