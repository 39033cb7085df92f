/*
 * Builds the receiving window: import buttons, the mailbox panel, and a table with one line per
 * received file. Chosen, dropped or folder paths go to ImportPaths, which expands them with
 * CollectInvoiceFiles and hands each file to a FileReceiver on the GUI thread, pumping events
 * between files so the cancel button can be read. Files stored by the mailbox panel arrive through
 * its fileReceived signal and join the same table and the running totals. m_busy and m_cancelled
 * are shared by the batch loop, the drag handlers and closeEvent, which refuses to close while a
 * batch or a mail receive runs.
 */
#include "receive/ReceiveFrmU.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "common/DisplayFormats.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/WindowKit.h"
#include "receive/MailReceivePanel.h"

const char* const TReceiveFrm::Caption = "Email发票接收";

namespace {

const char* const kFilter = "电子发票 (*.xml *.ofd *.pdf *.XML *.OFD *.PDF);;所有文件 (*)";

// Keeps only URLs naming local files; a drop of web links alone gives an empty list, which
// dragEnterEvent then does not accept.
QStringList localFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

}  // namespace

TReceiveFrm::TReceiveFrm(DbConnection& conn, const QString& receivedFolder, EInvoiceReader reader, QWidget* parent)
    : QWidget(parent, Qt::Window), m_receiver(conn, receivedFolder, std::move(reader))
{
    setWindowTitle(QString::fromUtf8(Caption));
    setObjectName(QStringLiteral("TReceiveFrm"));
    setAcceptDrops(true);
    resize(1080, 480);

    m_importFiles = Named(new QPushButton(QStringLiteral("导入文件…"), this), QStringLiteral("ImportFilesButton"));
    m_importFolder = Named(new QPushButton(QStringLiteral("导入文件夹…"), this), QStringLiteral("ImportFolderButton"));
    m_cancel = Named(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("CancelButton"));
    m_progress = Named(new QProgressBar(this), QStringLiteral("Progress"));
    m_summary = Named(new QLabel(QStringLiteral("可以把电子发票文件（XML、OFD、PDF）拖到这里。"), this),
                      QStringLiteral("Summary"));
    // colCount, the enum's last member, sizes the table, so headers, widths and cells follow the
    // Column order.
    m_list = Named(new QTableWidget(0, colCount, this), QStringLiteral("ResultList"));

    m_importFiles->setAccessibleName(QStringLiteral("导入文件"));
    m_importFolder->setAccessibleName(QStringLiteral("导入文件夹"));
    m_cancel->setAccessibleName(QStringLiteral("取消导入"));
    m_progress->setAccessibleName(QStringLiteral("导入进度"));
    m_summary->setAccessibleName(QStringLiteral("接收结果"));
    m_list->setAccessibleName(QStringLiteral("接收的文件"));

    m_list->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("来源"), QStringLiteral("文件"),
                                       QStringLiteral("发票号码"), QStringLiteral("销售方"), QStringLiteral("金额"),
                                       QStringLiteral("结果")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(colTime, 140);
    m_list->setColumnWidth(colSource, 150);
    m_list->setColumnWidth(colFile, 130);
    m_list->setColumnWidth(colNumber, 170);
    m_list->setColumnWidth(colSeller, 180);
    m_list->setColumnWidth(colAmount, 80);

    m_cancel->hide();
    m_progress->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_importFiles);
    buttons->addWidget(m_importFolder);
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_progress);
    buttons->addWidget(m_cancel);
    // The mailbox's part, its invoices listed with the files'.
    m_mail = new MailReceivePanel(conn, receivedFolder, this);
    // Mail files count in m_totals but in no ImportPaths batch's counts.
    connect(m_mail, &MailReceivePanel::fileReceived, this, [this](const ReceivedFile& r) {
        addLine(r);
        m_totals.add(r.result);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_mail);
    layout->addWidget(m_list, 1);

    connect(m_importFiles, &QPushButton::clicked, this, &TReceiveFrm::ImportFilesClick);
    connect(m_importFolder, &QPushButton::clicked, this, &TReceiveFrm::ImportFolderClick);
    // Only sets the flag; ImportPaths sees it before its next file.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
}

