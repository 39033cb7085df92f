#pragma once

// The receiving window's part for the mailbox: "收取邮件" with its
// progress (messages and bytes) and cancel, the automatic check every N
// minutes while the window is open (off unless chosen; kept in
// SysConfig.ini), and the messages that offered only download links.

#include <QWidget>

#include "receive/FileReceiver.h"
#include "receive/MailReceive.h"

class DbConnection;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

class MailReceivePanel : public QWidget {
    Q_OBJECT
public:
    MailReceivePanel(DbConnection& conn, const QString& receivedFolder, QWidget* parent = nullptr);

    // Receives the settings' mailbox; a box says why when it cannot be read
    // (quiet: the summary line says it instead, for the timer).
    MailReceiveReport receiveMail(bool quiet = false);
    bool isBusy() const { return m_busy; }
    void cancel();

    // The check interval's key in SysConfig.ini ([Receive], minutes, 0 = off).
    static const char* const IntervalKey;

Q_SIGNALS:
    void fileReceived(const ReceivedFile& file);

private:
    void applyInterval();
    QString settingsFile() const;

    MailReceiver m_receiver;
    QPushButton* m_receive;
    QPushButton* m_cancel;
    QCheckBox* m_auto;
    QSpinBox* m_minutes;
    QProgressBar* m_progress;
    QLabel* m_status;
    QListWidget* m_links;
    QTimer* m_timer;
    bool m_busy = false;
};
