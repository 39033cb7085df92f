#include "platform/office/Spreadsheet.h"

#include <QFileInfo>

namespace {
SpreadsheetOptions& defaults()
{
    static SpreadsheetOptions options;
    return options;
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

bool SpreadsheetApp::isInUse(const QString& fileName)
{
    const QFileInfo file(fileName);
    return QFileInfo::exists(file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#'));
}
