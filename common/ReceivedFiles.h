#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

class DbConnection;

// The received e-invoice files, kept beside the invoice database so that
// the original of an invoice can always be shown: received/yyyy-mm/<key>.<ext>
// for the invoices stored, received/未能导入/ for the files refused, each
// with a note of its reason.

// received/ beside the SQLite database file the connection has open, else
// (a database on a server) in the program folder.
QString ReceivedFolder(const DbConnection& conn);

// The folder of the refused files inside receivedFolder.
QString RefusedFolder(const QString& receivedFolder);

// Writes bytes whole (a temporary file renamed into place) as
// <receivedFolder>/<yyyy-MM of month>/<key>.<extension>; a file of that name
// is replaced. Returns its path, or "" with *error. key must be letters and
// digits, extension letters only: they name a file.
QString KeepReceivedFile(const QString& receivedFolder, const QString& key, const QString& extension,
                         const QByteArray& bytes, const QDate& month, QString* error = nullptr);

// The kept original of the invoice key (the newest when several months hold
// one); "" when there is none.
QString FindReceivedFile(const QString& receivedFolder, const QString& key);

// Writes bytes as <RefusedFolder>/<the name part of fileName> (a free name
// when that is taken) and beside it <that name>.原因.txt holding reason.
// Returns the path, or "" with *error.
QString KeepRefusedFile(const QString& receivedFolder, const QString& fileName, const QByteArray& bytes,
                        const QString& reason, QString* error = nullptr);
