/*
 * The restore dialog: it lists the backups found in a folder and lets the user pick one of them or
 * any other database file. The picked path goes into Chosen and the dialog is accepted; the caller
 * reads Chosen afterwards. Cancel rejects and leaves Chosen as it was. fillBackups runs once from
 * the constructor and stores each backup's path in its row, where both the restore button and a
 * double-click read it back.
 */
#include "app/RestoreFrmU.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/DatabaseBackup.h"
#include "common/Commonu.h"
#include "common/DisplayFormats.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/WaitCursor.h"
#include "platform/widgets/WindowKit.h"

TRestoreFrm::TRestoreFrm(QWidget* owner, const QString& folder) : QDialog(owner)
{
    setObjectName(QStringLiteral("RestoreFrm"));
    setWindowTitle(QStringLiteral("恢复数据库"));
    resize(560, 360);

    auto* layout = new QVBoxLayout(this);
    auto* hint =
        Named(new QLabel(QStringLiteral("备份文件夹 %1 中的备份（最新的在前）：").arg(QDir::toNativeSeparators(folder)),
                         this),
              QStringLiteral("lbBackupFolder"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    lvBackups = Named(new QTableWidget(0, 3, this), QStringLiteral("lvBackups"));
    lvBackups->setAccessibleName(QStringLiteral("备份列表"));
    lvBackups->setHorizontalHeaderLabels(
        {QStringLiteral("备份时间"), QStringLiteral("大小"), QStringLiteral("发票数")});
    lvBackups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvBackups->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvBackups->setSelectionMode(QAbstractItemView::SingleSelection);
    lvBackups->verticalHeader()->hide();
    lvBackups->horizontalHeader()->setStretchLastSection(true);
    lvBackups->setColumnWidth(0, 200);
    lvBackups->setColumnWidth(1, 140);
    layout->addWidget(lvBackups, 1);

    auto* buttons = new QHBoxLayout;
    btnRestoreSelected = Named(new QPushButton(QStringLiteral("恢复"), this), QStringLiteral("btnRestoreSelected"));
    btnOtherFile = Named(new QPushButton(QStringLiteral("其他文件…"), this), QStringLiteral("btnOtherFile"));
    btnCancel = Named(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("btnCancel"));
    buttons->addWidget(btnOtherFile);
    buttons->addStretch(1);
    buttons->addWidget(btnRestoreSelected);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnRestoreSelected, &QPushButton::clicked, this, [this] { btnRestoreSelectedClick(); });
    connect(btnOtherFile, &QPushButton::clicked, this, [this] { btnOtherFileClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click on any cell restores that row, exactly like the button.
    connect(lvBackups, &QTableWidget::cellDoubleClicked, this, [this] { btnRestoreSelectedClick(); });

    fillBackups(folder);
}

void TRestoreFrm::fillBackups(const QString& folder)
{
    // The cursor waits for the whole fill, because each backup file is opened to count its
    // invoices.
    WaitCursor wait;
    const QList<DatabaseBackup::BackupFile> backups = DatabaseBackup::ListBackups(folder);
    lvBackups->setRowCount(int(backups.size()));
    for (int row = 0; row < backups.size(); ++row) {
        const DatabaseBackup::BackupFile& b = backups[row];
        QStringList missing;
        // The count starts at -1; when Inspect cannot read the InvoiceMaster count the value stays
        // negative and the cell shows "无法读取".
        qint64 invoices = -1;
        SqliteBackup::Inspect(b.path, {}, &missing, QStringLiteral("InvoiceMaster"), &invoices);
        auto* time = new QTableWidgetItem(DisplayDateTime(b.time));
        // The file path rides on the time cell's UserRole data; btnRestoreSelectedClick reads it
        // from column 0 of the current row.
        time->setData(Qt::UserRole, b.path);
        // The tooltip gives the file name, prefixed with "手动备份：" for backups made by hand.
        time->setToolTip(b.byHand ? QStringLiteral("手动备份：") + QFileInfo(b.path).fileName()
                                  : QFileInfo(b.path).fileName());
        lvBackups->setItem(row, 0, time);
        auto* size = new QTableWidgetItem(DisplaySize(b.size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lvBackups->setItem(row, 1, size);
        auto* count = new QTableWidgetItem(invoices < 0 ? QStringLiteral("无法读取") : QString::number(invoices));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lvBackups->setItem(row, 2, count);
    }
    // The first entry is selected; the hint label presents it as the newest.
    if (!backups.isEmpty())
        lvBackups->selectRow(0);
    // With no backups only "其他文件…" and "取消" can close the window.
    btnRestoreSelected->setEnabled(!backups.isEmpty());
}

void TRestoreFrm::btnRestoreSelectedClick()
{
    const int row = lvBackups->currentRow();
    // currentRow is -1 when no row is current, and a row without a column-0 item has no path, so
    // both cases leave the window open.
    if (row < 0 || !lvBackups->item(row, 0))
        return;
    Chosen = lvBackups->item(row, 0)->data(Qt::UserRole).toString();
    accept();
}

void TRestoreFrm::btnOtherFileClick()
{
    const QString file = DialogService::instance().getOpenFileName(
        this, QStringLiteral("选择要恢复的数据库文件"), QString(),
        QStringLiteral("SQLite 数据库 (*.db *.sqlite *.sqlite3);;All files (*)"));
    // An empty name means the file dialog was cancelled, and the restore window stays open for
    // another choice.
    if (file.isEmpty())
        return;
    Chosen = file;
    accept();
}
