#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include "browse/InvoiceListLogic.h"
#include "common/ListSort.h"
#include "platform/widgets/PrintOutput.h"
#include "platform/widgets/PrintPage.h"

// A column of the printed list: which list column, its caption as the list
// shows it and its width there (the page shares its width out in the same
// proportions).
struct ListPrintColumn {
    int column;
    QString caption;
    double width;
};

// The list's columns as a window shows them at first: every column but
// the check boxes and the 1-pixel ones, left to right.
QVector<ListPrintColumn> DefaultListPrintColumns();

// What the head of every page says of the list.
struct ListPrintFacts {
    QString company;  // the buyer's name
    QString window;   // "发票认证" or "发票维护"
    QString status;   // the status chosen
    QDate from, to;   // the receive-date range
    // The like-filters the rows were queried with; empty when unused.
    QString orderId, saleTaxId, saleName;
    QString printedBy;
    QDateTime printedAt;
    bool checkedOnly = false;
};

// The rows a print takes, in the list's order: the checked ones, or all.
QVector<int> ListPrintRows(const ListViewData& list, bool checkedOnly);

// The invoice list on A4 landscape: a header on every page, the rows in the
// given columns (texts cut with "…" to their column, numbers at the right),
// the totals line (count, 金额, 税额) after the last row, the page number
// at the foot; a list without rows prints one page that says so. The rows
// are read from list while each page is painted, never copied.
class InvoiceListDocument : public PrintDocument {
public:
    InvoiceListDocument(const ListViewData& list, QVector<int> rows, QVector<ListPrintColumn> columns,
                        ListPrintFacts facts);

    QString title() const override;
    int paginate(const QSizeF& page) override;
    void paintPage(QPainter& painter, int page) override;

    int rowsPerPage() const { return m_rowsPerPage; }
    const SelectionTotals& totals() const { return m_totals; }
    ReportHeader header() const;
    // "合计：张数 n　金额 …　税额 …"
    QString totalsText() const;

private:
    const ListViewData& m_list;
    QVector<int> m_rows;
    QVector<ListPrintColumn> m_columns;
    ListPrintFacts m_facts;
    SelectionTotals m_totals;
    QSizeF m_page;
    QVector<double> m_widths;
    int m_rowsPerPage = 1;
    int m_pages = 1;
};

extern const char* const NothingToPrintText;  // "没有要打印的发票。"
extern const char* const PrintListCaption;    // "打印列表…"
// "列表中选中了 %1 张发票（共 %2 张）。…" and its two answers.
extern const char* const PrintCheckedQuestionText;
extern const char* const PrintCheckedAnswerText;  // "打印选中的发票"
extern const char* const PrintAllAnswerText;      // "打印全部发票"

// Who prints, as a page's header says: the logged-in user's name, else the id.
QString PrintingUser();
