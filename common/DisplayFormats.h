#pragma once

// How our own windows (not the written ones, which keep their formats) show
// dates, times and sizes: one format everywhere, whatever the locale.

#include <QDate>
#include <QDateTime>
#include <QString>

// "2026-12-18".
QString DisplayDate(const QDate& date);
// "2026-12-18 09:05:00".
QString DisplayDateTime(const QDateTime& time);
// A file's size with Chinese units: "512 字节", "424.0 KB", "18.3 MB", "1.2 GB"
// (1 KB = 1024 bytes).
QString DisplaySize(qint64 bytes);
