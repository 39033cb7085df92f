/*
 * Exports the checked invoices of a list into a copy of the .xls template, driven through a
 * separate office process. ExportCheckedToExcel checks the rows, asks for a file name and makes a
 * WorkCopy, a hidden file beside the target. CopyExcelTemplate copies the template into that work
 * copy. WriteInvoicesToWorkbook reads each checked invoice's master row and lines through the
 * shared queries qryExec and qrySelect. It fills sheet 1 with one row per invoice and sheet 2 with
 * their lines, saves, and only then renames the copy over the chosen file. If anything fails
 * earlier, the WorkCopy destructor deletes the copy, so the chosen file is left as it was.
 */
#include "maintain/ExcelExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

#include "browse/InvoiceListLogic.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "platform/AppError.h"
#include "platform/desktop/DialogService.h"
#include "platform/office/OfficeProcess.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WaitCursor.h"

// ExportSkippedText and FileHeldText hold %1 to %3 placeholders that are filled with QString::arg.
const char* const ExportNoRowsText = "请先查询选择发票数据，再进行数据导出!";
const char* const ExportNoCheckedText = "请先选中发票数据，再进行数据导出!";
const char* const ExportDoneText = "发票数据导出成功";
const char* const ExportSkippedText = "有%1张发票已被删除，未导出。";
const char* const ExcelInitFailedText = "初始化Excel失败，可能没装Excel，或者其他错误。";
const char* const TemplateMissingText = "Excel源文件已损坏或不存在";
const char* const ReplaceQuestionText = "Excel文件已存在，是否替换";
const char* const CopyFailedText = "复制文件时发生保护性错误，Excel 如在运行，请先关闭！";
const char* const FileHeldText = "文件 %1 正被 %2 在计算机 %3 上打开，请先在那里关闭它。";
const char* const ExportFileFilter = "Excel文件(*.xls)";

