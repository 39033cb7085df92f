#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QVector>

#include "maintain/InvoiceStatsLogic.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableWidget;

// "发票统计": a year and a range of months, grouped by issue date, receipt
// or certification; per month and status the number of invoices, 金额 and
// 税额 with totals, a bar chart of the tax per month stacked by status, the
// invoices deleted in the period, a double-click listing the invoices of a
// cell and the export of the table shown to a workbook through the office,
// or to CSV. The notes on the figures stand under the table and go with
// its print and export. The window's size, the split between table and
// chart and the widths the user gave columns are kept per user.
class TInvoiceStatsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TInvoiceStatsFrm(QWidget* owner);

    void SetPeriod(const StatsPeriod& period);
    StatsPeriod Period() const;

    void btnStatClick();  // runs the statistics
    // Writes the table shown to a workbook (a name without extension gets
    // ".xls") or, for a ".csv" name, to CSV; without an office it offers
    // CSV under the same name.
    void btnExportClick();
    // "打印…": the table and the chart, previewed with the system's printers.
    void btnPrintClick();
    // Lists the invoices behind a cell of the table (row, column as shown).
    void tblStatsDblClick(int row, int column);
    // The cell's month (0 for the total row) and status (-1 for the totals);
    // false for the month column.
    bool CellOf(int row, int column, int* month, int* status) const;

    const InvoiceStats& Stats() const { return m_stats; }
    QSize sizeHint() const override;
    // The rows the export writes for the tab shown.
    QVector<QStringList> ShownTableRows() const;
    // Their columns written as numbers to a workbook.
    QVector<int> ShownNumberColumns() const;
    // The notes of the statistics shown (StatsNoteLines).
    const QStringList& Notes() const { return m_notes; }
    // "发票统计_yyyy年MM月-yyyy年MM月.xls" of the period shown.
    QString ProposedExportName() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void fillTable(QTableWidget* table, const QVector<QStringList>& rows);
    void fillChart();
    void saveLayout() const;

    QSpinBox* edtYear = nullptr;
    QSpinBox* edtFromMonth = nullptr;
    QSpinBox* edtToMonth = nullptr;
    QComboBox* cbGrouping = nullptr;
    QPushButton* btnStat = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnPrint = nullptr;
    QLabel* lbNote = nullptr;
    QLabel* lbCorrections = nullptr;   // invoices changed after their certification
    QLabel* lbUnknownMonth = nullptr;  // certified before the history, month unknown
    QLabel* lbEarlierNotes = nullptr;  // dated by their send; an unread certification database
    QSplitter* splitStats = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* tblStats = nullptr;
    QTableWidget* tblDeleted = nullptr;
    QWidget* chartTax = nullptr;  // TaxChart
    InvoiceStats m_stats;
    QVector<DeletedInvoice> m_deleted;
    QStringList m_notes;
    bool m_history = true;
    bool m_filling = false;  // column widths set by the program, not the user
    // Widths the user gave columns, by table and column.
    QHash<QString, QHash<int, int>> m_columnWidths;
};
