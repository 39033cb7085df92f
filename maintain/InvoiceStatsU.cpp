/*
 * Builds the 发票统计 window, keeps its layout per user, and runs the statistics, filling the table,
 * the chart of tax per month and the list of deleted invoices. btnStatClick reads the period from
 * the controls and stores m_stats, m_deleted, m_notes and m_history; the double-click, export and
 * print then work from those stored results, not the controls, so they match the figures on show.
 * m_stats.period.year stays 0 until a first run, and export and print run the statistics first in
 * that case. Column widths the user drags are recorded through sectionResized, except while
 * m_filling is set, and are saved with the size and split whenever the window hides.
 */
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
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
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
    // False also when there is no current database, which every caller then treats like a history
    // it may not read.
    return CurrentDatabase() && CurrentDatabase()->readsHistory();
}

QLabel* caption(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// QSpinBox clamps any value set outside lo..hi, so SetPeriod with a year outside 2000..2099 shows
// the nearest bound.
QSpinBox* spin(QWidget* parent, const QString& name, const QString& accessible, int lo, int hi)
{
    auto* box = Named(new QSpinBox(parent), name);
    box->setRange(lo, hi);
    box->setAccessibleName(accessible);
    return box;
}

// CellOf maps a table column back to its status through this: column 0 is the month, then one
// group of three per status.
constexpr int kColumnsPerGroup = 3;  // 张数, 金额, 税额

// The window's layout is the user's own, kept in the user's settings
// rather than the program folder every user of a shared program shares.
QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("fprz"), QStringLiteral("windows"));
}
// All of the window's keys sit under this group; the export folder is written with the group as a
// prefix rather than through beginGroup.
const QString kGroup = QStringLiteral("InvoiceStatsFrm");

}  // namespace

// Until btnStat is clicked, m_stats is default-built, and its period.year of 0 marks that no
// statistics have run.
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
    splitStats = Named(new QSplitter(this), QStringLiteral("splitStats"));
    splitStats->addWidget(tblStats);
    splitStats->addWidget(chartTax);
    splitStats->setChildrenCollapsible(false);

    tblDeleted = Named(new QTableWidget(this), QStringLiteral("tblDeleted"));
    tblDeleted->setAccessibleName(QStringLiteral("已删除发票"));
    tblDeleted->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDeleted->verticalHeader()->hide();

    tabs = Named(new QTabWidget(this), QStringLiteral("tabs"));
    tabs->addTab(splitStats, QStringLiteral("统计"));
    tabs->addTab(tblDeleted, QStringLiteral("已删除发票"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lbNote);
    layout->addWidget(lbCorrections);
    layout->addWidget(tabs, 1);
    lbUnknownMonth = Named(new QLabel(this), QStringLiteral("lbUnknownMonth"));
    lbUnknownMonth->setAccessibleName(QStringLiteral("认证月份不详"));
    lbUnknownMonth->hide();
    lbEarlierNotes = Named(new QLabel(this), QStringLiteral("lbEarlierNotes"));
    lbEarlierNotes->setAccessibleName(QStringLiteral("认证月份说明"));
    lbEarlierNotes->setWordWrap(true);
    lbEarlierNotes->hide();
    layout->addWidget(lbUnknownMonth);
    layout->addWidget(lbEarlierNotes);

    const QDate today = QDate::currentDate();
    // Defaults to January through the current month of the current year, by issue date; opened in
    // March that is months 1..3.
    SetPeriod({today.year(), 1, today.month(), StatsGrouping::IssueDate});
    // Opens at the size the user left it, else at its own size hint: a
    // window's first show keeps it to two thirds of the screen otherwise.
    QSettings settings = userSettings();
    settings.beginGroup(kGroup);
    QSize size = settings.value(QStringLiteral("size")).toSize();
    // A saved size larger than the screen it opens on is cut to the available size, yet never
    // below the minimum size hint; with no saved size the value is invalid and sizeHint is used.
    if (size.isValid() && screen())
        size = size.boundedTo(screen()->availableSize()).expandedTo(minimumSizeHint());
    resize(size.isValid() ? size : sizeHint());
    // Saved widths come back keyed by column number as text (saveLayout writes them so); a width
    // that is not a positive number is dropped.
    for (QTableWidget* table : {tblStats, tblDeleted}) {
        const QVariantMap widths = settings.value(QStringLiteral("widths/") + table->objectName()).toMap();
        for (auto w = widths.cbegin(); w != widths.cend(); ++w)
            if (w.value().toInt() > 0)
                m_columnWidths[table->objectName()].insert(w.key().toInt(), w.value().toInt());
        // Records only widths the user sets: fillTable raises m_filling around its own resizing so
        // its content-fitted widths are not kept as the user's.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this, table](int column, int, int width) {
                    if (!m_filling)
                        m_columnWidths[table->objectName()].insert(column, width);
                });
    }
    // The chart gets half the table's room unless the user moved the split.
    if (!splitStats->restoreState(settings.value(QStringLiteral("split")).toByteArray()))
        splitStats->setSizes({1000, 1000});
    settings.endGroup();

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

