#pragma once

#include <QString>

class QTranslator;

// What the program sets up once its QApplication exists, before any window:
// the caption of the default error display (the program's caption) and
// Qt's own Chinese texts for the standard buttons and dialogs, whatever the
// machine's locale. Returns the installed translator (owned by the
// application), or nullptr when Qt's Chinese translations are not found.
QTranslator* SetUpApplication();

// The files of a user's own program folder (an installed program's folder
// under the XDG data home), made where they are missing so that the first
// start leads to the login window: database/ with the export's workbook
// template from the shared data, SysConfig.ini with the defaults,
// DataConnect.udl naming invoice.db in the folder, and that database with
// the empty store (its tables and the user admin, no password) when the
// data link names it and it does not exist. Nothing that exists is
// changed. False with *error when something could not be made.
bool PrepareUserProgramFolder(const QString& folder, QString* error);

// The program folder of this run (ChosenProgramFolder), prepared when it
// is the user's own. False with *error as PrepareUserProgramFolder.
bool PrepareProgramFolder(QString* error);
