// Built when the office's development files were not found: every start
// fails, so callers take their error path at run time.

#include "platform/office/Spreadsheet.h"

// Empty records give the unique_ptr members a complete type, so the constructors and destructors
// defined here compile.
struct SpreadsheetSheet::Impl {};
struct SpreadsheetBook::Impl {};
struct SpreadsheetApp::Impl {};

SpreadsheetSheet::SpreadsheetSheet(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}
SpreadsheetSheet::~SpreadsheetSheet() = default;
// Writes are accepted and dropped, and reads give empty text, zero or no number, so a sheet never
// holds anything.
void SpreadsheetSheet::setCellText(int, int, const QString&)
{
}
void SpreadsheetSheet::setCellNumber(int, int, double)
{
}
void SpreadsheetSheet::setCellValue(int, int, const QString&)
{
}
std::optional<double> SpreadsheetSheet::cellNumber(int, int)
{
    return std::nullopt;
}
void SpreadsheetSheet::setRowFontColor(int, int)
{
}
QString SpreadsheetSheet::cellText(int, int)
{
    return {};
}
int SpreadsheetSheet::cellFontColor(int, int)
{
    return 0;
}
void SpreadsheetSheet::flush()
{
}
bool SpreadsheetSheet::hasPendingWrites() const
{
    return false;
}

SpreadsheetBook::SpreadsheetBook(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}
SpreadsheetBook::~SpreadsheetBook() = default;
int SpreadsheetBook::worksheetCount()
{
    return 0;
}
// With worksheetCount() at 0 no position is valid, so every index fails.
SpreadsheetSheet& SpreadsheetBook::worksheet(int)
{
    throw SpreadsheetError(QStringLiteral("no worksheets"));
}
void SpreadsheetBook::save()
{
}
bool SpreadsheetBook::isModified()
{
    return false;
}
const QString& SpreadsheetBook::fileName() const
{
    // A static empty string, so the returned reference stays valid after the call.
    static const QString none;
    return none;
}

SpreadsheetApp::SpreadsheetApp(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}
SpreadsheetApp::~SpreadsheetApp() = default;

bool SpreadsheetApp::supported()
{
    return false;
}

// Both start() and launch() throw, so callers reach their error path instead of getting an office.
std::unique_ptr<SpreadsheetApp> SpreadsheetApp::start(const SpreadsheetOptions&)
{
    throw SpreadsheetError(QStringLiteral("this program was built without office support"));
}

std::unique_ptr<SpreadsheetApp> SpreadsheetApp::launch(const SpreadsheetOptions&)
{
    throw SpreadsheetError(QStringLiteral("this program was built without office support"));
}

// Nothing to connect to; returns at once.
void SpreadsheetApp::waitUntilReady()
{
}

// open(), create() and workbook() throw alike, since there is never an office to hold workbooks.
SpreadsheetBook& SpreadsheetApp::open(const QString&)
{
    throw SpreadsheetError(QStringLiteral("office not running"));
}
SpreadsheetBook& SpreadsheetApp::create(const QString&)
{
    throw SpreadsheetError(QStringLiteral("office not running"));
}
int SpreadsheetApp::workbookCount() const
{
    return 0;
}
SpreadsheetBook& SpreadsheetApp::workbook(int)
{
    throw SpreadsheetError(QStringLiteral("office not running"));
}
void SpreadsheetApp::setDisplayAlerts(bool)
{
}
// Reports alerts on, the default the interface names.
bool SpreadsheetApp::displayAlerts() const
{
    return true;
}
// Nothing runs, so there is nothing to close or end.
void SpreadsheetApp::quit()
{
}
bool SpreadsheetApp::isRunning() const
{
    return false;
}
qint64 SpreadsheetApp::processId() const
{
    return 0;
}
