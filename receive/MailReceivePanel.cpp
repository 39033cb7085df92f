/*
 * Builds the mailbox row of the receiving window and runs one MailReceiver on the GUI thread. A
 * click or a timer tick calls receiveMail, which reads the account from the settings file, sets
 * m_busy, runs the receiver to its end and then emits fileReceived for each stored file and lists
 * each link of the link-only messages. The receiver's progress callback updates the bar and status
 * and pumps events; only then can a click on the cancel button get through while a receive runs.
 * The check interval is kept under [Receive] in the settings file, where 0 means the timer is off.
 */
#include "receive/MailReceivePanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Commonu.h"
#include "common/DisplayFormats.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "platform/widgets/WindowKit.h"

const char* const MailReceivePanel::IntervalKey = "MailCheckMinutes";

MailReceivePanel::MailReceivePanel(DbConnection& conn, const QString& receivedFolder, QWidget* parent)
    : QWidget(parent), m_receiver(conn, receivedFolder)
{
    setObjectName(QStringLiteral("MailReceivePanel"));
    m_receive = Named(new QPushButton(QStringLiteral("收取邮件"), this), QStringLiteral("ReceiveMailButton"));
    m_cancel = Named(new QPushButton(QStringLiteral("取消收取"), this), QStringLiteral("CancelMailButton"));
    m_auto = Named(new QCheckBox(QStringLiteral("窗口打开时每"), this), QStringLiteral("AutoMailCheck"));
    m_minutes = Named(new QSpinBox(this), QStringLiteral("MailMinutes"));
    auto* minutesLabel = new QLabel(QStringLiteral("分钟收取一次"), this);
    m_progress = Named(new QProgressBar(this), QStringLiteral("MailProgress"));
    m_status = Named(new QLabel(this), QStringLiteral("MailStatus"));
    m_links = Named(new QListWidget(this), QStringLiteral("LinkMessages"));
    m_timer = new QTimer(this);

    setAccessibleName(QStringLiteral("邮箱"));
    minutesLabel->setAccessibleName(QStringLiteral("分钟收取一次"));
    m_receive->setAccessibleName(QStringLiteral("收取邮件"));
    m_cancel->setAccessibleName(QStringLiteral("取消收取邮件"));
    m_auto->setAccessibleName(QStringLiteral("定时收取邮件"));
    m_minutes->setAccessibleName(QStringLiteral("收取间隔（分钟）"));
    m_progress->setAccessibleName(QStringLiteral("收取进度"));
    m_status->setAccessibleName(QStringLiteral("收取结果"));
    m_links->setAccessibleName(QStringLiteral("只有下载链接的邮件"));
    minutesLabel->setBuddy(m_minutes);

    // The range keeps the timer period positive and at most a day: 1440 minutes times 60000 ms is
    // 86,400,000, well inside an int.
    m_minutes->setRange(1, 1440);
    m_minutes->setValue(30);
    m_cancel->hide();
    m_progress->hide();
    m_links->hide();
    m_links->setMaximumHeight(90);
    m_links->setToolTip(QStringLiteral("这些邮件没有发票附件，只有下载链接；程序不下载链接，请自行下载后导入。"));

    auto* row = new QHBoxLayout;
    row->addWidget(m_receive);
    row->addWidget(m_auto);
    row->addWidget(m_minutes);
    row->addWidget(minutesLabel);
    row->addWidget(m_status, 1);
    row->addWidget(m_progress);
    row->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_links);

    // A missing or non-numeric key reads as 0, which leaves the check off and the spin box at 30;
    // a stored 15 sets both, and a value above 1440 is clamped by the spin box. The signals are
    // connected only below, so restoring these values does not save them again.
    const int minutes =
        ReadIniValue(settingsFile(), QStringLiteral("Receive"), QString::fromLatin1(IntervalKey), QStringLiteral("0"))
            .toInt();
    if (minutes > 0)
        m_minutes->setValue(minutes);
    m_auto->setChecked(minutes > 0);
    applyInterval();

    connect(m_receive, &QPushButton::clicked, this, [this] { receiveMail(false); });
    connect(m_cancel, &QPushButton::clicked, this, &MailReceivePanel::cancel);
    // Unchecking saves 0, so the next window starts with the timer off; checking saves the current
    // minutes.
    connect(m_auto, &QCheckBox::toggled, this, [this] {
        applyInterval();
        SaveIniValue(settingsFile(), QStringLiteral("Receive"), QString::fromLatin1(IntervalKey),
                     QString::number(m_auto->isChecked() ? m_minutes->value() : 0));
    });
    // A new interval restarts the timer at once; it is saved only while the check is on, so a
    // stored 0 (off) is not overwritten.
    connect(m_minutes, &QSpinBox::valueChanged, this, [this] {
        applyInterval();
        if (m_auto->isChecked())
            SaveIniValue(settingsFile(), QStringLiteral("Receive"), QString::fromLatin1(IntervalKey),
                         QString::number(m_minutes->value()));
    });
    // A tick that comes while a receive runs is dropped, not queued.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_busy)
            receiveMail(true);
    });
    m_receiver.setProgress([this](int done, int total, qint64 bytes, qint64 totalBytes) {
        // qMax keeps the range from being 0..0 when no message is to be fetched, since that range
        // turns the bar into a busy indicator.
        m_progress->setRange(0, qMax(total, 1));
        m_progress->setValue(done);
        m_status->setText(
            QStringLiteral("邮件 %1/%2，%3/%4").arg(done).arg(total).arg(DisplaySize(bytes), DisplaySize(totalBytes)));
        // The transfer runs on this thread: the cancel button is read here.
        QCoreApplication::processEvents();
    });
}

