/*
 * The certification window's code: a fixed layout handed to the browse frame, and four operation
 * buttons each wired to a handler that runs inside RunHandler. The send and the fetch both use the
 * one CertDbSession the window owns, so a connection made by one is there for the other. The match
 * toggle rewrites the status column of the list. The send walks the checked rows through
 * SendCheckedInvoices, shows a single report box, then calls BitBtn4Click and may open the log of
 * refused invoices.
 */
#include "certify/InvoiceCheckFrmU.h"

#include <QPushButton>

#include "browse/InvoiceListModel.h"
#include "browse/StatusOps.h"
#include "certify/CertDbSession.h"
#include "certify/CertFetch.h"
#include "certify/CertOpen.h"
#include "certify/CertSend.h"
#include "common/InvoiceStatus.h"
#include "platform/desktop/ShellServices.h"

namespace {

TInvoiceBrowseFrame::FrameLayout CheckLayout()
{
    TInvoiceBrowseFrame::FrameLayout l;
    l.caption = QStringLiteral("发票认证");
    l.size = QSize(1062, 589);
    l.queryButtonCaption = QStringLiteral("  发 票 查 询 ");
    l.statuses = StatusChoices(StatusChoiceSet::Certification);
    l.instructions = {
        QStringLiteral("操作方法："),
        QStringLiteral("1，设定好查询条件，点击【发票查询】按钮。"),
        QStringLiteral("2，选中所要操作的发票。"),
        QStringLiteral("3，【对/取消对票】功能用做电子发票与纸质发票的比"),
        QStringLiteral("   对，确认或者取消是否已经收到纸质发票。"),
        QStringLiteral("4，对于已经对票的电子发票，点击【发送到认证软件】"),
        QStringLiteral("   按钮，就可以把所选的电子发票发送到认证软件，以"),
        QStringLiteral("   代替纸质发票的扫描过程。"),
        QStringLiteral("5，点击【打开认证软件】按钮，可以打开设定的认证软"),
        QStringLiteral("   件，同时在认证软件里面可以看到发送过来的电子发"),
        QStringLiteral("   票，并直接做认证了。"),
        QStringLiteral("6，点击【更新认证结果】按钮，可以获取发票的认证结"),
        QStringLiteral("   果，以此来更新发票的状态。"),
    };
    return l;
}

}  // namespace

// The session is created with the window and lives exactly as long as it, so its connection is not
// remade for each send or fetch.
TInvoiceCheckfrm::TInvoiceCheckfrm(QWidget* owner)
    : TInvoiceBrowseFrame(owner, CheckLayout()), m_certDb(std::make_unique<CertDbSession>())
{
    setObjectName(QStringLiteral("InvoiceCheckfrm"));
    BitBtn1 = addOperationButton(QStringLiteral("BitBtn1"), QStringLiteral("对/取消对票"));
    BitBtn2 = addOperationButton(QStringLiteral("BitBtn2"), QStringLiteral("发送到认证软件 "));
    BitBtn5 = addOperationButton(QStringLiteral("BitBtn5"), QStringLiteral("打开认证软件"));
    BitBtn3 = addOperationButton(QStringLiteral("BitBtn3"), QStringLiteral("更新认证结果"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void TInvoiceCheckfrm::BitBtn1Click()
{
    RunHandler(this, [this] {
        // When RowsGuard refuses, nothing runs: no status is toggled and no query follows.
        if (!RowsGuard())
            return;
        WalkThenQuery([this] {
            // The whole list is handed to ApplyStatusOperation as one MatchToggle on the status
            // column, recorded under the current user's id.
            listModel()->changeColumn(colStatus, [](ListViewData& list) {
                ApplyStatusOperation(StatusOperation::MatchToggle, list, CurUserId);
            });
        });
    });
}

TInvoiceCheckfrm::~TInvoiceCheckfrm() = default;

void TInvoiceCheckfrm::BitBtn2Click()
{
    RunHandler(this, [this] {
        // Each invoice is marked right after its insert: the report then
        // tells what really happened, and a stopped send leaves no sent
        // invoice unmarked.
        const SendOutcome sent =
            SendCheckedInvoices(this, *m_certDb, listModel()->list(), BuyerInfo.RenZhenDb, BuyerInfo.GouFsh);
        // A send whose guards stopped it has nothing to report, so no box appears and BitBtn4Click
        // is not called.
        if (!sent.started)
            return;
        const SendReport report = SendReportFor(sent);
        MsgBox(this, report.text, report.kind);
        BitBtn4Click();
        // The log is opened only when at least one row was refused and writing the log succeeded;
        // after a write failure the file is left as it was.
        if (sent.refused() && sent.logError.isEmpty())
            ShellServices::instance().openDocument(SendErrorLogPath(), this);
    });
}

void TInvoiceCheckfrm::BitBtn5Click()
{
    RunHandler(this, [this] { OpenCertificationProgram(this); });
}

void TInvoiceCheckfrm::BitBtn3Click()
{
    RunHandler(this, [this] {
        const FetchOutcome outcome = FetchCertificationResults(this, *m_certDb, BuyerInfo.RenZhenDb);
        // Silent when every decided invoice simply moved: the next query
        // shows it.
        const QString report = FetchReportText(outcome);
        // An unconnected fetch, or one whose report text is empty, shows no box.
        if (outcome.connected && !report.isEmpty())
            MsgBox(this, report, mbInformation);
    });
}
