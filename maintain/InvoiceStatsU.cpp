#include "maintain/InvoiceStatsU.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "browse/InvoiceListDocument.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "maintain/ExcelExport.h"
#include "maintain/StatsDocument.h"
#include "maintain/StatsInvoicesU.h"
#include "maintain/StatsWorkbook.h"
#include "maintain/TaxChart.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/PrintPreview.h"
#include "platform/widgets/WaitCursor.h"
#include "platform/widgets/WindowKit.h"

namespace {

// The history's months need the right to read it only.
bool HistoryReadable()
{
    return CurrentDatabase() && CurrentDatabase()->readsHistory();
}

QLabel* caption(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

QSpinBox* spin(QWidget* parent, const QString& name, const QString& accessible, int lo, int hi)
{
    auto* box = Named(new QSpinBox(parent), name);
    box->setRange(lo, hi);
    box->setAccessibleName(accessible);
    return box;
}

constexpr int kColumnsPerGroup = 3;  // 张数, 金额, 税额

}  // namespace

TInvoiceStatsFrm::TInvoiceStatsFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("InvoiceStatsFrm"));
    setWindowTitle(QStringLiteral("发票统计"));

    edtYear = spin(this, QStringLiteral("edtYear"), QStringLiteral("年度"), 2000, 2099);
    edtFromMonth = spin(this, QStringLiteral("edtFromMonth"), QStringLiteral("起始月份"), 1, 12);
    edtToMonth = spin(this, QStringLiteral("edtToMonth"), QStringLiteral("截止月份"), 1, 12);
    cbGrouping = Named(new QComboBox(this), QStringLiteral("cbGrouping"));
    cbGrouping->setAccessibleName(QStringLiteral("统计依据"));
    cbGrouping->addItem(QStringLiteral("按开票日期"), int(StatsGrouping::IssueDate));
    cbGrouping->addItem(QStringLiteral("按接收日期"), int(StatsGrouping::Received));
    cbGrouping->addItem(QStringLiteral("按认证日期"), int(StatsGrouping::Certified));
    btnStat = Named(new QPushButton(QStringLiteral("统计"), this), QStringLiteral("btnStat"));
    btnExport = Named(new QPushButton(QStringLiteral("导出"), this), QStringLiteral("btnExport"));
    btnPrint = Named(new QPushButton(QStringLiteral("打印…"), this), QStringLiteral("btnPrint"));

    auto* top = new QHBoxLayout;
    top->addWidget(caption(this, QStringLiteral("年度："), edtYear));
    top->addWidget(edtYear);
    top->addWidget(caption(this, QStringLiteral("月份："), edtFromMonth));
    top->addWidget(edtFromMonth);
    top->addWidget(caption(this, QStringLiteral("到"), edtToMonth));
    top->addWidget(edtToMonth);
    top->addWidget(caption(this, QStringLiteral("统计依据："), cbGrouping));
    top->addWidget(cbGrouping);
    top->addWidget(btnStat);
    top->addWidget(btnExport);
    top->addWidget(btnPrint);
    top->addStretch();

    lbNote = Named(new QLabel(this), QStringLiteral("lbNote"));
    lbNote->setWordWrap(true);
    lbCorrections = Named(new QLabel(this), QStringLiteral("lbCorrections"));
    lbCorrections->setAccessibleName(QStringLiteral("认证后修改"));
    lbCorrections->hide();

    tblStats = Named(new QTableWidget(this), QStringLiteral("tblStats"));
    tblStats->setAccessibleName(QStringLiteral("发票统计表"));
    tblStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblStats->verticalHeader()->hide();
    chartTax = Named(TaxChart::Create(this, QString::fromUtf8(StatsChartTitle)), QStringLiteral("chartTax"));
    chartTax->setAccessibleName(QStringLiteral("每月税额图"));
    auto* split = new QSplitter(this);
    split->addWidget(tblStats);
    split->addWidget(chartTax);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    tblDeleted = Named(new QTableWidget(this), QStringLiteral("tblDeleted"));
    tblDeleted->setAccessibleName(QStringLiteral("已删除发票"));
    tblDeleted->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDeleted->verticalHeader()->hide();

    tabs = Named(new QTabWidget(this), QStringLiteral("tabs"));
    tabs->addTab(split, QStringLiteral("统计"));
    tabs->addTab(tblDeleted, QStringLiteral("已删除发票"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lbNote);
    layout->addWidget(lbCorrections);
    layout->addWidget(tabs);

    const QDate today = QDate::currentDate();
    SetPeriod({today.year(), 1, today.month(), StatsGrouping::IssueDate});
    // Opens at its own size hint: a window's first show keeps it to two
    // thirds of the screen otherwise.
    resize(sizeHint());

    connect(btnStat, &QPushButton::clicked, this, [this] { btnStatClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    connect(tblStats, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { tblStatsDblClick(row, column); });
}

void TInvoiceStatsFrm::SetPeriod(const StatsPeriod& period)
{
    edtYear->setValue(period.year);
    edtFromMonth->setValue(period.fromMonth);
    edtToMonth->setValue(period.toMonth);
    cbGrouping->setCurrentIndex(cbGrouping->findData(int(period.grouping)));
}

StatsPeriod TInvoiceStatsFrm::Period() const
{
    StatsPeriod p;
    p.year = edtYear->value();
    p.fromMonth = std::min(edtFromMonth->value(), edtToMonth->value());
    p.toMonth = std::max(edtFromMonth->value(), edtToMonth->value());
    p.grouping = StatsGrouping(cbGrouping->currentData().toInt());
    return p;
}

void TInvoiceStatsFrm::btnStatClick()
{
    WaitCursor wait;
    RunHandler(this, [this] {
        const bool history = HistoryReadable();
        lbNote->setText(QString::fromUtf8(history ? OtherProgramsNoteText : NoHistoryText));
        const StatsPeriod period = Period();
        // Without a history nothing is known of certification months nor
        // of deletions: the table stays empty rather than guessing.
        if (history || period.grouping != StatsGrouping::Certified) {
            m_stats = RunInvoiceStats(*CommDBConn, period);
        } else {
            m_stats = InvoiceStats();
            m_stats.period = period;
        }
        m_deleted = history ? ReadDeletedInvoices(*CommDBConn, period) : QVector<DeletedInvoice>();
        const int corrected = history && period.grouping == StatsGrouping::Certified
                                  ? CountCorrectedCertifications(*CommDBConn, period)
                                  : 0;
        lbCorrections->setText(CorrectedCertificationsText(corrected));
        lbCorrections->setVisible(corrected > 0);
        fillTable(tblStats, StatsTableRows(m_stats));
        fillTable(tblDeleted, DeletedTableRows(m_deleted));
        fillChart();
    });
}

void TInvoiceStatsFrm::fillTable(QTableWidget* table, const QVector<QStringList>& rows)
{
    table->clear();
    if (rows.isEmpty())
        return;
    table->setColumnCount(int(rows.first().size()));
    table->setHorizontalHeaderLabels(rows.first());
    table->setRowCount(int(rows.size()) - 1);
    for (int r = 1; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            auto* item = new QTableWidgetItem(rows.at(r).at(c));
            if (c > 0 && table == tblStats)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r - 1, c, item);
        }
    }
    table->resizeColumnsToContents();
}

