#include "platform/office/Spreadsheet.h"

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
