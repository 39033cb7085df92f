#pragma once

#include <QDateTime>
#include <QString>

// "yyyy-mm-dd" optionally followed by " hh:nn:ss"; throws ConversionError.
QDateTime StrToDateTimeStd(const QString& text);
QDateTime MonthFirstDay(const QDateTime& date);
QDateTime MonthLastDay(const QDateTime& date);