void TInvoiceStatsFrm::fillChart()
{
    const StatsChart chart = StatsChartOf(m_stats);
    TaxChart::Fill(chartTax, chart.months, QString::fromUtf8(StatsChartMonthAxis), chart.bars, chart.axis);
}

QSize TInvoiceStatsFrm::sizeHint() const
{
    // The table's 25 columns of amounts and the chart beside it in the
    // window's font, on no more than most of the screen it opens on.
    const QFontMetrics metrics(font());
    QSize wanted(metrics.horizontalAdvance(QStringLiteral("认证成功税额 ")) * 25 * 2 / 3, metrics.height() * 32);
    if (const QScreen* shown = screen())
        wanted = wanted.boundedTo(shown->availableSize() * 9 / 10);
    return wanted.expandedTo(minimumSizeHint());
}

bool TInvoiceStatsFrm::CellOf(int row, int column, int* month, int* status) const
{
    const StatsPeriod& p = m_stats.period;
    const int months = p.toMonth - p.fromMonth + 1;
    if (column < 1 || row < 0 || row > months || p.year == 0)
        return false;
    *month = row < months ? p.fromMonth + row : 0;
    const int group = (column - 1) / kColumnsPerGroup;
    *status = group < StatsStatuses().size() ? StatsStatuses().at(group) : -1;
    return true;
}

void TInvoiceStatsFrm::tblStatsDblClick(int row, int column)
{
    int month = 0, status = -1;
    if (!CellOf(row, column, &month, &status))
        return;
    RunHandler(this, [&] {
        QVector<ListRow> rows;
        {
            WaitCursor wait;
            if (m_stats.period.grouping != StatsGrouping::Certified || HistoryReadable())
                rows = QueryStatsInvoices(*CommDBConn, m_stats.period, month, status);
        }
        const QString caption = QStringLiteral("发票统计：%1 %2")
                                    .arg(month ? StatsMonthText(m_stats.period.year, month) : QStringLiteral("合计"),
                                         status != -1 ? StatsStatusText(status) : QStringLiteral("全部状态"));
        TStatsInvoicesFrm list(this, caption, std::move(rows));
        list.exec();
    });
}

QVector<QStringList> TInvoiceStatsFrm::ShownTableRows() const
{
    return tabs->currentIndex() == 1 ? DeletedTableRows(m_deleted) : StatsTableRows(m_stats);
}

QVector<int> TInvoiceStatsFrm::ShownNumberColumns() const
{
    return tabs->currentIndex() == 1 ? DeletedTableNumberColumns() : StatsTableNumberColumns();
}

void TInvoiceStatsFrm::btnExportClick()
{
    const QString path = DialogService::instance().getSaveFileName(this, QStringLiteral("导出"), QString(),
                                                                   QString::fromUtf8(ExportFileFilter)
                                                                       + QStringLiteral(";;CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    if (m_stats.period.year == 0)
        btnStatClick();
    ExportStatsTable(this, path, ShownTableRows(), ShownNumberColumns());
}

void TInvoiceStatsFrm::btnPrintClick()
{
    if (m_stats.period.year == 0)
        btnStatClick();
    RunHandler(this, [this] {
        StatsPrintFacts facts;
        facts.company = BuyerInfo.GouFMc;
        facts.grouping = cbGrouping->itemText(cbGrouping->findData(int(m_stats.period.grouping)));
        facts.printedBy = PrintingUser();
        facts.printedAt = QDateTime::currentDateTime();
        StatsDocument doc(m_stats, facts);
        PreviewDocument(
            this, doc,
            QStringLiteral("发票统计%1.pdf").arg(StatsMonthText(m_stats.period.year, m_stats.period.toMonth)));
    });
}
