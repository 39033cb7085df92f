/*
 * Turns data link (.udl) files and OLE DB init strings into DataLink values and back, maps
 * providers onto Qt SQL drivers and hides ODBC passwords. resolve() chains the steps: fileNameOf()
 * finds a named data link file, read() takes its one init string, parseInitString() splits it into
 * a provider and properties, withAbsoluteFile() anchors a relative database file, and
 * toInitString() writes the result back. Properties are stored under lowercased names, while
 * DataLink::keys keeps the first spelling and order seen. odbcEntries() locates each value by
 * offset and length in the original text, so masking and unmasking can replace spans in place.
 */
#include "platform/sql/DataLinkFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/text/Gbk.h"

namespace {

// Written as the second line of every file. read() skips lines starting with ';', so this line
// never comes back as the init string.
const char* const kUdlComment = "; Everything after this line is an OLE DB initstring";

// Strips one pair of matching outer quotes and halves doubled quotes of that kind inside: "a""b"
// becomes a"b. A lone quote or unmatched quotes leave the text as it is.
QString unquote(const QString& text)
{
    if (text.size() >= 2) {
        const QChar q = text.front();
        if ((q == u'"' || q == u'\'') && text.back() == q) {
            QString inner = text.mid(1, text.size() - 2);
            inner.replace(QString(2, q), QString(q));
            return inner;
        }
    }
    return text;
}

// Splits "k=v;k=v" at the semicolons that stand outside quoted values.
QStringList splitInitString(const QString& text)
{
    // Quoting starts only when a quote is the first non-blank character after a part's first '='.
    // A quote elsewhere is an ordinary character, so Password=a;b still splits at the semicolon.
    // Empty parts, such as the one after a trailing ';', are kept for the caller to skip.
    QStringList parts;
    QString current;
    QChar quote;
    bool afterEquals = false;
    bool valueStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            current += c;
            if (c == quote) {
                // A doubled quote is part of the value and does not close it.
                if (i + 1 < text.size() && text[i + 1] == quote) {  // doubled quote inside
                    current += text[++i];
                } else {
                    quote = QChar();
                }
            }
            continue;
        }
        if (c == u';') {
            parts << current;
            current.clear();
            afterEquals = valueStarted = false;
            continue;
        }
        // Only the first '=' ends the name; later ones belong to the value.
        if (c == u'=' && !afterEquals) {
            afterEquals = true;
        } else if (afterEquals && !valueStarted && !c.isSpace()) {
            valueStarted = true;
            if (c == u'"' || c == u'\'')
                quote = c;
        }
        current += c;
    }
    parts << current;
    return parts;
}

// The counterpart of unquote(). It uses double quotes unless the value holds one, then single
// quotes; a value with both gets double quotes with its own doubled: a"b'c becomes "a""b'c".
// Blanks only inside the value need no quotes.
QString quoteIfNeeded(const QString& value)
{
    const bool needs = value.contains(u';') || value.contains(u'"') || value.contains(u'\'')
                       || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needs)
        return value;
    if (!value.contains(u'"'))
        return u'"' + value + u'"';
    if (!value.contains(u'\''))
        return u'\'' + value + u'\'';
    QString doubled = value;
    doubled.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + doubled + u'"';
}

// Decodes the bytes of a data link file; false with *error when they cannot
// be text of one.
bool decodeUdl(const QByteArray& bytes, QString* text, QString* error)
{
    if (bytes.isEmpty()) {
        *error = QStringLiteral("the file is empty");
        return false;
    }
    // FF FE marks UTF-16LE. The mark is two bytes, so an odd total means a half character at the
    // end.
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2 != 0) {
            *error = QStringLiteral("the file is truncated (odd number of bytes in UTF-16 text)");
            return false;
        }
        // Stateless, so hasError() speaks for this one decode of the whole payload.
        QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        *text = dec.decode(bytes.mid(2));
        if (dec.hasError()) {
            *error = QStringLiteral("the file holds invalid UTF-16 text");
            return false;
        }
        return true;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        *text = dec.decode(bytes.mid(3));
        if (dec.hasError()) {
            *error = QStringLiteral("the file holds invalid UTF-8 text");
            return false;
        }
        return true;
    }
    // No byte order mark: UTF-8 when the bytes are valid UTF-8, else the
    // ANSI code page (GBK).
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The GBK fallback decodes any bytes, so this path never fails.
    const QString utf8 = dec.decode(bytes);
    *text = dec.hasError() ? Gbk::toUnicode(bytes) : utf8;
    return true;
}

}  // namespace