// A range entered backwards is turned around without changing the controls: from 9 to 3 gives
// months 3..9.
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
        // Read once per run and kept in m_history, so ShownTableRows adds its note for the state
        // of this run, not the current rights.
        const bool history = HistoryReadable();
        m_history = history;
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
        if (history && period.grouping == StatsGrouping::Certified) {
            // Certified before the history: the certification database
            // dates them, or they are counted apart.
            const QVector<EarlierCertification> earlier = ReadEarlierCertifications(*CommDBConn);
            QHash<QString, CertRecordSeen> records;
            QString problem;
            // On failure records stays empty, so AddEarlierCertifications counts every earlier
            // certification as of unknown month, and the reason goes into the notes.
            if (!ReadEarlierCertRecords(BuyerInfo.RenZhenDb, earlier, &records, &problem))
                m_stats.certDbProblem = problem;
            AddEarlierCertifications(m_stats, earlier, records);
        }
        m_deleted = history ? ReadDeletedInvoices(*CommDBConn, period) : QVector<DeletedInvoice>();
        // Corrections only concern certification months, so other groupings, and runs without a
        // history, report 0 and hide the label.
        const int corrected = history && period.grouping == StatsGrouping::Certified
                                  ? CountCorrectedCertifications(*CommDBConn, period)
                                  : 0;
        // Kept so that print and export carry exactly the notes computed for these figures.
        m_notes = StatsNoteLines(m_stats, history, corrected);
        lbCorrections->setText(CorrectedCertificationsText(corrected));
        lbCorrections->setVisible(corrected > 0);
        lbUnknownMonth->setText(UnknownCertMonthText(m_stats.unknownMonth));
        lbUnknownMonth->setVisible(m_stats.unknownMonth.count > 0);
        // The send-time line and the unread-database line share one label, each on its own line,
        // hidden when neither applies.
        QStringList earlierNotes;
        if (m_stats.bySendTime > 0)
            earlierNotes << BySendTimeText(m_stats.bySendTime);
        if (!m_stats.certDbProblem.isEmpty())
            earlierNotes << CertDbUnreadText(m_stats.certDbProblem);
        lbEarlierNotes->setText(earlierNotes.join(u'\n'));
        lbEarlierNotes->setVisible(!earlierNotes.isEmpty());
        fillTable(tblStats, StatsTableRows(m_stats));
        fillTable(tblDeleted, DeletedTableRows(m_deleted));
        fillChart();
    });
}

// rows.first() is the header; every later row becomes a table row, so n rows give n-1 table rows.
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
            // Every column of the statistics table but the month is a figure and is right-aligned;
            // the deleted table keeps its default alignment for its text columns.
            if (c > 0 && table == tblStats)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r - 1, c, item);
        }
    }
    // Fits columns to their contents first, then lays the user's own widths over them; a saved
    // width for a column the table no longer has is skipped.
    m_filling = true;
    table->resizeColumnsToContents();
    const QHash<int, int> widths = m_columnWidths.value(table->objectName());
    for (auto w = widths.cbegin(); w != widths.cend(); ++w)
        if (w.key() < table->columnCount())
            table->setColumnWidth(w.key(), w.value());
    m_filling = false;
}

// Saves on every hide, whether the dialog is closed, accepted or rejected.
void TInvoiceStatsFrm::hideEvent(QHideEvent* event)
{
    saveLayout();
    QDialog::hideEvent(event);
}

// Only tables whose widths were recorded are written; QVariantMap needs text keys, so column
// numbers are stored as strings.
void TInvoiceStatsFrm::saveLayout() const
{
    QSettings settings = userSettings();
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("size"), size());
    settings.setValue(QStringLiteral("split"), splitStats->saveState());
    for (auto table = m_columnWidths.cbegin(); table != m_columnWidths.cend(); ++table) {
        QVariantMap widths;
        for (auto w = table.value().cbegin(); w != table.value().cend(); ++w)
            widths.insert(QString::number(w.key()), w.value());
        settings.setValue(QStringLiteral("widths/") + table.key(), widths);
    }
    settings.endGroup();
}

