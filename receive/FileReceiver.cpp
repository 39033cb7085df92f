/*
 * Receives invoice files one at a time into the store and a folder of kept files, reporting each
 * as a ReceivedFile. receive checks the size, reads the bytes, and hands them to the injected
 * EInvoiceReader. It then applies EInvoiceRefusal and calls ImportInvoice with a callback that
 * writes the original bytes under the key it is given. Only files refused after reading are moved
 * out of their source folder through KeepRefusedFile. CollectInvoiceFiles expands folders into
 * files, and ReceiveCounts tallies results into one summary line.
 */
#include "receive/FileReceiver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "common/ReceivedFiles.h"
#include "receive/InvoiceImport.h"

QString ReceiveResultText(ReceiveResult result)
{
    switch (result) {
    case ReceiveResult::Imported:
        return QStringLiteral("已导入");
    case ReceiveResult::Duplicate:
        return QStringLiteral("重复");
    case ReceiveResult::Unreadable:
        return QStringLiteral("无法识别");
    case ReceiveResult::NotStored:
        return QStringLiteral("未能保存");
    }
    // A value outside the four gives an empty text.
    return {};
}

// Files are taken as given and folders are walked through all their subfolders. Each folder's
// finds are sorted, so the order is the same run after run. Paths that are neither are dropped
// without a word, and duplicates are kept.
QStringList CollectInvoiceFiles(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile()) {
            files << info.absoluteFilePath();
        } else if (info.isDir()) {
            QStringList found;
            QDirIterator it(info.absoluteFilePath(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
            found.sort();
            files << found;
        }
    }
    return files;
}

QString AlreadyReceivedReason(const QString& key)
{
    return QStringLiteral("发票 %1 已经接收过").arg(key);
}

QString EInvoiceFileExtension(EInvoiceFormat format)
{
    switch (format) {
    case EInvoiceFormat::Xml:
        return QStringLiteral("xml");
    case EInvoiceFormat::Ofd:
        return QStringLiteral("ofd");
    case EInvoiceFormat::Pdf:
        return QStringLiteral("pdf");
    }
    // An unknown format gives "bin", so a kept file always has an extension.
    return QStringLiteral("bin");
}

FileReceiver::FileReceiver(DbConnection& conn, const QString& receivedFolder, EInvoiceReader reader)
    : m_conn(conn), m_receivedFolder(receivedFolder), m_reader(std::move(reader))
{
}

ReceivedFile FileReceiver::receive(const QString& path)
{
    ReceivedFile r;
    r.time = QDateTime::currentDateTime();
    const QFileInfo info(path);
    // The folder is shown in native separators; file holds the name alone.
    r.source = QDir::toNativeSeparators(info.absolutePath());
    r.file = info.fileName();

    // A file that is no invoice leaves the folder it came in, with its reason.
    auto refuse = [&](const QByteArray& bytes, const QString& reason) {
        r.result = ReceiveResult::Unreadable;
        r.reason = reason;
        QString error;
        r.keptPath = KeepRefusedFile(m_receivedFolder, r.file, bytes, reason, &error);
        if (r.keptPath.isEmpty())
            r.reason += QStringLiteral("（未能移走：%1）").arg(error);
        else if (!QFile::remove(path))
            r.reason += QStringLiteral("（已复制到未能导入，原文件未能删除）");
        return r;
    };

    // Too large a file is turned away before reading and left where it is. Its reason states the
    // limit in whole megabytes.
    if (info.size() > kMaxFileSize) {
        r.result = ReceiveResult::Unreadable;
        r.reason = QStringLiteral("文件超过%1MB，不是电子发票").arg(kMaxFileSize / (1024 * 1024));
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened may still be an invoice, so it counts as not stored rather
        // than unreadable, and it is not moved.
        r.result = ReceiveResult::NotStored;
        r.reason = QStringLiteral("无法读取文件：%1").arg(file.errorString());
        return r;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    const EInvoiceReading reading = m_reader(r.file, bytes);
    if (!reading.ok)
        return refuse(bytes, reading.reason.isEmpty() ? QStringLiteral("不是电子发票") : reading.reason);
    const EInvoice& inv = reading.invoice;
    r.number = inv.number;
    r.seller = inv.sellerName;
    // The total is preferred; amount is used only when total is empty.
    r.amount = inv.total.isEmpty() ? inv.amount : inv.total;
    r.key = EInvoiceKey(inv);

    const QString refusal = EInvoiceRefusal(inv);
    if (!refusal.isEmpty())
        return refuse(bytes, refusal);

    // The original is written before the commit: an invoice is never in the
    // store without its file.
    const QDateTime receivedAt = QDateTime::currentDateTime();
    QString kept;
    // ImportInvoice passes the key to the callback. kept records the written path, so Stored can
    // report it and Failed can delete it. An empty path makes the callback return false.
    const ImportOutcome o = ImportInvoice(m_conn, inv, receivedAt, [&](const QString& key, QString* reason) {
        kept = KeepReceivedFile(m_receivedFolder, key, EInvoiceFileExtension(inv.format), bytes, receivedAt.date(),
                                reason);
        return !kept.isEmpty();
    });
    switch (o.result) {
    case ImportOutcome::Result::Stored:
        r.result = ReceiveResult::Imported;
        r.keptPath = kept;
        break;
    case ImportOutcome::Result::Duplicate:
        r.result = ReceiveResult::Duplicate;
        r.reason = AlreadyReceivedReason(o.key);
        break;
    case ImportOutcome::Result::Refused:
        // A refusal from the import is handled like one from the reader: the file is moved aside.
        return refuse(bytes, o.reason);
    case ImportOutcome::Result::Failed:
        // A copy written before a failed import is deleted again, so no kept file is left without
        // its invoice.
        if (!kept.isEmpty())
            QFile::remove(kept);
        r.result = ReceiveResult::NotStored;
        r.reason = o.reason;
        break;
    }
    return r;
}

void ReceiveCounts::add(ReceiveResult result)
{
    // Each result adds one to its own counter. A value outside the four changes nothing.
    switch (result) {
    case ReceiveResult::Imported:
        ++imported;
        break;
    case ReceiveResult::Duplicate:
        ++duplicate;
        break;
    case ReceiveResult::Unreadable:
        ++unreadable;
        break;
    case ReceiveResult::NotStored:
        ++notStored;
        break;
    }
}

QString ReceiveCounts::text() const
{
    QString t = QStringLiteral("已导入 %1，重复 %2，无法识别 %3").arg(imported).arg(duplicate).arg(unreadable);
    // The not-stored count appears only when it is above zero, as in "已导入 3，重复 1，无法识别 0".
    if (notStored > 0)
        t += QStringLiteral("，未能保存 %1").arg(notStored);
    return t;
}
