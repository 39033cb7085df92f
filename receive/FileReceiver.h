#pragma once

// Receiving e-invoice files: each file is read, its invoice stored (one
// transaction an invoice) and the file kept beside the database; a file
// that is no invoice is moved among the refused files with its reason.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/einvoice/EInvoice.h"

class DbConnection;

// Reads one file's bytes (the name tells the format); ReadEInvoice in the
// program, a scripted one in tests.
using EInvoiceReader = std::function<EInvoiceReading(const QString& fileName, const QByteArray& bytes)>;

enum class ReceiveResult {
    Imported,    // 已导入
    Duplicate,   // 重复
    Unreadable,  // 无法识别: the file was refused and moved with its reason
    NotStored,   // 未能保存: a readable invoice the database or the disk did not take; the file stays
};
QString ReceiveResultText(ReceiveResult result);
// The reason a duplicate is listed with, whichever way it came in.
QString AlreadyReceivedReason(const QString& key);

// One line of what was received.
struct ReceivedFile {
    QDateTime time;
    QString source;  // where it came from: the folder of the file
    QString file;    // the file's name
    QString number;  // invoice number
    QString seller;
    QString amount;  // total with tax, else the amount before tax
    QString key;
    ReceiveResult result = ReceiveResult::Unreadable;
    QString reason;    // for Unreadable and NotStored
    QString keptPath;  // the kept original, or where a refused file went
};

// The extension a kept original gets, from the format its reader found
// (not the name it came with, which may be anything).
QString EInvoiceFileExtension(EInvoiceFormat format);

// The files of paths: files as they are, folders read recursively (in name
// order, hidden files left out). Paths that are neither are left out.
QStringList CollectInvoiceFiles(const QStringList& paths);

class FileReceiver {
public:
    // Files larger than this are refused unread.
    static constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

    FileReceiver(DbConnection& conn, const QString& receivedFolder, EInvoiceReader reader);

    // Receives the file at path. A refused file is moved (removed from
    // path); a stored one is copied and stays where it was.
    ReceivedFile receive(const QString& path);

private:
    DbConnection& m_conn;
    QString m_receivedFolder;
    EInvoiceReader m_reader;
};

// Counts of a batch.
struct ReceiveCounts {
    int imported = 0;
    int duplicate = 0;
    int unreadable = 0;
    int notStored = 0;
    void add(ReceiveResult result);
    int total() const { return imported + duplicate + unreadable + notStored; }
    // "已导入 N，重复 N，无法识别 N" (and 未能保存 N when there were such).
    QString text() const;
};
