/*
 * Expands a zip archive held in memory into path and data pairs through libzip, and looks entries
 * up by path. EntryName decodes each raw entry name and SafePath normalises it or rejects it.
 * ExpandZip checks every entry's header sizes against ZipLimits before opening it. It also reads
 * no more than one byte past the declared size, so a header that understates the size is caught.
 * The output vector is filled only when the whole archive passes; on any refusal it stays empty.
 */
#include "platform/einvoice/ZipArchive.h"

#include "platform/text/Gbk.h"

#include <QStringDecoder>

#include <memory>
#include <zip.h>

namespace {

struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back, which suits a read-only
    // buffer.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Entry names are UTF-8 when the archive says so; Chinese archivers of the
// past wrote GBK without saying it.
QString EntryName(const char* raw)
{
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8(bytes);
    // Invalid UTF-8 sets the decoder's error flag, and only then are the bytes read as GBK.
    if (!utf8.hasError())
        return asUtf8;
    return Gbk::toUnicode(bytes);
}

// The name as a safe relative path, or "" when it climbs out.
QString SafePath(QString name)
{
    // Backslashes count as separators, so "..\x" is caught too. Empty and "." parts are dropped:
    // "a/./b//c" gives "a/b/c", while "a/../b" gives "".
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':'))
        return {};
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& part : parts) {
        if (part == u"..")
            return {};
        if (part != u".")
            kept << part;
    }
    return kept.join(u'/');
}

}  // namespace

bool LooksLikeZip(const QByteArray& bytes)
{
    // These are the local-header and end-of-central-directory signatures, the second being what an
    // empty archive starts with.
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04")) || bytes.startsWith(QByteArrayLiteral("PK\x05\x06"));
}

bool ExpandZip(const QByteArray& bytes, QVector<ZipEntry>* entries, QString* reason, const ZipLimits& limits)
{
    QString scratch;
    if (!reason)
        reason = &scratch;
    // Cleared first and assigned only at the end, so every false return leaves it empty.
    entries->clear();
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 libzip neither copies nor frees the buffer, so bytes must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        *reason = QStringLiteral("压缩包无法读取");
        return false;
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // A failed open leaves the source with the caller. After a successful open the archive
        // owns it.
        zip_source_free(source);
        zip_error_fini(&error);
        *reason = QStringLiteral("压缩包已损坏或不完整");
        return false;
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > limits.maxEntries) {
        *reason = QStringLiteral("压缩包内的文件过多（%1 个，至多 %2 个）").arg(count).arg(limits.maxEntries);
        return false;
    }
    QVector<ZipEntry> out;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Raw names go to EntryName, which decides between UTF-8 and GBK.
        if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            *reason = QStringLiteral("压缩包已损坏或不完整");
            return false;
        }
        const QString name = EntryName(st.name);
        const bool folder = name.endsWith(u'/') || name.endsWith(u'\\');
        const QString path = SafePath(name);
        // A folder such as "./" reduces to "", so it is tested with a name appended: "./x" gives
        // "x" and passes, while "../x" still fails.
        if (path.isEmpty() && !(folder && SafePath(name + u'x') == u'x')) {
            *reason = QStringLiteral("压缩包内的路径越出了压缩包：%1").arg(name.left(100));
            return false;
        }
        if (folder)
            continue;
        const qint64 declared = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
        const qint64 stored = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        if (declared < 0 || declared > limits.maxEntrySize || total + declared > limits.maxTotalSize) {
            *reason = QStringLiteral("压缩包内的文件解开后过大：%1").arg(path.left(100));
            return false;
        }
        // For example, 2 MiB declared from 8 KiB stored is 256 times, more than 200, so it is
        // refused. A stored size of 0 counts as 1.
        if (declared > 1024 * 1024 && declared / qMax<qint64>(stored, 1) > limits.maxRatio) {
            *reason = QStringLiteral("压缩包内的文件压缩比异常（%1 倍），疑为压缩炸弹：%2")
                          .arg(declared / qMax<qint64>(stored, 1))
                          .arg(path.left(100));
            return false;
        }
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!file) {
            *reason = QStringLiteral("压缩包内的文件无法解开：%1").arg(path.left(100));
            return false;
        }
        // The sizes in the headers are the archive's word only: never read
        // past what it declared, and a file longer than that is refused.
        QByteArray data(declared + 1, Qt::Uninitialized);
        qint64 got = 0;
        while (got < data.size()) {
            const zip_int64_t n = zip_fread(file.get(), data.data() + got, zip_uint64_t(data.size() - got));
            if (n < 0) {
                *reason = QStringLiteral("压缩包已损坏或不完整：%1").arg(path.left(100));
                return false;
            }
            if (n == 0)
                break;
            got += n;
        }
        if (got != declared) {
            *reason = QStringLiteral("压缩包已损坏或不完整：%1").arg(path.left(100));
            return false;
        }
        data.truncate(got);
        total += got;
        out.append({path, data});
    }
    *entries = std::move(out);
    return true;
}

const ZipEntry* FindZipEntry(const QVector<ZipEntry>& entries, const QString& path)
{
    // The path is normalised the same way stored paths are. The first case-insensitive match wins,
    // and the pointer stays valid only while entries is unchanged.
    const QString wanted = SafePath(path);
    for (const ZipEntry& e : entries)
        if (e.path.compare(wanted, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}
