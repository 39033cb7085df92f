#include "maintain/StatsWorkbook.h"

#include <exception>
#include <memory>

namespace {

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
    if (failure)
        *failure = WorkbookFailure::None;
    if (!SpreadsheetApp::supported())
        return fail(WorkbookFailure::NoOffice, QStringLiteral("此程序不能使用办公软件。"));
    std::unique_ptr<SpreadsheetApp> app;
    try {
        app = SpreadsheetApp::start(options);
    } catch (const std::exception& e) {
        return fail(WorkbookFailure::NoOffice, QString::fromUtf8(e.what()));
    }
    try {
        SpreadsheetBook& book = app->create(path);
        WriteRows(book.worksheet(1), rows, numberColumns);
        book.save();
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
    return true;
}