// An empty value counts as absent, and the search goes on to the next key.
QString DataLink::firstValue(const QStringList& keys) const
{
    for (const QString& k : keys) {
        const QString v = value(k);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// Provider is held apart and is never among the properties. A repeated name keeps its first
// position in keys, but the later value wins. A part without a name, or without '=', fails the
// whole string. On any failure *link is left untouched, and link or error may be null.
bool DataLinkFile::parseInitString(const QString& initString, DataLink* link, QString* error)
{
    DataLink result;
    for (const QString& rawPart : splitInitString(initString)) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf(u'=');
        if (eq <= 0) {
            if (error)
                *error = QStringLiteral("malformed connection property \"%1\" (expected name=value)").arg(part);
            return false;
        }
        const QString key = part.left(eq).trimmed();
        const QString value = unquote(part.mid(eq + 1).trimmed());
        const QString lower = key.toLower();
        if (lower == u"provider") {
            result.provider = value;
            continue;
        }
        if (!result.properties.contains(lower))
            result.keys << key;
        result.properties.insert(lower, value);
    }
    if (result.provider.isEmpty()) {
        if (error)
            *error = QStringLiteral("the connection string names no provider");
        return false;
    }
    if (link)
        *link = result;
    return true;
}

// After leading blank lines the first line must be [oledb]. The init string is the next line that
// is neither blank nor a ';' comment, and anything after it is ignored. Every failure is reported
// through *error when given.
bool DataLinkFile::read(const QString& path, QString* initString, QString* error)
{
    QString err;
    QFile file(path);
    if (!file.exists()) {
        err = QStringLiteral("the data link file %1 does not exist").arg(QDir::toNativeSeparators(path));
    } else if (!file.open(QIODevice::ReadOnly)) {
        err = QStringLiteral("the data link file %1 cannot be read: %2")
                  .arg(QDir::toNativeSeparators(path), file.errorString());
    } else {
        QString text;
        QString decodeError;
        if (!decodeUdl(file.readAll(), &text, &decodeError)) {
            err = QStringLiteral("the data link file %1 is not valid: %2")
                      .arg(QDir::toNativeSeparators(path), decodeError);
        } else {
            // Accepts CRLF, LF and lone CR line ends alike.
            const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            bool header = false;
            QString init;
            for (const QString& raw : lines) {
                const QString line = raw.trimmed();
                if (line.isEmpty())
                    continue;
                if (!header) {
                    // Any other first line ends the scan with header still false.
                    if (line.compare(u"[oledb]", Qt::CaseInsensitive) != 0)
                        break;
                    header = true;
                    continue;
                }
                if (line.startsWith(u';'))
                    continue;
                init = line;
                break;
            }
            if (!header)
                err =
                    QStringLiteral("%1 is not a data link file (no [oledb] line)").arg(QDir::toNativeSeparators(path));
            else if (init.isEmpty())
                err = QStringLiteral("the data link file %1 holds no connection string")
                          .arg(QDir::toNativeSeparators(path));
            else if (initString)
                *initString = init;
        }
    }
    if (!err.isEmpty()) {
        if (error)
            *error = err;
        return false;
    }
    return true;
}

bool DataLinkFile::write(const QString& path, const QString& initString, QString* error)
{
    // The file keeps the string as its one line after the comment; a reader
    // skips a blank line or one starting with ';' and stops at a line break,
    // so such a string would come back as something else (or nothing).
    const QString line = initString.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.contains(u'\r') || line.contains(u'\n')) {
        if (error)
            *error = QStringLiteral("cannot write %1: the connection string %2")
                         .arg(QDir::toNativeSeparators(path), line.isEmpty() ? QStringLiteral("is empty")
                                                              : line.startsWith(u';')
                                                                  ? QStringLiteral("starts with ';'")
                                                                  : QStringLiteral("holds a line break"));
        return false;
    }
    // The string is written untrimmed; read() trims each line, so surrounding blanks do not come
    // back.
    QString text = QStringLiteral("[oledb]\r\n") + QLatin1String(kUdlComment) + QStringLiteral("\r\n") + initString
                   + QStringLiteral("\r\n");
    // FF FE followed by UTF-16LE, the form decodeUdl() recognises first.
    QByteArray bytes("\xFF\xFE", 2);
    QStringEncoder enc(QStringEncoder::Utf16LE);
    bytes += QByteArray(enc.encode(text));
    // A data link may hold a database password: a file made here is its
    // owner's alone. A file that exists keeps the mode it was given.
    const bool existed = QFileInfo::exists(path);
    // Unbuffered, so that a short write (a full disk) shows in write()'s
    // result instead of being lost in the flush of the commit, which would
    // then put an empty file in place.
    QSaveFile file(path);
    // Any failing step cancels the write. QSaveFile replaces the target only on commit(), so an
    // existing file stays as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || (!existed && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        || file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

// Provider comes first, then the properties in keys order, then properties missing from keys,
// sorted and in their lowercase spelling. Names in keys without a property are skipped. Example:
// provider SQLite, keys [Data Source] and data source = a b.db give Provider=SQLite;Data Source=a
// b.db, with no quotes because the blank is inside the value.
QString DataLinkFile::toInitString(const DataLink& link)
{
    QStringList parts;
    parts << QStringLiteral("Provider=") + quoteIfNeeded(link.provider);
    QStringList keys = link.keys;
    QStringList lowered;
    for (const QString& k : keys)
        lowered << k.toLower();
    QStringList extra;
    for (auto it = link.properties.cbegin(); it != link.properties.cend(); ++it)
        if (!lowered.contains(it.key()))
            extra << it.key();
    extra.sort();
    keys += extra;
    for (const QString& k : keys) {
        if (!link.properties.contains(k.toLower()))
            continue;
        parts << k + u'=' + quoteIfNeeded(link.properties.value(k.toLower()));
    }
    return parts.join(u';');
}

// The last File Name property wins, unquoted; empty when there is none.
QString DataLinkFile::fileNameOf(const QString& connectionString)
{
    // The name may stand among other properties of an init string.
    QString path;
    for (const QString& rawPart : splitInitString(connectionString.trimmed())) {
        const QString part = rawPart.trimmed();
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0 && part.left(eq).trimmed().compare(u"file name", Qt::CaseInsensitive) == 0)
            path = unquote(part.mid(eq + 1).trimmed());
    }
    return path;
}

