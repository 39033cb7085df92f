#pragma once

#include <QString>
#include <QWidget>

#include "receive/FileReceiver.h"

class DbConnection;
class MailReceivePanel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The receiving program's window: e-invoice files chosen or dropped on it
// are received one by one, each with its line in the list. Its caption and
// the program's window class (set by main) are what fprz looks for.
class TReceiveFrm : public QWidget {
    Q_OBJECT
public:
    static const char* const Caption;

    // The list's columns.
    enum Column { colTime, colSource, colFile, colNumber, colSeller, colAmount, colResult, colCount };

    TReceiveFrm(DbConnection& conn, const QString& receivedFolder, EInvoiceReader reader, QWidget* parent = nullptr);

    // Receives the files of paths (folders read recursively); the user may
    // cancel between two files. Returns the counts of this batch.
    ReceiveCounts ImportPaths(const QStringList& paths);

    const ReceiveCounts& totals() const { return m_totals; }
    MailReceivePanel* mailPanel() const { return m_mail; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ImportFilesClick();
    void ImportFolderClick();
    void addLine(const ReceivedFile& r);
    void setBusy(bool busy);

    FileReceiver m_receiver;
    QPushButton* m_importFiles;
    QPushButton* m_importFolder;
    QPushButton* m_cancel;
    QProgressBar* m_progress;
    QLabel* m_summary;
    QTableWidget* m_list;
    MailReceivePanel* m_mail;
    ReceiveCounts m_totals;
    QString m_lastFolder;
    bool m_busy = false;
    bool m_cancelled = false;
};
