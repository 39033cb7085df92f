/*
 * Reads and writes single values of profile files through ProfileFile, with a different failure
 * policy for each function. ReadIniValue falls back to the default when the key is absent or
 * anything throws. WriteIniValue throws AppError, and SaveIniValue reports failure as false.
 */
#include "common/IniValues.h"

#include <QFileInfo>

#include "platform/AppError.h"
#include "platform/text/ProfileFile.h"

QString ReadIniValue(const QString& file, const QString& section, const QString& key, const QString& defaultValue)
{
    try {
        bool found = false;
        const QString value = ProfileFile::read(file, section, key, &found);
        return found ? value : defaultValue;
    } catch (...) {
        return defaultValue;
    }
}

bool WriteIniValue(const QString& file, const QString& section, const QString& key, const QString& value,
                   bool createFile)
{
    if (!createFile && !QFileInfo::exists(file))
        return false;
    QString error;
    if (!ProfileFile::write(file, section, key, value, &error))
        throw AppError(error.isEmpty() ? QStringLiteral("无法写入文件 %1").arg(file) : error);
    return true;
}

bool SaveIniValue(const QString& file, const QString& section, const QString& key, const QString& value)
{
    try {
        return ProfileFile::write(file, section, key, value);
    } catch (...) {
        return false;
    }
}
