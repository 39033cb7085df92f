#pragma once

// The tables of "发票统计" written into a new workbook through the office:
// the export when an office is installed (CSV otherwise). No widgets.

#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/office/Spreadsheet.h"

// Why a workbook was not written: the office could not be started (none
// installed, its plugin missing; CSV is the way out), or it failed later
// (the file could not be created or saved).
enum class WorkbookFailure { None, NoOffice, Failed };

// Writes rows (a header row first) into a new workbook saved as path, in
// the format its extension names (.xls, .xlsx, .ods). Cells of
// numberColumns (from 0) below the header that hold a plain decimal number
// become numbers, so they can be summed; every other cell stays text, as
// shown. One office is started and always quits. False with *error (and
// *failure) set instead of throwing.
bool WriteStatsWorkbook(const QString& path, const QVector<QStringList>& rows, const QVector<int>& numberColumns,
                        QString* error, WorkbookFailure* failure = nullptr,
                        const SpreadsheetOptions& options = SpreadsheetApp::defaultOptions());
