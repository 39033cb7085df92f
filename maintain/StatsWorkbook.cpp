/*
 * Exports a statistics table as CSV or as an office workbook. ExportStatsTable picks the format
 * from the suffix and refuses a file another office holds. It then writes either through WriteCsv
 * or through WriteStatsWorkbook, which starts one office, writes and saves a new book under a work
 * copy's name, quits, and then replaces the target. Only a NoOffice failure leads to the offer of
 * a CSV file with the same base name. Any other failure is shown as an error box.
 */
#include "maintain/StatsWorkbook.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <memory>

#include "common/Messages.h"
#include "maintain/ExcelExport.h"
#include "maintain/InvoiceStatsLogic.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/WaitCursor.h"

const char* const StatsExportedText = "统计表已导出到 %1";

namespace {

// Sheet cells count from 1, so row r, column c goes to (r + 1, c + 1). Row 0 always stays text, as
// does any number-column cell that PlainDecimalNumber rejects.
void WriteRows(SpreadsheetSheet& sheet, const QVector<QStringList>& rows, const QVector<int>& numberColumns)
{
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            const std::optional<double> number =
                r > 0 && numberColumns.contains(c) ? PlainDecimalNumber(row.at(c)) : std::nullopt;
            if (number)
                sheet.setCellNumber(r + 1, c + 1, *number);
            else
                sheet.setCellText(r + 1, c + 1, row.at(c));
        }
    }
}

// False after the box that names who holds path open.
bool RefuseHeld(QWidget* owner, const QString& path)
{
    const std::optional<SpreadsheetLock> holder = SpreadsheetApp::lockHolder(path);
    // No holder found means the path may be written.
    if (!holder)
        return true;
    MsgBox(owner, FileHeldMessage(path, *holder), mbError);
    return false;
}

bool WriteCsv(QWidget* owner, const QString& path, const QVector<QStringList>& rows, const QVector<int>& numberColumns)
{
    if (!RefuseHeld(owner, path))
        return false;
    QString error;
    if (!WriteCsvFile(path, rows, numberColumns, &error)) {
        MsgBox(owner, error, mbError);
        return false;
    }
    return true;
}

void SayWhere(QWidget* owner, const QString& path)
{
    MsgBox(owner, QString::fromUtf8(StatsExportedText).arg(QDir::toNativeSeparators(path)), mbInformation);
}

}  // namespace

bool WriteStatsWorkbook(const QString& path, const QVector<QStringList>& rows, const QVector<int>& numberColumns,
                        QString* error, WorkbookFailure* failure, const SpreadsheetOptions& options)
{
    auto fail = [&](WorkbookFailure why, const QString& message) {
        if (error)
            *error = message;
        if (failure)
            *failure = why;
        return false;
    };
    // Reset first, so the caller's failure reads None after a success.
    if (failure)
        *failure = WorkbookFailure::None;
    if (!SpreadsheetApp::supported())
        return fail(WorkbookFailure::NoOffice, QStringLiteral("此程序不能使用办公软件。"));
    std::unique_ptr<SpreadsheetApp> app;
    try {
        app = SpreadsheetApp::start(options);
    } catch (const std::exception& e) {
        // A start that throws counts as no office, like an unsupported platform, so the caller can
        // offer CSV.
        return fail(WorkbookFailure::NoOffice, QString::fromUtf8(e.what()));
    }
    WorkCopy copy(path);
    try {
        SpreadsheetBook& book = app->create(copy.fileName());
        WriteRows(book.worksheet(1), rows, numberColumns);
        book.save();
        // Quitting inside the try reports a failing quit the same way as a failed write.
        app->quit();
    } catch (const std::exception& e) {
        // Nothing of a half-written workbook is wanted: the office drops it.
        app->setDisplayAlerts(false);
        try {
            app->quit();
        } catch (const std::exception&) {
            // The destructor ends what is left of it.
        }
        return fail(WorkbookFailure::Failed,
                    QStringLiteral("不能写入文件 %1：%2").arg(path, QString::fromUtf8(e.what())));
    }
    QString why;
    // The target is replaced only after the work copy has been saved. A failed replace is a Failed
    // write, not NoOffice.
    if (!copy.replaceTarget(&why))
        return fail(WorkbookFailure::Failed, QStringLiteral("不能写入文件 %1：%2").arg(path, why));
    return true;
}

// path is taken by value because a name without a workbook suffix gets ".xls" appended.
void ExportStatsTable(QWidget* owner, QString path, const QVector<QStringList>& rows, const QVector<int>& numberColumns)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"csv") {
        if (WriteCsv(owner, path, rows, numberColumns))
            SayWhere(owner, path);
        return;
    }
    // The suffix is compared in lower case. "stats.XLSX" stays as it is, "stats" becomes
    // "stats.xls" and "stats.txt" becomes "stats.txt.xls".
    if (suffix != u"xls" && suffix != u"xlsx" && suffix != u"ods") {
        // Not the name the dialog asked about: ask about this one.
        path += QStringLiteral(".xls");
        if (QFileInfo::exists(path)
            && MsgBox(owner, QStringLiteral("%1 已存在，是否替换？").arg(QDir::toNativeSeparators(path)), mbYesNo)
                   != DialogService::Yes)
            return;
    }
    // This check runs after the suffix is settled, so the lock test sees the name actually
    // written.
    if (!RefuseHeld(owner, path))
        return;
    QString error;
    WorkbookFailure failure = WorkbookFailure::None;
    bool written = false;
    {
        WaitCursor wait;
        written = WriteStatsWorkbook(path, rows, numberColumns, &error, &failure);
    }
    if (written) {
        SayWhere(owner, path);
        return;
    }
    if (failure != WorkbookFailure::NoOffice) {
        MsgBox(owner, error, mbError);
        return;
    }
    const QFileInfo info(path);
    // completeBaseName keeps all but the last suffix, so "out/tax.q1.xls" offers "out/tax.q1.csv".
    const QString csv = info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
    const QString question =
        QStringLiteral("不能启动办公软件，无法导出 Excel 文件：%1\n是否改为导出 CSV 文件 %2？").arg(error, csv);
    if (MsgBox(owner, question, mbYesNo) != DialogService::Yes)
        return;
    if (WriteCsv(owner, csv, rows, numberColumns))
        SayWhere(owner, csv);
}
