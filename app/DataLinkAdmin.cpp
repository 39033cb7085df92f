/*
 * Moves the program to another database: it resolves the connection now open, keeps the bytes of
 * DataConnect.udl, runs the data link editor on it and passes the saved file to ApplyDataLinkFile.
 * That call tries the new database, switches to it or puts the old file content back. Only a real
 * switch is recorded, with the old connection and a password-free description of the new one.
 */
#include "app/DataLinkAdmin.h"

#include <QDir>
#include <QFile>

#include "app/DataModule.h"
#include "app/UserAdmin.h"
#include "common/Commonu.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/DataLinkDialog.h"

namespace DataLinkAdmin {

namespace {

// The database now open, described without its password.
QString currentDatabase()
{
    // No connection gives "" for the record.
    if (!CommDBConn)
        return {};
    const DataLink& link = CommDBConn->dataLink();
    QString described = link.provider;
    // Only the provider and these three keys go into the text; keys with empty values are skipped.
    // Example: provider P, Data Source h, Port 5432, no catalog gives "P;Data Source=h;Port=5432".
    for (const char* key : {"Data Source", "Port", "Initial Catalog"})
        if (!link.value(QString::fromLatin1(key)).isEmpty())
            described += u';' + QString::fromLatin1(key) + u'=' + link.value(QString::fromLatin1(key));
    return described;
}

}  // namespace

bool ChangeDataLink(QWidget* owner, const QString& actor)
{
    // The database left, as it is named before the editor changes the file.
    QString oldConnection;
    if (CommDBConn
        && !DataLinkFile::resolve(CommDBConn->connectionString(), QDir(ProgramFolder()).absolutePath(), &oldConnection,
                                  nullptr))
        oldConnection.clear();
    const QString path = TDataModule1::DataLinkFilePath();
    QByteArray previous;
    QFile file(path);
    const bool existed = file.exists();
    // Read before the editor so a refused change can write these bytes back; existed false makes
    // the refusal delete the file instead.
    if (existed && file.open(QIODevice::ReadOnly)) {
        previous = file.readAll();
        file.close();
    }
    if (!DataLinkDialog::editFile(owner, path))
        return false;
    QString why;
    // Asked for a 0-byte SQLite file or a database without tables; only Yes sets it up as an
    // invoice store.
    const auto offerSetUp = [owner](const QString& question) {
        return MsgBox(owner, question, mbYesNo) == DialogService::Yes;
    };
    // Unchanged means the file names the database already open, and nothing is recorded; on
    // Refused the connection and file stay as before.
    switch (ApplyDataLinkFile(path, previous, existed, &why, offerSetUp)) {
    case DataLinkChange::Unchanged:
        return false;
    case DataLinkChange::Reconnected:
        UserAdmin::RecordDataLinkChange(actor, oldConnection, currentDatabase());
        return true;
    case DataLinkChange::Refused:
        MsgBox(owner, QStringLiteral("无法连接新的数据库，程序继续使用原来的数据库连接，数据链接文件保持原样：") + why,
               mbError);
        return false;
    }
    return false;
}

}  // namespace DataLinkAdmin