QString MailReceivePanel::settingsFile() const
{
    return SettingsFilePath();
}

void MailReceivePanel::applyInterval()
{
    m_minutes->setEnabled(m_auto->isChecked());
    // Starting a running QTimer restarts it, so each change resets the countdown; 30 minutes gives
    // 1,800,000 ms.
    if (m_auto->isChecked())
        m_timer->start(m_minutes->value() * 60 * 1000);
    else
        m_timer->stop();
}

void MailReceivePanel::cancel()
{
    m_receiver.cancel();
}

MailReceiveReport MailReceivePanel::receiveMail(bool quiet)
{
    MailReceiveReport report;
    // processEvents in the progress callback can deliver a tick or a click while a receive runs;
    // this call then returns an empty report instead of nesting a second receive.
    if (m_busy)
        return report;
    const MailAccount account = MailAccountFromSettings(settingsFile());
    // This check comes before the busy state is set, so nothing has to be undone.
    if (account.server.isEmpty()) {
        report.error = QStringLiteral("没有设置接收邮件的服务器，请在系统设置中填写“接收邮件的（POP3）”。");
        m_status->setText(report.error);
        if (!quiet)
            MsgBox(this, report.error, mbError);
        return report;
    }
    m_busy = true;
    m_receive->setEnabled(false);
    m_cancel->show();
    m_progress->show();
    // 0..0 shows a busy indicator while connecting, until the first progress call sets a real
    // range.
    m_progress->setRange(0, 0);
    m_status->setText(QStringLiteral("正在连接邮件服务器…"));
    // Lets the status text and bar paint before receive blocks the thread.
    QCoreApplication::processEvents();
    report = m_receiver.receive(account);
    m_busy = false;
    m_receive->setEnabled(true);
    m_cancel->hide();
    m_progress->hide();

    // Files are emitted after the whole receive, so the window's table gets them all at once.
    for (const ReceivedFile& f : report.files)
        Q_EMIT fileReceived(f);
    for (const ReceivedMessage& m : report.messages) {
        if (m.kind != ReceivedMessage::Kind::Links)
            continue;
        for (const QString& link : m.links) {
            // One row per link: a message with three links gives three rows. The list is not
            // cleared, so rows from earlier receives stay.
            auto* item = new QListWidgetItem(QStringLiteral("%1　%2　%3").arg(m.from, m.subject, link), m_links);
            item->setToolTip(link);
        }
    }
    m_links->setVisible(m_links->count() > 0);
    QString summary = report.text();
    if (report.cancelled)
        summary = QStringLiteral("已取消。") + summary;
    // An error replaces the summary, cancel prefix included; the box is shown only for a receive
    // the user started.
    if (!report.error.isEmpty())
        summary = report.error;
    m_status->setText(summary);
    m_status->setToolTip(summary);
    if (!report.error.isEmpty() && !quiet)
        MsgBox(this, report.error, mbError);
    return report;
}
