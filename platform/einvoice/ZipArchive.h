#pragma once

// Zip files from outside (an OFD is one, a mail attachment may be one):
// expanded in memory with limits, so that a crafted file can neither fill
// the memory nor name a place outside the archive.

#include <QByteArray>
#include <QString>
#include <QVector>

struct ZipEntry {
    QString path;  // '/'-separated, relative, never climbing out
    QByteArray data;
};

struct ZipLimits {
    int maxEntries = 2000;
    qint64 maxEntrySize = 64 * 1024 * 1024;
    qint64 maxTotalSize = 256 * 1024 * 1024;
    // An entry expanding more than this many times its stored size, once
    // past a megabyte, is taken for a zip bomb.
    int maxRatio = 200;
};

// The file starts as a zip does (a local header, or an empty archive).
bool LooksLikeZip(const QByteArray& bytes);

// Every file entry of the archive (folders left out). False with a reason
// in Chinese when the archive is damaged or truncated, holds too many or
// too large entries, expands suspiciously far, or names a path that climbs
// out of it ("../", an absolute path, a drive); nothing is returned then.
bool ExpandZip(const QByteArray& bytes, QVector<ZipEntry>* entries, QString* reason, const ZipLimits& limits = {});

// The entry at path (compared without case, '\' taken as '/', a leading
// '/' ignored), or nullptr.
const ZipEntry* FindZipEntry(const QVector<ZipEntry>& entries, const QString& path);
