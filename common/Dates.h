#pragma once

#include <QDateTime>
#include <QString>

// "yyyy-mm-dd" optionally followed by " hh:nn:ss"; throws ConversionError.
// The result is the wall-clock reading as written, in UTC form, so that it
// never depends on the machine's time zone (read date() and time()).
QDateTime StrToDateTimeStd(const QString& text);
QDateTime MonthFirstDay(const QDateTime& date);
QDateTime MonthLastDay(const QDateTime& date);
