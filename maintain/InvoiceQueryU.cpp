/*
 * Builds the maintenance window on the shared browse frame from a fixed layout, adds seven
 * operation buttons to the frame's button column and puts a hidden progress panel below the top
 * panel. Each time the frame reports a new chosen status, the three status buttons are enabled
 * from the kEnabling table. The status changes and the deletion run inside RunHandler: they check
 * the rows, walk the checked ones and then query again through WalkThenQuery. The export hands the
 * current list and a PanelGauge to the free ExportCheckedToExcel, which drives the gauge and lets
 * the window handle events between invoices.
 */
#include "maintain/InvoiceQueryU.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchU.h"
#include "browse/StatusOps.h"
#include "common/InvoiceStatus.h"
#include "maintain/ExcelExport.h"
#include "maintain/InvoiceStatsU.h"
#include "platform/desktop/DialogService.h"

namespace {

// Built as a value so the constructor can hand it to TInvoiceBrowseFrame in its initializer list,
// before any widget of this class exists.
TInvoiceBrowseFrame::FrameLayout QueryLayout()
{
    TInvoiceBrowseFrame::FrameLayout l;
    l.caption = QStringLiteral("发票维护");
    l.size = QSize(1068, 562);
    l.queryButtonCaption = QStringLiteral("发 票 查 询");
    l.statuses = StatusChoices(StatusChoiceSet::Maintenance);
    l.instructions = {
        QStringLiteral("操作方法："),
        QStringLiteral("1，设定好查询条件，点击【发票查询】按钮。"),
        QStringLiteral("2，选中所要操作的发票。"),
        QStringLiteral("3，【调/取消调控】调控或者取消调控已经对票但不希望"),
        QStringLiteral("立即做远程认证的发票。"),
        QStringLiteral("4，【修改为认证成功】对于无法更新认证结果或者手工认"),
        QStringLiteral("证成功的发票，可以修改成认证成功状态。"),
        QStringLiteral("5，【修改为认证失败】对于无法更新认证结果或者手工认"),
        QStringLiteral("证失败的发票，可以修改成认证失败状态。"),
        QStringLiteral("6，【删除发票按钮】删除所选择的发票。"),
        QStringLiteral("7，【发票转EXCEL】将选中的发票及发票明细资料一同转"),
        QStringLiteral("出至EXCEL。"),
        QStringLiteral("8，【统计报表】按月统计发票张数、金额和税额。"),
        QStringLiteral("9，【发票查询】按号码、税号、名称或金额查找任何发票。"),
    };
    return l;
}

// Which status buttons a chosen status enables: hold toggle, mark
// certified, mark failed.
struct Enabling {
    int status;
    bool hold, certified, failed;
};
// Each of the six statuses appears once; a chosen status that is not in the table leaves the three
// buttons as they were. For example isCertifying enables mark certified and mark failed but not
// the hold toggle.
constexpr Enabling kEnabling[] = {
    {isNew, false, false, false},      {isMatched, true, false, false},   {isHeld, true, false, false},
    {isCertifying, false, true, true}, {isCertified, false, false, true}, {isFailed, false, true, false},
};

}  // namespace

TInvoiceQueryfrm::TInvoiceQueryfrm(QWidget* owner) : TInvoiceBrowseFrame(owner, QueryLayout())
{
    setObjectName(QStringLiteral("InvoiceQueryfrm"));
    BitBtn1 = addOperationButton(QStringLiteral("BitBtn1"), QStringLiteral("调/取消调控"));
    BitBtn2 = addOperationButton(QStringLiteral("BitBtn2"), QStringLiteral("修改为认证成功"));
    BitBtn3 = addOperationButton(QStringLiteral("BitBtn3"), QStringLiteral("修改为认证失败"));
    DataDel_btn = addOperationButton(QStringLiteral("DataDel_btn"), QStringLiteral(" 删 除 发 票"));
    btndataOut = addOperationButton(QStringLiteral("btndataOut"), QStringLiteral("发票转EXCEL"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(DataDel_btn, &QPushButton::clicked, this, [this] { DataDel_btnClick(); });
    connect(btndataOut, &QPushButton::clicked, this, [this] { btndataOutClick(); });
    btnStats = addOperationButton(QStringLiteral("btnStats"), QStringLiteral("统计报表"));
    connect(btnStats, &QPushButton::clicked, this, [this] { btnStatsClick(); });
    btnSearch = addOperationButton(QStringLiteral("btnSearch"), QStringLiteral("发票查询"));
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    // Eight buttons in the column must still end above the totals line at
    // y 205: closer together and lower.
    int y = 8;
    // Only buttons at BitBtn1's x with the same parent are restacked: 22 high at a 24 pixel pitch
    // from y 8, so the eighth starts at 8 + 7*24 = 176 and ends at 198, above 205.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->x() != BitBtn1->x() || b->parentWidget() != BitBtn1->parentWidget())
            continue;
        b->setGeometry(b->x(), y, b->width(), 22);
        y += 24;
    }

    // Stays hidden until PanelGauge::started shows it, and PanelGauge::finished hides it again.
    jind_pnl = new QWidget(this);
    jind_pnl->setObjectName(QStringLiteral("jind_pnl"));
    jind_pnl->setFixedHeight(32);
    jind_pnl->hide();
    Gauge1 = new QProgressBar(jind_pnl);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setFixedSize(329, 25);
    Gauge1->setTextVisible(true);
    Gauge1->setAlignment(Qt::AlignCenter);
    Gauge1->setAccessibleName(QStringLiteral("导出进度"));
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: blue; }"));
    auto* gaugeLayout = new QHBoxLayout(jind_pnl);
    gaugeLayout->setContentsMargins(8, 3, 8, 4);
    gaugeLayout->addWidget(Gauge1);
    gaugeLayout->addStretch();
    addBelowTopPanel(jind_pnl);

    // Called once right after connecting, so the buttons match the status chosen when the window
    // opens, not only after the first change.
    connect(this, &TInvoiceBrowseFrame::SelectedStatusChanged, this, [this] { RadioButton1Click(); });
    RadioButton1Click();
}