// Names the property holding a database file. SQLite links use Data Source, then Database. A
// provider whose key starts with "microsoft." (Microsoft.Jet.OLEDB.4.0 gives microsoft.jet.oledb)
// uses DSN, then Data Source, unless Extended Properties is set. Only a key with a non-empty value
// is returned; otherwise the result is empty.
QString DataLinkFile::fileKeyOf(const DataLink& link)
{
    const QString driver = driverForProvider(link.provider);
    QStringList keys;
    if (driver == u"QSQLITE")
        keys = dbFileKeys();
    else if (providerKey(link.provider).startsWith(u"microsoft.")
             && link.value(QStringLiteral("Extended Properties")).isEmpty())
        keys = {QStringLiteral("DSN"), QStringLiteral("Data Source")};
    for (const QString& k : keys)
        if (!link.value(k).isEmpty())
            return k;
    return {};
}

// Only a relative path is anchored, then cleaned: base /data and ../x.db give /x.db. Absolute
// paths and :memory: stay as they are.
DataLink DataLinkFile::withAbsoluteFile(const DataLink& link, const QString& baseDir)
{
    DataLink result = link;
    const QString key = fileKeyOf(link);
    const QString file = link.value(key);
    if (!key.isEmpty() && file != u":memory:" && QDir::isRelativePath(file))
        result.properties.insert(key.toLower(), QDir::cleanPath(QDir(baseDir).absoluteFilePath(file)));
    return result;
}

