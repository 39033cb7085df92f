#pragma once

// The export of the checked invoices with their lines into a copy of the
// workbook template, through the spreadsheet automation object. No widgets:
// the maintenance window passes its list and shows the progress.

#include <QDateTime>
#include <QString>

#include "common/Commonu.h"
#include "platform/office/Spreadsheet.h"

class QWidget;

extern const char* const ExportNoRowsText;     // "请先查询选择发票数据，再进行数据导出!"
extern const char* const ExportNoCheckedText;  // "请先选中发票数据，再进行数据导出!"
extern const char* const ExportDoneText;       // "发票数据导出成功"
// Added on a line of its own to the closing box when invoices were gone.
extern const char* const ExportSkippedText;    // "有%1张发票已被删除，未导出。"
extern const char* const ExcelInitFailedText;  // "初始化Excel失败，可能没装Excel，或者其他错误。"
extern const char* const TemplateMissingText;  // "Excel源文件已损坏或不存在"
extern const char* const ReplaceQuestionText;  // "Excel文件已存在，是否替换"
extern const char* const CopyFailedText;  // "复制文件时发生保护性错误，Excel 如在运行，请先关闭！"
extern const char* const ExportFileFilter;  // "Excel文件(*.xls)"

// AppPath + "database/发票数据.xls".
QString ExcelTemplateFileName();
// "发票数据导出_" + year, month, day, hour, seconds, minutes (in that order).
QString DefaultExportFileName(const QDateTime& now);

// Makes target a fresh copy of source. A missing source, a target that an
// office holds open, and a copy that fails, are told in a plain box; an existing target is replaced only when
// the user says yes. The target is replaced in one step, so a failed copy
// leaves it as it was.
bool CopyExcelTemplate(const QString& source, const QString& target);

// What the export tells its window.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    virtual void started(int maximum) = 0;  // show the gauge at 0 of maximum
    virtual void advanced(int position) = 0;
    virtual void idle() = 0;      // between invoices: let the window live
    virtual void finished() = 0;  // hide the gauge
};

// The whole export: the guard, the save dialog, the copy of the template and
// the filling of the copy. Works on the rows as they were when it began
// (the window stays live and may query again meanwhile). Any failure after
// the copy shows ExcelInitFailedText and leaves the file as the plain copy.
void ExportCheckedToExcel(QWidget* owner, ListViewData list, ExportProgress& progress,
                          const SpreadsheetOptions& options = SpreadsheetApp::defaultOptions());

// Fills fileName, a fresh copy of the template, with the checked rows'
// invoices and lines and saves it; false after the error box.
bool WriteInvoicesToWorkbook(QWidget* owner, ListViewData list, const QString& fileName, ExportProgress& progress,
                             const SpreadsheetOptions& options);
