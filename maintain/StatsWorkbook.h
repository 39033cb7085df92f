#pragma once

// The files of the "发票统计" export: the tables written into a new
// workbook through the office (CSV when asked for by name, or when no
// office starts and the user agrees).

#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/office/Spreadsheet.h"

class QWidget;

// Why a workbook was not written: the office could not be started (none
// installed, its plugin missing; CSV is the way out), or it failed later
// (the file could not be created or saved).
enum class WorkbookFailure { None, NoOffice, Failed };

// Writes rows (a header row first) into a new workbook saved as path, in
// the format its extension names (.xls, .xlsx, .ods). Cells of
// numberColumns (from 0) below the header that hold a plain decimal number
// become numbers, so they can be summed; every other cell stays text, as
// shown. The workbook is saved under a temporary name beside path and
// renamed over it once whole. One office is started and always quits.
// False with *error (and *failure) set instead of throwing.
bool WriteStatsWorkbook(const QString& path, const QVector<QStringList>& rows, const QVector<int>& numberColumns,
                        QString* error, WorkbookFailure* failure = nullptr,
                        const SpreadsheetOptions& options = SpreadsheetApp::defaultOptions());

// "统计表已导出到 %1": the closing box of a statistics export, naming the file.
extern const char* const StatsExportedText;

// The export of the shown table to the file chosen in the save dialog
// (which asked about an existing file): a ".csv" name gets CSV, any other a
// workbook (".xls" added to a name without a workbook extension, asked
// about when that file exists). A file another office holds open is
// refused with a box that names who holds it; success says where it wrote.
void ExportStatsTable(QWidget* owner, QString path, const QVector<QStringList>& rows,
                      const QVector<int>& numberColumns);