// When the string names a File Name, the file's init string replaces it completely, so other
// properties given beside File Name are dropped. A relative file name is resolved against baseDir.
// A failure in read() or parseInitString() returns false with their message.
bool DataLinkFile::resolve(const QString& connectionString, const QString& baseDir, QString* initString, QString* error)
{
    QString init = connectionString.trimmed();
    QString base = QDir(baseDir).absolutePath();
    const QString udl = fileNameOf(init);
    if (!udl.isEmpty()) {
        const QString path = QDir(base).absoluteFilePath(udl);
        if (!read(path, &init, error))
            return false;
        // Relative database paths inside a data link file are taken from the file's own folder.
        base = QFileInfo(path).absolutePath();
    }
    DataLink link;
    if (!parseInitString(init, &link, error))
        return false;
    if (initString)
        *initString = toInitString(withAbsoluteFile(link, base));
    return true;
}

// Each entry gives the key, trimmed, and the value's span in odbc; the span starts after blanks
// and runs to the next ';' or the end. A braced value may hold ';' and doubled '}}', and anything
// after its closing brace up to the next ';' still belongs to it. In UID=a; PWD={x;y}}z};X=1 the
// PWD value is {x;y}}z}.
QList<DataLinkFile::OdbcEntry> DataLinkFile::odbcEntries(const QString& odbc)
{
    QList<OdbcEntry> entries;
    const qsizetype n = odbc.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype keyStart = i;
        while (i < n && odbc[i] != u'=' && odbc[i] != u';')
            ++i;
        // A part without '=' is skipped, along with its ';'.
        if (i >= n || odbc[i] == u';') {
            ++i;  // a part without a value
            continue;
        }
        OdbcEntry entry;
        entry.key = odbc.mid(keyStart, i - keyStart).trimmed();
        ++i;
        while (i < n && odbc[i].isSpace())
            ++i;
        entry.valueStart = i;
        qsizetype end = i;
        if (i < n && odbc[i] == u'{') {
            end = n;  // never closed: the rest of the string
            for (qsizetype k = i + 1; k < n; ++k) {
                if (odbc[k] != u'}')
                    continue;
                if (k + 1 < n && odbc[k + 1] == u'}') {
                    ++k;
                    continue;
                }
                end = k + 1;
                break;
            }
        }
        // When the value ran to the end, there is no semicolon left to look for.
        const qsizetype semicolon = end < n ? odbc.indexOf(u';', end) : -1;
        end = semicolon < 0 ? n : semicolon;
        entry.valueLength = end - entry.valueStart;
        entries << entry;
        i = end + 1;
    }
    return entries;
}

