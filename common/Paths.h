#pragma once

#include <QString>

// The folder of the running executable, or the folder set by
// SetProgramFolder (tests and tools point the system at another folder).
QString ProgramFolder();
void SetProgramFolder(const QString& folder);  // "" restores the executable's folder

// Appends the platform's path separator unless the last character is one.
QString AddPathDelim(const QString& path);
