/*
 * Implements the invoice detail dialog. The constructor fixes the window's size, adds the history,
 * print and original-file buttons in code, and centres the window. Each show the program starts
 * runs FormShow, which resets OrderIdChanged and loads the invoice named by IndexId. LoadInvoice
 * empties every field, fills them from ReadInvoice, fills the goods list from ReadGoodsLines, and
 * enables the original-file button only when a received file is found. A successful save sets
 * NewCustOrderId and OrderIdChanged, which the opener installed by RegisterWithInvoiceLists reads
 * after exec returns.
 */
#include "browse/InvoiceDetailU.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <utility>

#include "browse/GoodsListView.h"
#include "browse/InvoiceBrowseFrame.h"
#include "browse/InvoiceDetailLogic.h"
#include "browse/InvoiceFormDocument.h"
#include "browse/InvoiceListLogic.h"
#include "browse/InvoiceListU.h"
#include "browse/StatusHistoryU.h"
#include "common/Commonu.h"
#include "common/ReceivedFiles.h"
#include "platform/AppError.h"
#include "platform/desktop/ShellServices.h"
#include "platform/widgets/PrintPreview.h"
#include "platform/widgets/WindowKit.h"
#include "ui_InvoiceDetailU.h"

using namespace InvoiceDetailLogic;

namespace {

// Captions and pixel widths, in the same order as the eight cells ReadGoodsLines gives each line.
const QList<GoodsListView::Column> kGoodsColumns = {
    {"商品名称", 120}, {"规格型号", 100}, {"计量单位", 70}, {"数量", 80},
    {"单价", 100},     {"金额", 100},     {"税率", 65},     {"税额", 100},
};

}  // namespace

TInvoiceDetailfrm::TInvoiceDetailfrm(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TInvoiceDetailfrm>())
{
    ui->setupUi(this);
    SetFixedSizeWindow(this, Qt::Dialog, QSize(774, 501));
    GoodsListView::SetUp(ui->lvProduct, kGoodsColumns);
    // Stays hidden until LoadInvoice finds ItemsFlag equal to "是".
    ui->btnInvList->hide();
    NameFieldsForScreenReaders();

    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->btnInvList, &QPushButton::clicked, this, [this] { btnInvListClick(); });
    // The invoice's status history, beside the order number's button.
    btnHistory =
        PlacedButton(ui->Panel1, QStringLiteral("btnHistory"), QStringLiteral("状态记录"), QRect(436, 37, 80, 26));
    // With auto-default off, giving this button focus does not make it the dialog's default button
    // for the Enter key; the other two added buttons are set the same way.
    btnHistory->setAutoDefault(false);
    connect(btnHistory, &QPushButton::clicked, this, [this] { btnHistoryClick(); });
    // In the title row, between the title and the number.
    btnPrint = PlacedButton(ui->Panel1, QStringLiteral("btnPrint"), QStringLiteral("打印…"), QRect(492, 6, 64, 26));
    btnPrint->setAutoDefault(false);
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    // The received file the invoice was read from, when the receiving program kept it.
    btnOriginal =
        PlacedButton(ui->Panel1, QStringLiteral("btnOriginal"), QStringLiteral("原件"), QRect(518, 37, 40, 26));
    btnOriginal->setAutoDefault(false);
    btnOriginal->setAccessibleName(QStringLiteral("打开收到的原始文件"));
    connect(btnOriginal, &QPushButton::clicked, this, [this] { btnOriginalClick(); });

    // Centred on the primary screen's available area; without a primary screen the window keeps
    // its position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TInvoiceDetailfrm::~TInvoiceDetailfrm() = default;

void TInvoiceDetailfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; skipping them keeps an order number being typed from being overwritten by a reload.
    if (!event->spontaneous())
        FormShow();
}

void TInvoiceDetailfrm::FormShow()
{
    OrderIdChanged = false;
    LoadInvoice(IndexId);
}

