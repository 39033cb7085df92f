/*
 * Imports every file under one folder through a FileReceiver and prints a tab-separated line for
 * each file, followed by the batch counts. A missing folder or a database that will not open ends
 * the run before any file is read. After that, the exit code depends only on whether some file
 * came out Unreadable or NotStored.
 */
#include "receive/FolderImport.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include "common/InvoiceDatabase.h"
#include "common/ReceivedFiles.h"
#include "platform/sql/DbConnection.h"
#include "receive/ReceiveDatabase.h"

int RunFolderImport(const QString& folder, const EInvoiceReader& reader, QTextStream& out, QTextStream& err)
{
    // A path that is not a folder ends with SomeRefused, not NoDatabase, so a caller can tell it
    // from a database that did not open.
    if (!QFileInfo(folder).isDir()) {
        err << QStringLiteral("没有这个文件夹：%1").arg(QDir::toNativeSeparators(folder)) << Qt::endl;
        return kFolderImportSomeRefused;
    }
    QString why;
    std::unique_ptr<InvoiceDatabase> db = OpenReceiveDatabase(&why);
    if (!db) {
        err << QStringLiteral("数据库连接失败：%1").arg(why) << Qt::endl;
        return kFolderImportNoDatabase;
    }
    DbConnection& conn = db->connection();
    FileReceiver receiver(conn, ReceivedFolder(conn), reader);
    ReceiveCounts counts;
    const QDir base(folder);
    for (const QString& path : CollectInvoiceFiles({folder})) {
        const ReceivedFile r = receiver.receive(path);
        counts.add(r.result);
        // Paths are printed relative to the folder given: for folder /in and file /in/a/b.xml the
        // line starts with a/b.xml in native separators.
        QString line = QDir::toNativeSeparators(base.relativeFilePath(path)) + u'\t' + ReceiveResultText(r.result);
        if (r.result == ReceiveResult::Imported || r.result == ReceiveResult::Duplicate)
            line += u'\t' + r.key;
        else
            line += u'\t' + r.reason;
        out << line << Qt::endl;
    }
    out << counts.text() << Qt::endl;
    // Duplicates count as success; only Unreadable or NotStored files make the exit 1.
    return counts.unreadable + counts.notStored > 0 ? kFolderImportSomeRefused : kFolderImportAllStored;
}
