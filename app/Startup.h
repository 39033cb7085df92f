#pragma once

#include <QString>

class QTranslator;

// What the program sets up once its QApplication exists, before any window:
// the caption of the default error display (the program's caption) and
// Qt's own Chinese texts for the standard buttons and dialogs, whatever the
// machine's locale. Returns the installed translator (owned by the
// application), or nullptr when Qt's Chinese translations are not found.
QTranslator* SetUpApplication();

// Creates path as a new SQLite invoice store: the tables and the user
// admin, no password (CreateEmptyInvoiceStore). It is built under a name of
// its own beside path, the user's alone, and renamed to path only when
// whole: a failure (a full disk, a kill) leaves no file at path. A file of
// 0 bytes there is replaced. False with *error, in Chinese, when another
// file is there or the store cannot be made.
bool CreateInvoiceStoreFile(const QString& path, QString* error);

// Before anything else, what a killed backup or restore of an earlier run
// left is dealt with: a database missing next to the whole, checked copy of
// a restore in progress is that restore to finish (the copy is renamed into
// place), and the remains of killed copies are removed.
//
// The files of a user's own program folder (an installed program's folder
// under the XDG data home), made where they are missing so that the first
// start leads to the login window: database/ with the export's workbook
// template from the shared data, SysConfig.ini with the defaults,
// DataConnect.udl naming invoice.db in the folder, and that database with
// the empty store (its tables and the user admin, no password) when the
// data link names it and it does not exist. Nothing that exists is
// changed. The folders made here are the user's alone (0700), and so is
// every file (0600). Each file is made whole or not at all, so that a
// start that fails leaves nothing in the way of the next one. False with
// *error, in Chinese and naming what was missing (space, a folder that can
// be written), when something could not be made.
bool PrepareUserProgramFolder(const QString& folder, QString* error);

// The SQLite file the data link of the program folder folder names,
// absolute; "" when it names another kind of database or cannot be read.
QString LinkedSqliteFile(const QString& folder);

// The program folder of this run (ChosenProgramFolder), prepared when it
// is the user's own; what killed backups and restores left is dealt with
// in any program folder. False with *error as PrepareUserProgramFolder.
bool PrepareProgramFolder(QString* error);
