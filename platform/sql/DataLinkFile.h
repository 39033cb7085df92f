#pragma once

// The data link grammar, in one place: the connection string
// ("FILE NAME=<path of a .udl file>" or an OLE DB init string
// "Provider=...;Data Source=...;..."), the .udl file that holds it, the
// providers this system opens and the names each property goes by.

#include <QHash>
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
