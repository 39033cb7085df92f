#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include "maintain/InvoiceStatsLogic.h"
#include "maintain/TaxChart.h"
#include "platform/widgets/PrintOutput.h"
#include "platform/widgets/PrintPage.h"

// The chart of the tax per month stacked by status, as the window and the
// print draw it.
struct StatsChart {
    QStringList months;
    QList<TaxChart::Bars> bars;
    TaxChart::ValueAxis axis;
};
StatsChart StatsChartOf(const InvoiceStats& stats);
extern const char* const StatsChartTitle;      // "每月税额"
extern const char* const StatsChartMonthAxis;  // "月份"

struct StatsPrintFacts {
    QString company;
    QString grouping;  // "按开票日期" …, as the window offers it
    QString printedBy;
    QDateTime printedAt;
    QStringList notes;  // StatsNoteLines of the table, printed under it
};

// "发票统计" on A4 landscape: the header with the grouping and the months
// on every page, the table (split into bands of columns that fit the
// page's width, each repeating the month column), the notes under it, and
// then the chart on a page of its own.
class StatsDocument : public PrintDocument {
public:
    StatsDocument(const InvoiceStats& stats, StatsPrintFacts facts);

    QString title() const override { return QStringLiteral("发票统计"); }
    int paginate(const QSizeF& page) override;
    void paintPage(QPainter& painter, int page) override;

    ReportHeader header() const;
    // The columns (from 0) of each band, in order.
    const QVector<QVector<int>>& bands() const { return m_bands; }

private:
    struct Placed {
        int page;
        int band;
        double y;
    };
    const InvoiceStats& m_stats;
    QVector<QStringList> m_rows;
    StatsPrintFacts m_facts;
    QSizeF m_page;
    QVector<double> m_widths;
    QVector<QVector<int>> m_bands;
    QVector<Placed> m_placed;
    int m_notesPage = 0;
    double m_notesY = 0;
    QVector<double> m_noteHeights;
    int m_pages = 1;
};