// Sets the buttons from the one table entry whose status matches SelectedStatus; with no match
// nothing is touched.
void TInvoiceQueryfrm::RadioButton1Click()
{
    const int status = SelectedStatus();
    for (const Enabling& e : kEnabling) {
        if (e.status != status)
            continue;
        BitBtn1->setEnabled(e.hold);
        BitBtn2->setEnabled(e.certified);
        BitBtn3->setEnabled(e.failed);
    }
}

// The three status buttons share this path. RowsGuard is called with no texts, unlike the
// deletion, and the operation gets CurUserId and the model's list through changeColumn on
// colStatus.
void TInvoiceQueryfrm::RunStatusOperation(StatusOperation op)
{
    RunHandler(this, [this, op] {
        if (!RowsGuard())
            return;
        WalkThenQuery([this, op] {
            listModel()->changeColumn(colStatus,
                                      [op](ListViewData& list) { ApplyStatusOperation(op, list, CurUserId); });
        });
    });
}

void TInvoiceQueryfrm::BitBtn1Click()
{
    RunStatusOperation(StatusOperation::HoldToggle);
}

void TInvoiceQueryfrm::BitBtn2Click()
{
    RunStatusOperation(StatusOperation::MarkCertified);
}

void TInvoiceQueryfrm::BitBtn3Click()
{
    RunStatusOperation(StatusOperation::MarkFailed);
}

void TInvoiceQueryfrm::DataDel_btnClick()
{
    RunHandler(this, [this] {
        // The guard uses the deletion's own texts for an empty list and for a list with nothing
        // checked.
        if (!RowsGuard(QString::fromUtf8(DeleteNoRowsText), QString::fromUtf8(DeleteNoCheckedText)))
            return;
        // Only an explicit Yes goes on; any other answer leaves the invoices untouched.
        if (MsgBox(this, QString::fromUtf8(DeleteQuestionText), mbYesNo) != DialogService::Yes)
            return;
        WalkThenQuery([this] { DeleteCheckedInvoices(listModel()->list(), CurUserId); });
    });
}

namespace {

// jind_pnl and its gauge follow the export; the window handles its events
// between invoices.
class PanelGauge : public ExportProgress {
public:
    // Holds pointers it does not own; it lives on the stack of ExportCheckedToExcel, so it is used
    // only during that one call.
    PanelGauge(QWidget* panel, QProgressBar* gauge) : m_panel(panel), m_gauge(gauge) {}
    void started(int maximum) override
    {
        m_panel->show();
        m_gauge->setRange(0, maximum);
        m_gauge->setValue(0);
    }
    void advanced(int position) override { m_gauge->setValue(position); }
    // Lets the window repaint and take input between invoices while the export runs on its own
    // copy of the rows.
    void idle() override { QCoreApplication::processEvents(); }
    void finished() override { m_panel->hide(); }

private:
    QWidget* m_panel;
    QProgressBar* m_gauge;
};

}  // namespace

void TInvoiceQueryfrm::btnStatsClick()
{
    // Modal: the dialog lives on this stack frame and is gone once exec returns.
    TInvoiceStatsFrm stats(this);
    stats.exec();
}

void TInvoiceQueryfrm::btnSearchClick()
{
    TInvoiceSearchFrm::Open(this);
}

void TInvoiceQueryfrm::btndataOutClick()
{
    RunHandler(this, [this] { ExportCheckedToExcel(); });
}

void TInvoiceQueryfrm::ExportCheckedToExcel()
{
    // The global qualifier on the next line is needed because this member function's name hides
    // the free export function of the same name.
    PanelGauge gauge(jind_pnl, Gauge1);
    ::ExportCheckedToExcel(this, listModel()->list(), gauge);
}
