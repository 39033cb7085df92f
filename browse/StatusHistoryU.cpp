/*
 * A dialog that lists one invoice's status changes in four columns: time, user, action and change.
 * The list is reloaded from IndexId, which the opener sets, each time the program shows the
 * dialog. The note line above the list either says the database keeps no history or shows
 * OtherProgramsNoteText. A failed read leaves the list empty and is reported by RunHandler.
 */
#include "browse/StatusHistoryU.h"

#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WindowKit.h"

TStatusHistoryFrm::TStatusHistoryFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("StatusHistoryFrm"));
    setWindowTitle(QStringLiteral("状态记录"));
    resize(640, 360);
    auto* layout = new QVBoxLayout(this);
    lbNote = Named(new QLabel(this), QStringLiteral("lbNote"));
    lbNote->setWordWrap(true);
    layout->addWidget(lbNote);
    lvHistory = Named(new QTableWidget(0, 4, this), QStringLiteral("lvHistory"));
    lvHistory->setHorizontalHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("操作"), QStringLiteral("状态")});
    lvHistory->setAccessibleName(QStringLiteral("状态记录"));
    lvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHistory->verticalHeader()->hide();
    lvHistory->horizontalHeader()->setStretchLastSection(true);
    lvHistory->setColumnWidth(0, 150);
    lvHistory->setColumnWidth(1, 80);
    lvHistory->setColumnWidth(2, 120);
    layout->addWidget(lvHistory);
}

void TStatusHistoryFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window, and
    // keep the rows already loaded; only a show the program asks for reloads them.
    if (!event->spontaneous())
        LoadHistory();
}

bool TStatusHistoryFrm::LoadHistory()
{
    // Emptied first, so that a failed read or a database without history never leaves rows from an
    // earlier load.
    lvHistory->setRowCount(0);
    // A failure to find out (a lock held elsewhere) is shown as such, not
    // taken for a database without history.
    bool ok = RunHandler(this, [this] {
        // Reading needs the right to read only.
        if (!CurrentDatabase() || !CurrentDatabase()->readsHistory()) {
            lbNote->setText(QString::fromUtf8(NoHistoryText));
            return;
        }
        lbNote->setText(QString::fromUtf8(OtherProgramsNoteText));
        const QVector<HistoryEntry> entries = ReadStatusHistory(*CommDBConn, IndexId);
        lvHistory->setRowCount(int(entries.size()));
        for (int r = 0; r < entries.size(); ++r) {
            const HistoryEntry& e = entries.at(r);
            // A deletion row has no new status, so its change shows the old status alone; every
            // other row shows "old → new".
            const QString change = e.newStatus.isEmpty() && e.action == HistoryActionText(QStringLiteral("delete"))
                                       ? e.oldStatus
                                       : e.oldStatus + QStringLiteral(" → ") + e.newStatus;
            const QStringList cells = {e.time, e.userId, e.action, change};
            for (int c = 0; c < cells.size(); ++c)
                lvHistory->setItem(r, c, new QTableWidgetItem(cells.at(c)));
        }
    });
    return ok;
}