bool TInvoiceDetailfrm::LoadInvoice(const QString& key)
{
    // Everything is cleared first, so a blank key, a missing row or a failed read never leaves
    // values from an earlier invoice on screen.
    for (QLineEdit* e : {ui->edtCustOrderId, ui->gfmc_edt, ui->GFsbh_edt, ui->gfdz_edt, ui->gfyh_edt, ui->xfmc_edt,
                         ui->xfsbh_edt, ui->xfdz_edt, ui->xfyh_edt, ui->miw1_edt, ui->miw2_edt, ui->miw3_edt,
                         ui->miw4_edt, ui->shoukr_edt, ui->fuhr_edt, ui->kaipr_edt})
        e->clear();
    for (QLabel* l : {ui->fapdm_lb, ui->faphm_lb, ui->nianyr_edt, ui->lbSum, ui->lbTax, ui->lbtotalsum})
        l->clear();
    ui->mmRemark->clear();
    btnOriginal->setEnabled(false);

    // A blank key runs no query and leaves the form empty.
    if (key.trimmed().isEmpty())
        return false;

    try {
        QHash<QString, QString> row;
        // When no row matches, the fields stay empty, but the goods lines are still loaded and the
        // call still returns true.
        if (ReadInvoice(key, &row)) {
            // Looked up in lower case to match the keys ReadInvoice stores; a missing column gives
            // an empty text.
            auto value = [&row](const char* column) { return row.value(QString::fromLatin1(column).toLower()); };
            ui->fapdm_lb->setText(value("FInvCode"));
            ui->faphm_lb->setText(value("FInvNumber"));
            ui->nianyr_edt->setText(IssueDateText(value("FDate")));
            ui->gfmc_edt->setText(value("FCustName"));
            ui->GFsbh_edt->setText(value("FCustTaxID"));
            ui->edtCustOrderId->setText(value("FCustOrderId"));
            ui->gfdz_edt->setText(value("FAddressTel"));
            ui->gfyh_edt->setText(value("FBankAccount"));
            ui->xfmc_edt->setText(value("FSaleName"));
            ui->xfsbh_edt->setText(value("FSaleTaxID"));
            ui->xfdz_edt->setText(value("FSaleAddr"));
            ui->xfyh_edt->setText(value("FSaleBank"));
            ui->miw1_edt->setText(value("FMM1"));
            ui->miw2_edt->setText(value("FMM2"));
            ui->miw3_edt->setText(value("FMM3"));
            ui->miw4_edt->setText(value("FMM4"));
            ui->shoukr_edt->setText(value("FGather"));
            ui->fuhr_edt->setText(value("FChecker"));
            ui->kaipr_edt->setText(value("FMaker"));
            const double sum = NumberFromText(value("FNoTaxSum"));
            ui->lbSum->setText(FormatTotal(sum));
            const double tax = NumberFromText(value("FTax"));
            ui->lbTax->setText(FormatTotal(tax));
            // The grand total is computed here from the two parsed numbers rather than read from a
            // column.
            ui->lbtotalsum->setText(FormatTotal(sum + tax));
            // Each stored \r\n marker becomes a real line break, so "a\r\nb" shows as two memo
            // lines.
            ui->mmRemark->setPlainText(RemarkLines(value("FRemark")).join(QLatin1Char('\n')));
        }
        LoadGoodsLines(key);
        ui->btnInvList->setVisible(ItemsFlag == QStringLiteral("是"));
        // With no CommDBConn, or no file found for the key, the button stays disabled.
        btnOriginal->setEnabled(CommDBConn && !FindReceivedFile(ReceivedFolder(*CommDBConn), key).isEmpty());
        return true;
    } catch (const AppError& e) {
        MsgBox(this, QStringLiteral("发生错误：") + e.message(), mbInformation);
    } catch (const std::exception& e) {
        MsgBox(this, QStringLiteral("发生错误：") + QString::fromLocal8Bit(e.what()), mbInformation);
    }
    return false;
}

bool TInvoiceDetailfrm::LoadGoodsLines(const QString& key)
{
    GoodsListView::Clear(ui->lvProduct);
    // The list is cleared first, so Fill never adds to the lines of an earlier load.
    GoodsListView::Fill(ui->lvProduct, ReadGoodsLines(key));
    return true;
}