void TInvoiceStatsFrm::fillChart()
{
    const StatsChart chart = StatsChartOf(m_stats);
    TaxChart::Fill(chartTax, chart.months, QString::fromUtf8(StatsChartMonthAxis), chart.bars, chart.axis);
}

// Width is the advance of "认证成功税额 " times 25 times 2/3, height 32 lines: at an 80 px advance and
// 20 px lines that is 1333 by 640, which on a 1280 by 1024 available screen is cut to 1152 by 640
// (nine tenths of the width).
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

// Rows 0..months-1 are the months from fromMonth and row months is the total row (month 0); a
// group beyond the statuses is the total columns (status -1). For months 3..5, row 1 and column 4
// give month 4 and group (4-1)/3 = 1, the second status.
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

// Uses the stored period, so controls changed since the last run do not alter which invoices are
// listed.
void TInvoiceStatsFrm::tblStatsDblClick(int row, int column)
{
    int month = 0, status = -1;
    if (!CellOf(row, column, &month, &status))
        return;
    RunHandler(this, [&] {
        QVector<ListRow> rows;
        {
            // Scoped so the busy cursor is gone before the modal list opens.
            WaitCursor wait;
            // The history right is checked again at the click; without it, certification grouping
            // opens the list empty rather than guessing.
            if (m_stats.period.grouping != StatsGrouping::Certified || HistoryReadable())
                rows = QueryStatsInvoices(*CommDBConn, m_stats.period, month, status, m_stats.earlierMonths);
        }
        const QString caption = QStringLiteral("发票统计：%1 %2")
                                    .arg(month ? StatsMonthText(m_stats.period.year, month) : QStringLiteral("合计"),
                                         status != -1 ? StatsStatusText(status) : QStringLiteral("全部状态"));
        TStatsInvoicesFrm list(this, caption, std::move(rows));
        list.exec();
    });
}

// Without a history the deleted table is empty, so it is exported with the no-history note; the
// statistics tab always takes the run's notes.
QVector<QStringList> TInvoiceStatsFrm::ShownTableRows() const
{
    if (tabs->currentIndex() == 1)
        return m_history ? DeletedTableRows(m_deleted)
                         : WithNoteRows(DeletedTableRows(m_deleted), {QString::fromUtf8(NoHistoryText)});
    return WithNoteRows(StatsTableRows(m_stats), m_notes);
}

QString TInvoiceStatsFrm::ProposedExportName() const
{
    // Names the period shown once computed, else the one in the controls: year Y, months 1..3
    // gives "发票统计_Y年01月-Y年03月.xls".
    const StatsPeriod p = m_stats.period.year ? m_stats.period : Period();
    return QStringLiteral("发票统计_%1-%2.xls")
        .arg(StatsMonthText(p.year, p.fromMonth), StatsMonthText(p.year, p.toMonth));
}

QVector<int> TInvoiceStatsFrm::ShownNumberColumns() const
{
    return tabs->currentIndex() == 1 ? DeletedTableNumberColumns() : StatsTableNumberColumns();
}

void TInvoiceStatsFrm::btnExportClick()
{
    // In the folder of the last export, else the user's documents: the
    // current folder is wherever the certification program left it.
    QSettings settings = userSettings();
    // A folder that no longer exists falls back to the user's documents folder.
    QString folder = settings.value(kGroup + QStringLiteral("/exportFolder")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = DialogService::instance().getSaveFileName(
        this, QStringLiteral("导出"), QDir(folder).filePath(ProposedExportName()),
        QString::fromUtf8(ExportFileFilter) + QStringLiteral(";;CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    // The folder is remembered once a name is chosen, before the export itself runs; cancelling
    // keeps the previous folder.
    settings.setValue(kGroup + QStringLiteral("/exportFolder"), QFileInfo(path).absolutePath());
    // With nothing computed yet, runs the statistics of the current controls so the file is not
    // empty.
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
        // Takes the text of the grouping the figures were computed with, not the combo's current
        // choice, which may have changed since.
        facts.grouping = cbGrouping->itemText(cbGrouping->findData(int(m_stats.period.grouping)));
        facts.printedBy = PrintingUser();
        facts.printedAt = QDateTime::currentDateTime();
        facts.notes = m_notes;
        StatsDocument doc(m_stats, facts);
        PreviewDocument(
            this, doc,
            QStringLiteral("发票统计%1.pdf").arg(StatsMonthText(m_stats.period.year, m_stats.period.toMonth)));
    });
}