void TReceiveFrm::ImportFilesClick()
{
    const QStringList files = DialogService::instance().getOpenFileNames(this, QStringLiteral("导入电子发票文件"),
                                                                         m_lastFolder, QString::fromUtf8(kFilter));
    if (files.isEmpty())
        return;
    // The next dialog opens in the folder of the first chosen file.
    m_lastFolder = QFileInfo(files.first()).absolutePath();
    ImportPaths(files);
}

void TReceiveFrm::ImportFolderClick()
{
    const QString folder =
        DialogService::instance().getExistingDirectory(this, QStringLiteral("导入文件夹中的电子发票"), m_lastFolder);
    if (folder.isEmpty())
        return;
    m_lastFolder = folder;
    ImportPaths({folder});
}

ReceiveCounts TReceiveFrm::ImportPaths(const QStringList& paths)
{
    ReceiveCounts counts;
    // dropEvent does not check m_busy, and processEvents in the loop can deliver events, so this
    // guard stops a second batch from nesting; it returns empty counts.
    if (m_busy)
        return counts;
    const QStringList files = CollectInvoiceFiles(paths);
    if (files.isEmpty()) {
        DialogService::instance().standardBox(this, QStringLiteral("没有找到文件。"),
                                              DialogService::Standard::Information);
        return counts;
    }
    setBusy(true);
    // One step per file: 40 files end at 40, or lower after a cancel.
    m_progress->setRange(0, int(files.size()));
    m_progress->setValue(0);
    for (const QString& path : files) {
        // The cancel button is read between two files: a file is received whole or not at all.
        QCoreApplication::processEvents();
        if (m_cancelled)
            break;
        const ReceivedFile r = m_receiver.receive(path);
        counts.add(r.result);
        m_totals.add(r.result);
        addLine(r);
        m_progress->setValue(m_progress->value() + 1);
    }
    // Copied because setBusy clears the flag.
    const bool cancelled = m_cancelled;
    setBusy(false);
    QString summary = counts.text();
    // Files left are those collected minus those received: 40 collected and 12 received gives 28.
    if (cancelled)
        summary += QStringLiteral("（已取消，余下 %1 个文件未导入）").arg(files.size() - counts.total());
    m_summary->setText(summary);
    return counts;
}

void TReceiveFrm::addLine(const ReceivedFile& r)
{
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    QString result = ReceiveResultText(r.result);
    // Only these two results carry a reason worth showing.
    if (r.result == ReceiveResult::Unreadable || r.result == ReceiveResult::NotStored)
        result += QStringLiteral("：") + r.reason;
    // Order must match the Column enum and the header labels; a new column needs an entry in all
    // three.
    const QString cells[colCount] = {
        DisplayDateTime(r.time), r.source, r.file, r.number, r.seller, r.amount, result,
    };
    for (int c = 0; c < colCount; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        m_list->setItem(row, c, item);
    }
    // Keeps the newest line in view during a long batch.
    m_list->scrollToBottom();
}

void TReceiveFrm::setBusy(bool busy)
{
    m_busy = busy;
    // Clearing the flag both at start and end keeps a stale cancel from stopping the next batch.
    m_cancelled = false;
    m_importFiles->setEnabled(!busy);
    m_importFolder->setEnabled(!busy);
    m_cancel->setVisible(busy);
    m_progress->setVisible(busy);
}

void TReceiveFrm::dragEnterEvent(QDragEnterEvent* event)
{
    // Not accepting during a batch keeps the drop from being offered at all.
    if (!m_busy && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TReceiveFrm::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    ImportPaths(paths);
}

void TReceiveFrm::closeEvent(QCloseEvent* event)
{
    // Closing while a batch runs cancels it; the window goes once the file at hand is done.
    if (m_busy) {
        m_cancelled = true;
        // Ignoring the event keeps the window open while the loop stops at its next file.
        event->ignore();
        return;
    }
    // likewise the mailbox: the message under way is left unread
    if (m_mail->isBusy()) {
        // Asks the receiver to stop after the message under way; this close attempt leaves the
        // window open.
        m_mail->cancel();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
