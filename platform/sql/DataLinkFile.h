#pragma once

// The data link grammar, in one place: the connection string
// ("FILE NAME=<path of a .udl file>" or an OLE DB init string
// "Provider=...;Data Source=...;..."), the .udl file that holds it, the
// providers this system opens and the names each property goes by.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct DataLink {
    QString provider;                    // as written, e.g. "SQLite"
    QHash<QString, QString> properties;  // keys lower-cased, values as written
    QStringList keys;                    // keys as written, in their order (provider excluded)
    QString value(const QString& key) const { return properties.value(key.toLower()); }
    // The value of the first of keys that has one; "" when none does.
    QString firstValue(const QStringList& keys) const;
};

namespace DataLinkFile {
// Parses an OLE DB init string "k=v;k=v" (values may be quoted with " or ').
// Returns false with *error for text that holds no provider.
bool parseInitString(const QString& initString, DataLink* link, QString* error);
// Reads a .udl file: UTF-16LE with BOM as Windows writes it, or UTF-8 /
// ANSI (GBK); "[oledb]" line, a "; comment" line, then the init string.
bool read(const QString& path, QString* initString, QString* error);
// Writes the file as Windows does (UTF-16LE with BOM, CRLF).
bool write(const QString& path, const QString& initString, QString* error);
// Builds an init string from a link (inverse of parseInitString).
QString toInitString(const DataLink& link);

// The key whose value names the database file of the link's provider (the
// SQLite file, or the Access file of a Jet or ACE provider without an ODBC
// string of its own), or "" when the link names no file.
QString fileKeyOf(const DataLink& link);
// The link with that file made absolute against baseDir when it is relative.
DataLink withAbsoluteFile(const DataLink& link, const QString& baseDir);
// The init string a connection string stands for, with nothing left to
// depend on the current folder: "FILE NAME=" is read from its file (a
// relative name taken from baseDir) and a relative database file is taken
// from that file's folder; an init string's relative file is taken from
// baseDir. False with *error when the file cannot be read or the string
// does not parse.
bool resolve(const QString& connectionString, const QString& baseDir, QString* initString, QString* error);

// One "key=value" entry of an ODBC connection string (the value of
// "Extended Properties", or of the ODBC page's field) and where its value
// stands in that string.
struct OdbcEntry {
    QString key;  // blanks around it removed
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;
};
// The entries of an ODBC connection string. Entries end at ";"; a value in
// braces runs to the brace that closes it, "}}" inside standing for one
// "}", and a brace that is never closed takes the rest of the string; the
// value's span runs on to the ";" that ends its entry.
QList<OdbcEntry> odbcEntries(const QString& odbc);
// odbc with the value of every password entry (passwordKeys(), however
// often it stands) replaced by mask; *secrets gets each such entry's value
// as written, in order ("" where an entry has none, which stays as it is).
QString maskOdbcPasswords(const QString& odbc, const QString& mask, QStringList* secrets);
// The reverse: the n-th password entry whose value is exactly mask gets
// back secrets[n]; a value changed from the mask stays as typed.
QString unmaskOdbcPasswords(const QString& odbc, const QString& mask, const QStringList& secrets);

// The .udl file a connection string names with "FILE NAME=" (unquoted), or
// "" when it names none.
QString fileNameOf(const QString& connectionString);
// The connection string that names the .udl file path.
QString fileNameString(const QString& path);

// The Qt SQL driver ("QSQLITE", "QPSQL", "QODBC", ...) of a provider, its
// version suffix ("MSDASQL.1") ignored; "" for an unknown provider.
QString driverForProvider(const QString& provider);
// The provider without case and version suffix ("microsoft.jet.oledb").
QString providerKey(const QString& provider);

// The names each property goes by, the usual one first.
const QStringList& dbFileKeys();  // an SQLite database file
const QStringList& hostKeys();
const QStringList& portKeys();
const QStringList& databaseKeys();  // the database on a server
const QStringList& userKeys();
const QStringList& passwordKeys();
const QStringList& odbcSourceKeys();  // a whole ODBC string, a DSN or a data source
}  // namespace DataLinkFile