namespace {
bool isPasswordKey(const QString& key)
{
    for (const QString& k : DataLinkFile::passwordKeys())
        if (key.compare(k, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
}  // namespace

// Every password value that is not blank, braces included, becomes mask. *secrets gets one entry
// per password key, in string order, and an empty entry for a blank one, so unmaskOdbcPasswords()
// can pair entries by index.
QString DataLinkFile::maskOdbcPasswords(const QString& odbc, const QString& mask, QStringList* secrets)
{
    QString masked = odbc;
    QStringList found;
    const QList<OdbcEntry> entries = odbcEntries(odbc);
    // From the end, so that the spans still ahead keep their places.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (!isPasswordKey(it->key))
            continue;
        const QString value = odbc.mid(it->valueStart, it->valueLength);
        const bool secret = !value.trimmed().isEmpty();
        // Prepending while walking backward keeps the list in forward order.
        found.prepend(secret ? value : QString());
        if (secret)
            masked.replace(it->valueStart, it->valueLength, mask);
    }
    if (secrets)
        *secrets = found;
    return masked;
}

// The nth password span gets secrets[n] back only while it still reads exactly mask and that
// secret is not empty, so a password typed in since masking stays. The pairing assumes the count
// and order of password keys have not changed.
QString DataLinkFile::unmaskOdbcPasswords(const QString& odbc, const QString& mask, const QStringList& secrets)
{
    QList<OdbcEntry> passwords;
    for (const OdbcEntry& e : odbcEntries(odbc))
        if (isPasswordKey(e.key))
            passwords << e;
    QString text = odbc;
    // Backward, so replacing a span does not shift the spans before it.
    for (qsizetype n = passwords.size() - 1; n >= 0; --n) {
        const OdbcEntry& e = passwords[n];
        if (n < secrets.size() && !secrets[n].isEmpty() && odbc.mid(e.valueStart, e.valueLength) == mask)
            text.replace(e.valueStart, e.valueLength, secrets[n]);
    }
    return text;
}

QString DataLinkFile::fileNameString(const QString& path)
{
    return QStringLiteral("FILE NAME=") + quoteIfNeeded(path);
}

// MSDASQL.1 becomes msdasql and Microsoft.Jet.OLEDB.4.0 becomes microsoft.jet.oledb, since every
// trailing group of a dot and digits is removed.
QString DataLinkFile::providerKey(const QString& provider)
{
    // "MSDASQL.1", "Microsoft.Jet.OLEDB.4.0": versions do not change the driver.
    QString p = provider.trimmed().toLower();
    static const QRegularExpression version(QStringLiteral("(\\.\\d+)+$"));
    p.remove(version);
    return p;
}

// An empty name for any provider not listed here.
QString DataLinkFile::driverForProvider(const QString& provider)
{
    const QString p = providerKey(provider);
    if (p == u"sqlite" || p == u"sqlite3")
        return QStringLiteral("QSQLITE");
    if (p == u"postgresql" || p == u"postgres" || p == u"pgsql" || p == u"pgnp")
        return QStringLiteral("QPSQL");
    if (p == u"msdasql" || p == u"odbc" || p == u"microsoft.jet.oledb" || p == u"microsoft.ace.oledb")
        return QStringLiteral("QODBC");
    if (p == u"oraoledb.oracle" || p == u"msdaora" || p == u"oracle")
        return QStringLiteral("QOCI");
    if (p == u"mysql" || p == u"mysqlprov")
        return QStringLiteral("QMYSQL");
    return {};
}

// fileKeyOf() searches these for SQLite links, in this order.
const QStringList& DataLinkFile::dbFileKeys()
{
    static const QStringList keys = {QStringLiteral("Data Source"), QStringLiteral("Database")};
    return keys;
}

const QStringList& DataLinkFile::hostKeys()
{
    static const QStringList keys = {QStringLiteral("Data Source"), QStringLiteral("Host"), QStringLiteral("Server")};
    return keys;
}

const QStringList& DataLinkFile::portKeys()
{
    static const QStringList keys = {QStringLiteral("Port")};
    return keys;
}

const QStringList& DataLinkFile::databaseKeys()
{
    static const QStringList keys = {QStringLiteral("Initial Catalog"), QStringLiteral("Database"),
                                     QStringLiteral("dbname")};
    return keys;
}

const QStringList& DataLinkFile::userKeys()
{
    static const QStringList keys = {QStringLiteral("User ID"), QStringLiteral("User"), QStringLiteral("UID"),
                                     QStringLiteral("Username")};
    return keys;
}

// isPasswordKey() compares against these without regard to case.
const QStringList& DataLinkFile::passwordKeys()
{
    static const QStringList keys = {QStringLiteral("Password"), QStringLiteral("PWD")};
    return keys;
}

const QStringList& DataLinkFile::odbcSourceKeys()
{
    static const QStringList keys = {QStringLiteral("Extended Properties"), QStringLiteral("DSN"),
                                     QStringLiteral("Data Source")};
    return keys;
}
