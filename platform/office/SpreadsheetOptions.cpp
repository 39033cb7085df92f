// The program's side of the office layer: the options, the lock-file test
// and the loading of the plugin that drives the office. Nothing here needs
// the office's libraries.

#include "platform/office/Spreadsheet.h"

#include "platform/PrivateLibrary.h"
#include "platform/office/OfficeProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <map>
#include <pwd.h>
#include <unistd.h>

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
    return PrivateLibraryCandidates(ProgramFolder(), kPluginName, ThisBuildsPrivateLibraryPlaces());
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

namespace {

QString LockFileOf(const QString& fileName)
{
    const QFileInfo file(fileName);
    return file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
}

// The fields of a lock file: separated by commas, ended by a semicolon, a
// backslash taking the next character as it is.
QStringList LockFields(const QString& text)
{
    QStringList fields(1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == u',')
            fields << QString();
        else if (c == u';')
            break;
        else
            fields.last() += c;
    }
    return fields;
}

QString LoginName()
{
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
}

// One machine whether or not a name carries its domain.
bool SameHost(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.section(u'.', 0, 0).compare(b.section(u'.', 0, 0), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<SpreadsheetLock> SpreadsheetApp::lockHolder(const QString& fileName)
{
    const QString lockFile = LockFileOf(fileName);
    QFile f(lockFile);
    if (!f.open(QIODevice::ReadOnly))
        return QFileInfo::exists(lockFile) ? std::optional(SpreadsheetLock{}) : std::nullopt;
    const QStringList fields = LockFields(QString::fromUtf8(f.read(64 * 1024)));
    f.close();
    SpreadsheetLock lock{fields.value(0), fields.value(1), fields.value(2)};
    // The last field is the holder's office profile: one of this program's
    // names the process that started it.
    const QString profile = QDir::cleanPath(QUrl(fields.value(4).trimmed()).toLocalFile());
    const qint64 owner =
        OfficeProfileOwner(profile.endsWith(QStringLiteral("/user")) ? QFileInfo(profile).path() : profile);
    if (owner != 0 && lock.user == LoginName() && SameHost(lock.host, QSysInfo::machineHostName())
        && ProcessIsGone(owner) && QFile::remove(lockFile))
        return std::nullopt;
    return lock;
}
