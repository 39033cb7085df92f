#include "tools/certstandin/CertStandIn.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/firebird/FbClient.h"
#include "tools/certdb/CertDemoDb.h"

namespace {
// Parallel arrays: the column names read from each record and the header captions shown for them,
// in the same order and both eight long; the first two must stay FPLB and FPHM for SetSelected and
// SelectInvoice.
const char* const kColumns[] = {"FPLB", "FPHM", "XHFNSRDJH", "NSRDJH", "KPRQ", "JE", "SE", "RZJG"};
const char* const kCaptions[] = {"发票代码", "发票号码", "销方税号", "购方税号",
                                 "开票日期", "金额",     "税额",     "认证结果"};
}  // namespace

TCertStandIn::TCertStandIn(const QString& databasePath, QWidget* parent)
    : QWidget(parent), m_path(databasePath), m_db(std::make_unique<FbDatabase>())
{
    setObjectName(QStringLiteral("CertStandIn"));
    setWindowTitle(QStringLiteral("认证软件（演示）- ") + databasePath);
    resize(900, 420);
    auto* layout = new QVBoxLayout(this);
    lvRecords = new QTableWidget(0, int(std::size(kColumns)), this);
    lvRecords->setObjectName(QStringLiteral("lvRecords"));
    QStringList captions;
    for (const char* c : kCaptions)
        captions << QString::fromUtf8(c);
    lvRecords->setHorizontalHeaderLabels(captions);
    lvRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows can only be selected, not edited, so the code and number a verdict uses are those the
    // database returned.
    lvRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvRecords->verticalHeader()->setVisible(false);
    layout->addWidget(lvRecords, 1);

    auto* buttons = new QHBoxLayout;
    btnRefresh = new QPushButton(QStringLiteral("刷新"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnPass = new QPushButton(QStringLiteral("认证通过"), this);
    btnPass->setObjectName(QStringLiteral("btnPass"));
    btnFail = new QPushButton(QStringLiteral("认证不通过"), this);
    btnFail->setObjectName(QStringLiteral("btnFail"));
    cbFailCode = new QComboBox(this);
    cbFailCode->setObjectName(QStringLiteral("cbFailCode"));
    // The fail codes offered; the first stays current until the user picks another.
    cbFailCode->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("9"), QStringLiteral("89")});
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnPass);
    buttons->addWidget(btnFail);
    buttons->addWidget(new QLabel(QStringLiteral("失败代码："), this));
    buttons->addWidget(cbFailCode);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(lbStatus);

    // Each verdict button writes first and then refreshes, so rows that left the waiting state
    // drop out of the list.
    connect(btnRefresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(btnPass, &QPushButton::clicked, this, [this] {
        SetSelected(QStringLiteral("0"));
        Refresh();
    });
    connect(btnFail, &QPushButton::clicked, this, [this] {
        SetSelected(cbFailCode->currentText());
        Refresh();
    });
    Refresh();
}

TCertStandIn::~TCertStandIn() = default;

bool TCertStandIn::Refresh()
{
    // The table is cleared before anything else, so a failed read leaves it empty rather than
    // showing stale rows.
    lvRecords->setRowCount(0);
    FbConnectParams params;
    params.database = m_path;
    // The connection is opened once and kept for later calls; a failure leaves it closed, so the
    // next Refresh tries again. SetSelected relies on this connection.
    if (!m_db->isOpen() && !m_db->open(params)) {
        lbStatus->setText(QStringLiteral("无法打开数据库：") + m_db->lastError());
        return false;
    }
    try {
        FbTransaction tr(*m_db);
        FbQuery q(*m_db, tr);
        // Only records with RZJG '99' are listed, oldest entry time first, then by code and
        // number.
        q.setSql(QStringLiteral("select FPLB,FPHM,XHFNSRDJH,NSRDJH,KPRQ,JE,SE,RZJG from TAB_FWSK_RZ "
                                "where RZJG = '99' order by LRSJ, FPLB, FPHM"));
        q.open();
        while (!q.eof()) {
            const int row = lvRecords->rowCount();
            lvRecords->insertRow(row);
            for (int c = 0; c < int(std::size(kColumns)); ++c)
                lvRecords->setItem(row, c, new QTableWidgetItem(q.fieldAsString(QLatin1String(kColumns[c]))));
            q.next();
        }
        q.close();
        tr.commit();
    } catch (const FbError& e) {
        lbStatus->setText(QStringLiteral("读取失败：") + e.message());
        return false;
    }
    lvRecords->resizeColumnsToContents();
    lbStatus->setText(QStringLiteral("待认证发票 %1 张").arg(lvRecords->rowCount()));
    return true;
}

int TCertStandIn::SetSelected(const QString& code)
{
    int changed = 0;
    QList<int> rows;
    // The selected row numbers are gathered before writing; the table is not refreshed here, so
    // the rows still hold their texts during the loop.
    for (const QModelIndex& i : lvRecords->selectionModel()->selectedRows())
        rows << i.row();
    try {
        // Each setResult commits on its own; on an error the records written before it stay
        // changed and are counted, and the rest of the selection is skipped.
        for (int row : rows)
            changed +=
                CertDemoDb::setResult(*m_db, lvRecords->item(row, 0)->text(), lvRecords->item(row, 1)->text(), code);
    } catch (const FbError& e) {
        lbStatus->setText(QStringLiteral("写入失败：") + e.message());
    }
    return changed;
}

bool TCertStandIn::SelectInvoice(const QString& invCode, const QString& invNumber)
{
    // Scans in table order and selects only the first row whose code and number both match
    // exactly.
    for (int row = 0; row < lvRecords->rowCount(); ++row) {
        if (lvRecords->item(row, 0)->text() == invCode && lvRecords->item(row, 1)->text() == invNumber) {
            lvRecords->selectRow(row);
            return true;
        }
    }
    return false;
}
