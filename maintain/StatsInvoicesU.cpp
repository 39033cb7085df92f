/*
 * Shows a caller's invoice rows in a dialog that uses the invoice list's model and column widths.
 * The check boxes are hidden and the seller's name is shown near its tax id. A double-click opens
 * the invoice's detail window and writes a changed order id back into that row.
 */
#include "maintain/StatsInvoicesU.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "browse/InvoiceDetailU.h"
#include "browse/InvoiceListModel.h"
#include "common/InvoiceColumns.h"
#include "platform/widgets/WindowKit.h"

namespace {
constexpr int kSaleNameWidth = 200;
}  // namespace

TStatsInvoicesFrm::TStatsInvoicesFrm(QWidget* owner, const QString& caption, QVector<ListRow>&& rows) : QDialog(owner)
{
    setObjectName(QStringLiteral("StatsInvoicesFrm"));
    setWindowTitle(caption);
    resize(1000, 480);
    m_model = new InvoiceListModel(this);
    // The rows are moved into the model, which is a child of the dialog.
    m_model->setRows(std::move(rows));
    lvInvoices = Named(new QTableView(this), QStringLiteral("lvInvoices"));
    lvInvoices->setAccessibleName(caption);
    lvInvoices->setModel(m_model);
    lvInvoices->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInvoices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInvoices->verticalHeader()->hide();
    for (int c = 0; c < InvoiceListColumnCount; ++c) {
        const int width = InvoiceListColumnWidth(c);
        // A width above 1 is applied, exactly 1 hides the column, and 0 or less leaves the default
        // width.
        if (width > 1)
            lvInvoices->setColumnWidth(c, width);
        else if (width == 1)
            lvInvoices->hideColumn(c);
    }
    // The check boxes belong to the list windows' operations.
    lvInvoices->hideColumn(colSelect);
    // The seller by name beside its tax id: a clerk looking into a month's
    // figures knows sellers by name.
    lvInvoices->showColumn(colSaleName);
    lvInvoices->setColumnWidth(colSaleName, kSaleNameWidth);
    QHeaderView* header = lvInvoices->horizontalHeader();
    // The name column moves to the visual position one past the tax id's current one.
    header->moveSection(header->visualIndex(colSaleName), header->visualIndex(colSaleTaxId) + 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvInvoices);
    connect(lvInvoices, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenDetail(index.row()); });
}

void TStatsInvoicesFrm::OpenDetail(int row)
{
    // A row outside the model is ignored.
    if (row < 0 || row >= m_model->list().rows.size())
        return;
    const RowCells& cells = m_model->list().rows.at(row).cells;
    TInvoiceDetailfrm detail(this);
    detail.IndexId = cells.value(colIndexId);
    detail.ItemsFlag = cells.value(colItemsFlag);
    detail.exec();
    // The detail window runs modally, so the row changes only after it closes, and only if the
    // order id was changed there.
    if (detail.OrderIdChanged)
        m_model->setCell(row, colOrderId, detail.NewCustOrderId);
}
