#pragma once

#include <QString>

// Values of GBK ini files (SysConfig.ini) by section and key.
QString ReadIniValue(const QString& file, const QString& section, const QString& key, const QString& defaultValue);
// createFile false and no file: writes nothing, returns false. A failed
// write throws AppError.
bool WriteIniValue(const QString& file, const QString& section, const QString& key, const QString& value,
                   bool createFile);
// As WriteIniValue creating the file, but a failure only returns false.
bool SaveIniValue(const QString& file, const QString& section, const QString& key, const QString& value);