namespace {

// Red in the automation colour value.
constexpr int kRed = 255;

// "#0.00": at least one integer digit, two decimals, no grouping, the
// locale's decimal separator.
QString FormatAmount(double value)
{
    // The default locale decides the decimal separator. For example, 1234.5 becomes "1234.50"
    // where the separator is '.'.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

// ReadMaster reads exactly these fields into the hash. WriteInvoiceRow looks them up by name, and
// a name not listed here reads as empty.
const char* const kMasterFields[] = {
    "FInvID",      "FInvCode",     "FInvNumber", "FCustOrderId", "FCustName",      "FCustTaxID",
    "FAddressTel", "FBankAccount", "FMM1",       "FMM2",         "FMM3",           "FMM4",
    "FDate",       "FNoTaxSum",    "FTaxRate",   "FTax",         "FMainGoodsName", "FRemark",
    "FMaker",      "FChecker",     "FGather",    "FItemsFlag",   "FIsCancle",
};

// The line's fields from column 3 on; the amounts among them are written
// as values (numbers where the template lets them be).
const struct {
    // The position of an entry in kLineFields fixes its sheet column, which is 3 plus its index:
    // FNo goes in column 3 and FTax in column 11.
    const char* field;
    bool amount;
} kLineFields[] = {
    {"FNo", false},   {"FGoodsName", false}, {"FModel", false},   {"FUnit", false}, {"FPrice", true},
    {"FCount", true}, {"FSum", true},        {"FTaxRate", false}, {"FTax", true},
};

// The invoice's master row as text; nothing when it is gone (deleted by
// another seat since the list was read). Read into memory: the next read
// reconnects and closes this result.
std::optional<QHash<QString, QString>> ReadMaster(const QString& code, const QString& number)
{
    OpenSQL(QStringLiteral("select * from InvoiceMaster where FInvCode = :code and FInvNumber = :number"), qryExec,
            true, {{QStringLiteral(":code"), code}, {QStringLiteral(":number"), number}});
    // When the query finds no row right after opening, no invoice has this code and number. The
    // caller counts the invoice as skipped.
    if (qryExec->eof())
        return std::nullopt;
    QHash<QString, QString> master;
    // Only the first matching row is read.
    for (const char* f : kMasterFields) {
        const QString name = QString::fromLatin1(f);
        master.insert(name, qryExec->fieldAsString(name));
    }
    return master;
}

void WriteInvoiceRow(SpreadsheetSheet& sheet, int row, const QHash<QString, QString>& m)
{
    auto put = [&](int column, const QString& text) { sheet.setCellText(row, column, text); };
    // Amounts a clerk sums: numbers where the template lets them be.
    auto amount = [&](int column, const QString& text) { sheet.setCellValue(row, column, text); };
    // FInvID "0" and "1" choose the kind. Any other value leaves column 1 as the template has it.
    const QString kind = m.value(QStringLiteral("FInvID"));
    if (kind == u"0")
        put(1, QStringLiteral("专用发票"));
    else if (kind == u"1")
        put(1, QStringLiteral("普通发票"));
    put(2, m.value(QStringLiteral("FInvCode")));
    put(3, m.value(QStringLiteral("FInvNumber")));
    put(4, m.value(QStringLiteral("FCustOrderId")));
    put(5, m.value(QStringLiteral("FCustName")));
    put(6, m.value(QStringLiteral("FCustTaxID")));
    put(7, m.value(QStringLiteral("FAddressTel")));
    put(8, m.value(QStringLiteral("FBankAccount")));
    // Columns 9, 18, 23 and 26 are written as empty text.
    put(9, QString());
    // The four FMM parts are joined with no separator.
    put(10, m.value(QStringLiteral("FMM1")) + m.value(QStringLiteral("FMM2")) + m.value(QStringLiteral("FMM3"))
                + m.value(QStringLiteral("FMM4")));
    const QString date = m.value(QStringLiteral("FDate"));
    put(11, date);
    // Column 12 gets the first six characters of FDate.
    put(12, date.left(6));
    const QString noTax = m.value(QStringLiteral("FNoTaxSum"));
    const QString tax = m.value(QStringLiteral("FTax"));
    amount(13, noTax);
    put(14, m.value(QStringLiteral("FTaxRate")));
    amount(15, tax);
    // The total goes in column 16 only when both amounts are present; otherwise that column keeps
    // the template's content. For example, "100.00" and "13.00" give "113.00".
    if (!noTax.isEmpty() && !tax.trimmed().isEmpty())
        amount(16, FormatAmount(NumberFromText(noTax) + NumberFromText(tax)));
    put(17, m.value(QStringLiteral("FMainGoodsName")));
    put(18, QString());
    put(19, m.value(QStringLiteral("FRemark")));
    put(20, m.value(QStringLiteral("FMaker")));
    put(21, m.value(QStringLiteral("FChecker")));
    put(22, m.value(QStringLiteral("FGather")));
    put(23, QString());
    put(24, m.value(QStringLiteral("FItemsFlag")));
    // Only the exact value "1" counts as cancelled. A cancelled invoice's whole row is coloured
    // red.
    const bool cancelled = m.value(QStringLiteral("FIsCancle")) == u"1";
    put(25, cancelled ? QStringLiteral("是") : QStringLiteral("否"));
    if (cancelled)
        sheet.setRowFontColor(row, kRed);
    put(26, QString());
}

// One exported invoice as read: its code and number from the list, its
// master row and its lines (each the line fields in column order).
struct ReadInvoice {
    QString code, number;
    QHash<QString, QString> master;
    QList<QStringList> lines;
};

QList<QStringList> ReadLines(const QString& code, const QString& number, const QHash<QString, QString>& m)
{
    // Any FItemsFlag other than "否", including an empty one, reads the lines from InvoiceList.
    // Only "否" reads them from InvoiceDetail. Both tables are keyed by the code followed by the
    // number.
    const bool itemList = m.value(QStringLiteral("FItemsFlag")) != u"否";
    const QString sql = itemList ? QStringLiteral("select * from InvoiceList where FIndexId = :id")
                                 : QStringLiteral("select * from InvoiceDetail where FIndexId = :id");
    OpenSQL(sql, qrySelect, true, {{QStringLiteral(":id"), code + number}});
    DbQuery& q = *qrySelect;
    QList<QStringList> lines;
    // Each line holds one value per kLineFields entry, in order. WriteLines relies on this when it
    // indexes kLineFields[i].
    for (; !q.eof(); q.next()) {
        QStringList line;
        for (const auto& f : kLineFields)
            line << q.fieldAsString(QString::fromLatin1(f.field));
        lines << line;
    }
    return lines;
}

// Writes the invoice's lines from *lineRow + 1 on, advancing *lineRow.
void WriteLines(SpreadsheetSheet& sheet, int* lineRow, const ReadInvoice& inv)
{
    for (const QStringList& line : inv.lines) {
        // *lineRow starts at 1, so the first line lands on row 2. The counter carries over between
        // invoices, so their lines follow one another without gaps.
        const int row = *lineRow + 1;
        sheet.setCellText(row, 1, inv.code);
        sheet.setCellText(row, 2, inv.number);
        int column = 3;
        for (qsizetype i = 0; i < line.size(); ++i, ++column) {
            if (kLineFields[i].amount)
                sheet.setCellValue(row, column, line[i]);
            else
                sheet.setCellText(row, column, line[i]);
        }
        // Columns 12 and 13, just after the last line field, repeat the buyer's tax ID and name.
        sheet.setCellText(row, 12, inv.master.value(QStringLiteral("FCustTaxID")));
        sheet.setCellText(row, 13, inv.master.value(QStringLiteral("FCustName")));
        ++*lineRow;
    }
}

// Gives the total that progress.started is told.
int CheckedCount(const ListViewData& list)
{
    int n = 0;
    for (const ListRow& r : list.rows)
        n += r.checked ? 1 : 0;
    return n;
}

}  // namespace

QString ExcelTemplateFileName()
{
    return AppPath + QStringLiteral("database/发票数据.xls");
}

QString DefaultExportFileName(const QDateTime& now)
{
    // The name has no extension; ExportCheckedToExcel adds ".xls" when the user keeps none.
    return QStringLiteral("发票数据导出_") + now.toString(QStringLiteral("yyyyMMddHHssmm"));
}

QString FileHeldMessage(const QString& fileName, const SpreadsheetLock& holder)
{
    // The holder is shown as the name, or as the user when there is no name. When both are set and
    // differ, it is shown as "name（user）". When neither is set it is "另一个程序", and an empty host
    // shows as "？".
    QString who = holder.name.isEmpty() ? holder.user : holder.name;
    if (!holder.name.isEmpty() && !holder.user.isEmpty() && holder.user != holder.name)
        who += QStringLiteral("（%1）").arg(holder.user);
    if (who.isEmpty())
        who = QStringLiteral("另一个程序");
    return QString::fromUtf8(FileHeldText)
        .arg(QDir::toNativeSeparators(fileName), who, holder.host.isEmpty() ? QStringLiteral("？") : holder.host);
}

namespace {

// ".fprz-office-<process id>-<random>-<the target's name>": hidden, of this
// program's offices (OfficeProfileOwner), with the target's extension.
const QString kCopyPrefix = QStringLiteral(".fprz-office-");

QString OfficeLockOf(const QString& path)
{
    const QFileInfo file(path);
    // This is the ".~lock.<name>#" file that the office keeps beside a document it has open.
    return file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
}

// The copies in folder that exports left when they were killed.
void RemoveCopiesOfEndedExports(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList({kCopyPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // Symbolic links and files of other users are skipped, so only this user's own files are
        // removed.
        if (entry.isSymLink() || entry.ownerId() != ::getuid())
            continue;
        // The name is passed without its leading dot. A zero result, this process, or a process
        // that still runs leaves the copy alone.
        const qint64 owner = OfficeProfileOwner(entry.fileName().mid(1));
        if (owner == 0 || owner == ::getpid() || !ProcessIsGone(owner))
            continue;
        QFile::remove(entry.filePath());
        QFile::remove(OfficeLockOf(entry.filePath()));
    }
}

}  // namespace

// The copy sits in the target's folder, so the later ::rename moves it within one file system;
// ::rename fails across file systems. The process id lets RemoveCopiesOfEndedExports find a copy's
// owner, and the random base-36 part keeps two exports from one process apart.
WorkCopy::WorkCopy(const QString& target) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo file(m_target);
    RemoveCopiesOfEndedExports(file.absolutePath());
    m_copy = file.absolutePath() + QLatin1Char('/') + kCopyPrefix + QString::number(::getpid()) + QLatin1Char('-')
             + QString::number(QRandomGenerator::global()->generate(), 36) + QLatin1Char('-') + file.fileName();
}

// After a successful replaceTarget the copy no longer exists, so nothing is removed. After a
// failure, the copy and its office lock are deleted.
WorkCopy::~WorkCopy()
{
    if (QFile::exists(m_copy)) {
        QFile::remove(m_copy);
        QFile::remove(OfficeLockOf(m_copy));
    }
}

// The copy takes the old file's permissions before the rename, so the replaced file keeps its
// mode. On failure the message is the text of errno.
bool WorkCopy::replaceTarget(QString* error)
{
    const QFileInfo old(m_target);
    if (old.exists())
        QFile::setPermissions(m_copy, old.permissions());
    if (::rename(QFile::encodeName(m_copy).constData(), QFile::encodeName(m_target).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// Checks run in order: missing template, a lock held by an office, then the replace question. Only
// then is anything written.
bool CopyExcelTemplate(const QString& source, const QString& target, const QString& copy)
{
    if (!QFileInfo(source).isFile()) {
        PlainMessage(nullptr, QString::fromUtf8(TemplateMissingText));
        return false;
    }
    // Open in someone's office: replacing it would take their work away.
    // A lock that a killed export of ours left is gone after this.
    if (const std::optional<SpreadsheetLock> holder = SpreadsheetApp::lockHolder(target)) {
        PlainMessage(nullptr, FileHeldMessage(target, *holder));
        return false;
    }
    if (QFileInfo::exists(target)) {
        const int answer = DialogService::instance().messageBox(nullptr, QString::fromUtf8(ReplaceQuestionText),
                                                                QStringLiteral("提示"), DialogService::Icon::None,
                                                                DialogService::Buttons::YesNo);
        if (answer != DialogService::Yes)
            return false;
    }
    QFile in(source);
    QSaveFile out(copy);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = in.readAll();
        // QSaveFile writes to a temporary file and only commit puts the copy in place. On any
        // failure, cancelWriting discards the partial file.
        ok = in.error() == QFileDevice::NoError && out.write(bytes) == bytes.size() && out.commit();
    }
    if (!ok) {
        out.cancelWriting();
        PlainMessage(nullptr, QString::fromUtf8(CopyFailedText));
        return false;
    }
    return true;
}

bool WriteInvoicesToWorkbook(QWidget* owner, ListViewData list, const QString& fileName, ExportProgress& progress,
                             const SpreadsheetOptions& options, WorkCopy* target)
{
    std::unique_ptr<SpreadsheetApp> app;
    int skipped = 0;
    try {
        // The office comes up in its own process while the invoices are
        // read (the reads need no office); then the workbook is filled.
        app = SpreadsheetApp::launch(options);
        // progress.advanced counts 1 to the checked total, including invoices that are skipped.
        progress.started(CheckedCount(list));
        QList<ReadInvoice> read;
        int n = 0;
        for (const ListRow& row : list.rows) {
            if (!row.checked)
                continue;
            ++n;
            progress.advanced(n);
            // If the row has no cell at that column, the value is empty.
            ReadInvoice inv{row.cells.value(colInvCode), row.cells.value(colInvNumber), {}, {}};
            std::optional<QHash<QString, QString>> master = ReadMaster(inv.code, inv.number);
            if (master) {
                inv.master = std::move(*master);
                inv.lines = ReadLines(inv.code, inv.number, inv.master);
                read << std::move(inv);
            } else {
                ++skipped;
            }
            progress.idle();
        }
        // The work copy is opened, not the chosen file. Worksheets are numbered from 1.
        SpreadsheetBook& book = app->open(fileName);
        SpreadsheetSheet& invoices = book.worksheet(1);
        SpreadsheetSheet& lines = book.worksheet(2);
        int lineRow = 1;
        for (qsizetype i = 0; i < read.size(); ++i) {
            // Rows follow the read invoices, so skipped invoices leave no gap; the first invoice
            // goes on row 2.
            WriteInvoiceRow(invoices, int(i) + 2, read[i].master);
            WriteLines(lines, &lineRow, read[i]);
        }
        // Saves the workbook with the highest index, meaning the last one counted.
        app->workbook(app->workbookCount()).save();
        app->quit();
    } catch (const std::exception&) {
        // The office, the database or a number: whatever it was, the
        // copy stays as the template left it.
        if (app) {
            // With alerts off, quitting does not ask about saving the unsaved changes.
            app->setDisplayAlerts(false);
            app->quit();
        }
        progress.finished();
        MsgBox(owner, QString::fromUtf8(ExcelInitFailedText), mbError);
        return false;
    }
    progress.finished();
    // Saved whole: only now the chosen file is replaced.
    QString error;
    // A null target skips the replacement and leaves the file that was saved in place.
    if (target && !target->replaceTarget(&error)) {
        MsgBox(owner, QString::fromUtf8(CopyFailedText) + QLatin1Char('\n') + error, mbError);
        return false;
    }
    QString done = QString::fromUtf8(ExportDoneText);
    // The count of deleted invoices is added below the success text.
    if (skipped > 0)
        done += QLatin1Char('\n') + QString::fromUtf8(ExportSkippedText).arg(skipped);
    MsgBox(owner, done, mbInformation);
    return true;
}

void ExportCheckedToExcel(QWidget* owner, ListViewData list, ExportProgress& progress,
                          const SpreadsheetOptions& options)
{
    if (!CheckRowsGuard(owner, list, QString::fromUtf8(ExportNoRowsText), QString::fromUtf8(ExportNoCheckedText)))
        return;
    // The export asks about an existing file itself, once it has its extension.
    QString fileName = DialogService::instance().getSaveFileName(
        owner, QString(), DefaultExportFileName(QDateTime::currentDateTime()), QString::fromUtf8(ExportFileFilter),
        DialogService::ExistingFile::CallerAsks);
    if (fileName.isEmpty())
        return;
    // The hourglass from the user's choice on, restored however the export ends.
    WaitCursor wait;
    // "data" becomes "data.xls", while a name with any extension, such as "data.txt", is kept as
    // it is.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xls");
    // The copy lives until this function returns. Its destructor then removes whatever the export
    // did not move into place.
    WorkCopy copy(fileName);
    if (!CopyExcelTemplate(ExcelTemplateFileName(), fileName, copy.fileName()))
        return;
    WriteInvoicesToWorkbook(owner, std::move(list), copy.fileName(), progress, options, &copy);
}
