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
// A file another office holds open: its name, and who holds it on which machine.
extern const char* const FileHeldText;  // "文件 %1 正被 %2 在计算机 %3 上打开，请先在那里关闭它。"
extern const char* const ExportFileFilter;  // "Excel文件(*.xls)"

// AppPath + "database/发票数据.xls".
QString ExcelTemplateFileName();
// "发票数据导出_" + year, month, day, hour, seconds, minutes (in that order).
QString DefaultExportFileName(const QDateTime& now);

// The box text for a file an office holds open (SpreadsheetApp::lockHolder).
QString FileHeldMessage(const QString& fileName, const SpreadsheetLock& holder);

// The file an export writes, under a temporary name beside its target,
// renamed over the target only once it is whole: a kill or a failure on
// the way leaves the user's file as it was. The name carries the process
// id, so the copies of a killed export are known: the next export into
// that folder removes them.
class WorkCopy {
public:
    explicit WorkCopy(const QString& target);
    // Removes the copy (and an office's lock of it) unless it replaced the target.
    ~WorkCopy();
    WorkCopy(const WorkCopy&) = delete;
    WorkCopy& operator=(const WorkCopy&) = delete;

    const QString& fileName() const { return m_copy; }
    const QString& target() const { return m_target; }
    // Renames the copy over the target in one step, with the permissions
    // of the file it replaces; false with *error.
    bool replaceTarget(QString* error);

private:
    QString m_target;
    QString m_copy;
};

// Makes copy a fresh copy of source, to be filled for target. A missing
// source, a target that another office holds open (the box names who) and
// a copy that fails are told in a plain box; an existing target is to be
// replaced only when the user says yes. Nothing of target is touched.
bool CopyExcelTemplate(const QString& source, const QString& target, const QString& copy);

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
// invoices and lines and saves it; with a target, then renames it over the
// target (WorkCopy). False after the error box.
bool WriteInvoicesToWorkbook(QWidget* owner, ListViewData list, const QString& fileName, ExportProgress& progress,
                             const SpreadsheetOptions& options, WorkCopy* target = nullptr);
