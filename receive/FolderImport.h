#pragma once

#include <QString>

#include "receive/FileReceiver.h"

class QTextStream;

// What fprz-receive --folder ends with.
enum FolderImportExit {
    kFolderImportAllStored = 0,  // every file stored or a duplicate
    kFolderImportSomeRefused = 1,
    kFolderImportNoDatabase = 2,
};

// Imports every file under folder (recursively) into the invoice database
// of the program folder, printing a line a file (the file, then the invoice
// key or the reason) and a closing count on out; the database's failure to
// open goes to err.
int RunFolderImport(const QString& folder, const EInvoiceReader& reader, QTextStream& out, QTextStream& err);
