/*
 * A fixed-size dialog that shows an invoice's code and number above a table of its goods items.
 * The caller sets IndexId, InvCodeText and InvNumberText, then shows it. Each show made by the
 * program runs FormShow, which copies the two texts into the labels and refills the table from
 * InvoiceDetailLogic::ReadItemList for IndexId.
 */
#include "browse/InvoiceListU.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "browse/GoodsListView.h"
#include "browse/InvoiceDetailLogic.h"
#include "common/Commonu.h"
#include "platform/widgets/WindowKit.h"

namespace {

const QList<GoodsListView::Column> kItemColumns = {
    {"序号", 45},  {"商品名称", 130}, {"规格型号", 110}, {"计量单位", 75}, {"数量", 80},
    {"单价", 100}, {"金额", 100},     {"税率", 45},      {"税额", 100},
};

QWidget* panel(QWidget* parent, const char* name)
{
    return Named(new QWidget(parent), QString::fromLatin1(name));
}

QLabel* headerLabel(QWidget* parent, const char* name, const QString& text)
{
    return Named(new QLabel(text, parent), QString::fromLatin1(name));
}

}  // namespace

TInvoiceListFrm::TInvoiceListFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("InvoiceListFrm"));
    setWindowTitle(QStringLiteral("发票清单"));
    // The size is fixed before centring, because the move below works from rect().
    SetFixedSizeWindow(this, Qt::Dialog, QSize(816, 418));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* top = panel(this, "Panel1");
    top->setFixedHeight(33);
    top->setStyleSheet(
        QStringLiteral("QLabel { color: blue; font-weight: bold; font-size: 16px; font-family: \"新宋体\"; }"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(12, 0, 12, 0);
    topLayout->addWidget(headerLabel(top, "Label1", QStringLiteral("发票代码：")));
    fapdm_lb = headerLabel(top, "fapdm_lb", QString());
    fapdm_lb->setMinimumWidth(200);
    topLayout->addWidget(fapdm_lb);
    topLayout->addSpacing(40);
    topLayout->addWidget(headerLabel(top, "Label2", QStringLiteral("发票号码:")));
    faphm_lb = headerLabel(top, "faphm_lb", QString());
    faphm_lb->setMinimumWidth(200);
    topLayout->addWidget(faphm_lb);
    topLayout->addStretch();
    layout->addWidget(top);

    QWidget* middle = panel(this, "Panel2");
    auto* middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    lvProduct = new QTableWidget(middle);
    lvProduct->setObjectName(QStringLiteral("lvProduct"));
    GoodsListView::SetUp(lvProduct, kItemColumns);
    middleLayout->addWidget(lvProduct);
    layout->addWidget(middle, 1);

    QWidget* bottom = panel(this, "Panel3");
    bottom->setFixedHeight(23);
    layout->addWidget(bottom);

    // Without a primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TInvoiceListFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example on restoring from minimised,
    // and does not reload the list.
    if (!event->spontaneous())
        FormShow();
}

void TInvoiceListFrm::FormShow()
{
    faphm_lb->setText(InvNumberText);
    fapdm_lb->setText(InvCodeText);
    LoadItemList(IndexId);
}

bool TInvoiceListFrm::LoadItemList(const QString& key)
{
    // The table is cleared first, so a failed read leaves it empty rather than showing the
    // previous invoice's items.
    GoodsListView::Clear(lvProduct);
    // A failing statement has shown its box; the list stays empty.
    RunHandler(this, [this, &key] { GoodsListView::Fill(lvProduct, InvoiceDetailLogic::ReadItemList(key)); });
    // The result is true even when the read failed and its box was shown.
    return true;
}
