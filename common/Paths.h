#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its files. The program folder holds the
// settings, the data link, the logs and database/, and is shared with the
// companion receiving program:
// - FPRZ_HOME, when set, names it;
// - otherwise the executable's own folder when it holds SysConfig.ini or
//   DataConnect.udl (a copied program folder, the demo);
// - otherwise the user's own folder under the XDG data home
//   (~/.local/share/fprz), for an installed program whose folder nobody
//   may write.
// The names of the program folder's settings file and data link file.
extern const char* const SettingsFileName;  // "SysConfig.ini"
extern const char* const DataLinkFileName;  // "DataConnect.udl"

enum class ProgramFolderKind { Set, Environment, Executable, User };

struct ProgramFolderChoice {
    QString folder;
    ProgramFolderKind kind;
};

// The rules above for explicit inputs: home is the value of FPRZ_HOME ("" when
// unset), dataHome the XDG data home.
ProgramFolderChoice ChooseProgramFolder(const QString& executableFolder, const QString& home, const QString& dataHome);
// The rules above for this process, unless SetProgramFolder named a folder.
ProgramFolderChoice ChosenProgramFolder();
// The XDG data home of the base directory rules: xdgDataHome (the value of
// XDG_DATA_HOME) when it is an absolute path, else userHome/.local/share; a
// relative value is ignored, as the rules say.
QString XdgDataHome(const QString& xdgDataHome, const QString& userHome);
// Makes a relative FPRZ_HOME absolute, against the current folder of the
// start, so that the program folder stays where it was when a later step
// (opening the certification program) changes the current folder. Called
// once, at start, before anything reads the program folder; programs
// started later inherit the absolute value.
void FixProgramFolderEnvironment();
QString ProgramFolder();
// Tests and tools point the system at another folder; "" restores the rules.
void SetProgramFolder(const QString& folder);
// SysConfig.ini of the program folder (of folder), the one file of the
// settings every unit reads and writes.
QString SettingsFilePath();
QString SettingsFilePath(const QString& folder);

// Folders that may hold the program's shared read-only data (the export's
// workbook template, the manual), searched in this order: the executable's
// folder (a build folder keeps them beside the program), ../share/fprz
// beside it (an installation under any prefix, or unpacked anywhere), then
// /usr/share/fprz.
QStringList DefaultSharedDataFolders(const QString& executableFolder);
// DefaultSharedDataFolders of this process, unless SetSharedDataFolders
// named others (tests; an empty list restores the default).
QStringList SharedDataFolders();
void SetSharedDataFolders(const QStringList& folders);
// The path of relative (e.g. "manual/index.html") in the first shared data
// folder that has it as a file; "" when none does.
QString FindSharedDataFile(const QString& relative);

// Appends the platform's path separator unless the last character is one.
QString AddPathDelim(const QString& path);
