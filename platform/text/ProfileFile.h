#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Windows profile ("ini") files as the companion programs read and write
// them: "[Section]" headers, "Key=Value" lines, section and key names
// matched without regard to case, each value one line of GBK bytes, CRLF
// line ends. A file saved with a byte order mark as UTF-8, UTF-16LE or
// UTF-16BE is read in that encoding and written back in it. Writing keeps
// every other line (comments, unknown sections, blank lines) exactly as it
// was and replaces the file atomically; a file the program creates is
// readable by its owner only. A file in an encoding that cannot be read
// (UTF-32, UTF-16 without a mark: NUL bytes) reads as missing and is never
// written over.
namespace ProfileFile {

// The value of key in section, or std::nullopt-like: *found is set to false
// and an empty string returned when the file, section or key is missing or
// the file cannot be read. A key present with an empty value is found.
QString read(const QString& path, const QString& section, const QString& key, bool* found = nullptr);

// Sets key in section to value, creating the file, the section and the key
// as needed. Writes a temporary file beside the target, flushes it and
// renames it over the target, so a reader never sees half a file and a
// failed write leaves the old file untouched. Returns false and sets
// *error when the write cannot be done.
bool write(const QString& path, const QString& section, const QString& key, const QString& value,
           QString* error = nullptr);

// Sets several keys of one section in one replacement of the file, in the
// order given: either all of them reach the file or none does.
using KeyValues = QList<QPair<QString, QString>>;
bool write(const QString& path, const QString& section, const KeyValues& values, QString* error = nullptr);

// The index of the first character of value that the file at path cannot
// hold in its encoding (GBK for a file that does not exist yet, which is how
// write() creates it), or -1 when it holds them all. Such a character would
// be written as something else; write() does not refuse it.
qsizetype firstUnwritable(const QString& path, const QString& value);

// Adds key=value as a line of its own at the end of section, even when the
// section holds the key already (a log keeps every entry; readers of the
// file see them all). Written atomically as write() does.
bool append(const QString& path, const QString& section, const QString& key, const QString& value,
            QString* error = nullptr);
// Adds several key=value lines at the end of section, in the order given, in
// one replacement of the file: a log's entries of one run reach the file all
// together or not at all, and a long log is rewritten once, not once a line.
bool append(const QString& path, const QString& section, const KeyValues& values, QString* error = nullptr);

}  // namespace ProfileFile