void TInvoiceDetailfrm::btnOriginalClick()
{
    // The file is looked up again at click time, and the same message covers both a missing file
    // and one the shell fails to open.
    const QString path = CommDBConn ? FindReceivedFile(ReceivedFolder(*CommDBConn), IndexId) : QString();
    if (path.isEmpty() || !ShellServices::instance().openDocument(path, this))
        MsgBox(this, QStringLiteral("找不到这张发票收到的原始文件。"), mbInformation);
}

void TInvoiceDetailfrm::BitBtn1Click()
{
    RunHandler(this, [this] {
        const QString orderId = ui->edtCustOrderId->text();
        // On false, either RunSQL has already shown its box or no row matched; the change flags
        // stay untouched.
        if (!SaveOrderId(IndexId, orderId))
            return;
        MsgBox(this, QStringLiteral("客户订单号修改成功!"), mbInformation);
        NewCustOrderId = orderId;
        OrderIdChanged = true;
    });
}

void TInvoiceDetailfrm::btnInvListClick()
{
    // A modal child on the stack: exec blocks until it closes, and the dialog is destroyed on
    // return.
    TInvoiceListFrm list(this);
    list.IndexId = IndexId;
    list.InvNumberText = ui->faphm_lb->text();
    list.InvCodeText = ui->fapdm_lb->text();
    list.exec();
}

void TInvoiceDetailfrm::btnHistoryClick()
{
    TStatusHistoryFrm history(this);
    history.IndexId = IndexId;
    history.exec();
}

void TInvoiceDetailfrm::btnPrintClick()
{
    RunHandler(this, [this] {
        const QString code = ui->fapdm_lb->text();
        const QString number = ui->faphm_lb->text();
        // The print copies the panel and goods list as they are at the moment of the click.
        InvoiceFormDocument doc(CopyInvoiceForm(ui->Panel1, ui->lvProduct),
                                QStringLiteral("发票 %1 %2").arg(code, number));
        PreviewDocument(this, doc, QStringLiteral("发票%1_%2.pdf").arg(code, number));
    });
}

void TInvoiceDetailfrm::RegisterWithInvoiceLists()
{
    // The opener receives newOrderId only when a save succeeded; its return value tells the caller
    // whether that out-parameter was set.
    TInvoiceBrowseFrame::SetDetailOpener(
        [](QWidget* owner, const QString& indexId, const QString& itemsFlag, QString* newOrderId) {
            TInvoiceDetailfrm detail(owner);
            detail.IndexId = indexId;
            detail.ItemsFlag = itemsFlag;
            detail.exec();
            if (detail.OrderIdChanged)
                *newOrderId = detail.NewCustOrderId;
            return detail.OrderIdChanged;
        });
}

void TInvoiceDetailfrm::NameFieldsForScreenReaders()
{
    // clang-format off
    const std::pair<QWidget*, const char*> names[] = {
        {ui->edtCustOrderId, "订单号"},
        {ui->gfmc_edt, "购货单位名称"},        {ui->GFsbh_edt, "购货单位纳税人识别号"},
        {ui->gfdz_edt, "购货单位地址、电话"},  {ui->gfyh_edt, "购货单位开户行及帐号"},
        {ui->miw1_edt, "密码区第1行"},         {ui->miw2_edt, "密码区第2行"},
        {ui->miw3_edt, "密码区第3行"},         {ui->miw4_edt, "密码区第4行"},
        {ui->xfmc_edt, "销货单位名称"},        {ui->xfsbh_edt, "销货单位纳税人识别号"},
        {ui->xfdz_edt, "销货单位地址、电话"},  {ui->xfyh_edt, "销货单位开户行及帐号"},
        {ui->mmRemark, "备注"},
        {ui->shoukr_edt, "收款人"},            {ui->fuhr_edt, "复核"},
        {ui->kaipr_edt, "开票人"},
    };
    // clang-format on
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromUtf8(name));
}
