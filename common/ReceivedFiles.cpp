/*
 * Places received invoice files and refused files on disk, below a root that ReceivedFolder picks:
 * beside an SQLite database file, else the program folder. KeepReceivedFile and FindReceivedFile
 * share the same key rule (1 to 40 ASCII letters and digits) and the layout
 * received/yyyy-MM/<key>.<ext>. KeepRefusedFile writes into the refused subfolder under a cleaned,
 * unused name, with a reason note beside the file. Every write goes through writeWhole, so a file
 * appears either complete or not at all.
 */
#include "common/ReceivedFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "common/Paths.h"
#include "platform/sql/DbConnection.h"

namespace {

const char* const kReceived = "received";
const char* const kRefused = "未能导入";
const char* const kReasonSuffix = ".原因.txt";

// Sets *error only when error is non-null, and always returns false so that callers can return its
// result directly.
bool setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and renames it over path only on commit. An open
    // failure, a short write or a failed commit leaves any earlier file at path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return setError(error,
                        QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return true;
}

// A name from outside (a mail attachment, a dropped file) as a plain name
// of the refused folder: no folders, no hidden or reserved names.
QString plainName(const QString& fileName)
{
    // Example: "C:\dir\.x:y.pdf" becomes "C:/dir/.x:y.pdf", then ".x:y.pdf" (the last part), then
    // ".x_y.pdf", and finally "x_y.pdf" once the leading dots are stripped.
    QString name = fileName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    // Control characters and the characters that Windows refuses in names are each replaced by
    // "_".
    static const QRegularExpression unsafe(QStringLiteral("[\\x00-\\x1f:*?\"<>|]"));
    name.replace(unsafe, QStringLiteral("_"));
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // The cap is 120 characters and may cut off the suffix. A name left empty gets a fixed
    // default.
    name = name.left(120);
    return name.isEmpty() ? QStringLiteral("未命名") : name;
}

}  // namespace

QString ReceivedFolder(const DbConnection& conn)
{
    // Only an SQLite database with a file name gives a folder. An unnamed or in-memory database
    // falls back to the program folder.
    if (conn.driverName() == u"QSQLITE") {
        const QString file = conn.database().databaseName();
        if (!file.isEmpty() && file != u":memory:")
            return QFileInfo(file).absoluteDir().filePath(QString::fromLatin1(kReceived));
    }
    return QDir(ProgramFolder()).filePath(QString::fromLatin1(kReceived));
}

QString RefusedFolder(const QString& receivedFolder)
{
    return QDir(receivedFolder).filePath(QString::fromUtf8(kRefused));
}

QString KeepReceivedFile(const QString& receivedFolder, const QString& key, const QString& extension,
                         const QByteArray& bytes, const QDate& month, QString* error)
{
    static const QRegularExpression keyForm(QStringLiteral("^[0-9A-Za-z]{1,40}$"));
    static const QRegularExpression extensionForm(QStringLiteral("^[A-Za-z]{1,8}$"));
    // These checks run before any folder is made. The key and extension are then used unchanged as
    // file-name parts, so no path separator can enter the name.
    if (!keyForm.match(key).hasMatch() || !extensionForm.match(extension).hasMatch() || !month.isValid()) {
        setError(error, QStringLiteral("发票号码或文件类型不能作文件名：%1.%2").arg(key.left(40), extension.left(8)));
        return {};
    }
    // Only the year and month name the folder, so every day of one month shares it.
    const QString folder = QDir(receivedFolder).filePath(month.toString(QStringLiteral("yyyy-MM")));
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    // The extension is lowercased, so "PDF" and "pdf" name the same file. The key keeps its case.
    const QString path = QDir(folder).filePath(key + u'.' + extension.toLower());
    return writeWhole(path, bytes, error) ? path : QString();
}

QString FindReceivedFile(const QString& receivedFolder, const QString& key)
{
    static const QRegularExpression keyForm(QStringLiteral("^[0-9A-Za-z]{1,40}$"));
    // The same key rule as KeepReceivedFile keeps wildcard and path characters out of the name
    // filter below.
    if (!keyForm.match(key).hasMatch())
        return {};
    static const QRegularExpression monthForm(QStringLiteral("^[0-9]{4}-[0-9]{2}$"));
    const QDir dir(receivedFolder);
    // Reversed name order lists zero-padded yyyy-MM folders newest first, so the first month that
    // holds the key wins.
    QStringList months = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& month : std::as_const(months)) {
        // Skips the refused folder and any other folder that is not a month.
        if (!monthForm.match(month).hasMatch())
            continue;
        const QDir monthDir(dir.filePath(month));
        // key + ".*" matches any extension. When several files match, the first by name is
        // returned.
        const QStringList found = monthDir.entryList({key + QStringLiteral(".*")}, QDir::Files, QDir::Name);
        if (!found.isEmpty())
            return monthDir.filePath(found.first());
    }
    return {};
}

QString KeepRefusedFile(const QString& receivedFolder, const QString& fileName, const QByteArray& bytes,
                        const QString& reason, QString* error)
{
    const QString folder = RefusedFolder(receivedFolder);
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    const QString name = plainName(fileName);
    const QFileInfo info(name);
    // Example: "a.tar.gz" gives the base "a.tar" and the suffix ".gz". A name without a dot keeps
    // the whole name as its base and gets no suffix.
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QDir dir(folder);
    QString candidate = name;
    // Also tests the note's name, so a new file is never paired with an older note. Example: when
    // "bill.pdf" is taken, the next tries are "bill (2).pdf", then "bill (3).pdf".
    for (int n = 2; dir.exists(candidate) || dir.exists(candidate + QString::fromUtf8(kReasonSuffix)); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    const QString path = dir.filePath(candidate);
    if (!writeWhole(path, bytes, error))
        return {};
    if (!writeWhole(path + QString::fromUtf8(kReasonSuffix), reason.toUtf8() + '\n', error)) {
        // Removes the file when its note cannot be written, so no refused file stays without its
        // reason.
        QFile::remove(path);
        return {};
    }
    return path;
}
