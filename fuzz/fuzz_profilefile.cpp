// ProfileFile: writing one key and reading it back. After a write
//  - the key reads back as the value written, up to what the file keeps of
//    a value: line breaks become blanks, blanks around it and one pair of
//    matching outer quotes go, characters the file's encoding (GBK, or
//    UTF-8 for a file with a byte order mark) cannot hold become '?';
//  - every other key of the file reads as before;
//  - every other line stays byte for byte, only line ends become CRLF: one
//    line is replaced, or the key line is added, or the section header and
//    the key line are appended.
// A write with a blank section or key name fails and leaves the file alone.

#include "FuzzSupport.h"
#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

struct Mode {
    bool utf8 = false;
    QByteArray encode(const QString& s) const { return utf8 ? s.toUtf8() : Gbk::fromUnicode(s); }
    QString decode(const QByteArray& b) const { return utf8 ? QString::fromUtf8(b) : Gbk::toUnicode(b); }
};

QList<QByteArray> linesOf(QByteArray data)
{
    if (data.startsWith(kBom))
        data.remove(0, kBom.size());
    QList<QByteArray> lines;
    if (data.isEmpty())
        return lines;
    lines = data.split('\n');
    if (data.endsWith('\n'))
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

QByteArray stripBlanks(QByteArray b)
{
    while (!b.isEmpty() && (b.front() == ' ' || b.front() == '\t'))
        b.remove(0, 1);
    while (!b.isEmpty() && (b.back() == ' ' || b.back() == '\t' || b.back() == '\r'))
        b.chop(1);
    return b;
}

// What is stored of a value: one line.
QString oneLine(QString v)
{
    if (v.contains(QChar(0)))
        v.truncate(v.indexOf(QChar(0)));
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v;
}

// The names a file shows: section headers and the keys of key lines.
void namesOf(const QList<QByteArray>& lines, const Mode& mode, QStringList* sections, QStringList* keys)
{
    for (const QByteArray& raw : lines) {
        const QByteArray line = stripBlanks(raw);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            const QString name = mode.decode(stripBlanks(line.mid(1, close - 1)));
            if (!sections->contains(name))
                sections->append(name);
        } else if (line.indexOf('=') > 0 && !line.startsWith(';')) {
            const QString name = mode.decode(stripBlanks(line.left(line.indexOf('='))));
            if (!keys->contains(name))
                keys->append(name);
        }
    }
}

// A name the file can hold as one: no line breaks, not blank, survives the
// encoding, and for a section no ']', for a key no '=' and no leading '['
// or ';' (those lines would be a header or a comment).
bool holdable(const QString& name, bool section, const Mode& mode)
{
    const QString t = name.trimmed();
    if (t.isEmpty() || name.contains(u'\n') || name.contains(u'\r') || mode.decode(mode.encode(t)) != t)
        return false;
    if (section)
        return !t.contains(u']');
    return !t.contains(u'=') && !t.startsWith(u'[') && !t.startsWith(u';');
}

bool sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString pickName(FuzzedDataProvider& input, const QStringList& known)
{
    if (!known.isEmpty() && input.ConsumeBool()) {
        QString name = known[input.ConsumeIntegralInRange<qsizetype>(0, known.size() - 1)];
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            return name.toUpper();
        case 1:
            return u' ' + name + u'\t';
        default:
            return name;
        }
    }
    return fuzz::utf8Text(input, 16);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Probe {
    QString section, key, value;
    bool found = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SysConfig.ini"));
    QFile::remove(path);

    FuzzedDataProvider input(data, size);
    const bool exists = input.ConsumeBool();
    const std::string content = input.ConsumeRandomLengthString(4096);
    const QByteArray before(content.data(), qsizetype(content.size()));
    if (exists) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(before) != before.size())
            std::abort();
    }
    // UTF-16 files are the unit tests' part. A file holding a NUL byte
    // (UTF-32 and unmarked UTF-16 among them) is unreadable: never written over.
    if (exists && (before.startsWith("\xFF\xFE") || before.startsWith("\xFE\xFF")))
        return 0;
    const bool unreadable = exists && before.contains('\0');
    const Mode mode{exists && before.startsWith(kBom)};
    const QList<QByteArray> oldLines = exists ? linesOf(before) : QList<QByteArray>();

    QStringList sections, keys;
    namesOf(oldLines, mode, &sections, &keys);
    const QString section = pickName(input, sections);
    const QString key = pickName(input, keys);
    const QString value = fuzz::utf16Text(input, 64);

    QList<Probe> probes;
    for (const QString& s : sections.mid(0, 24))
        for (const QString& k : keys.mid(0, 24))
            probes.append({s, k, {}, false});
    probes.append({section, key, {}, false});
    for (Probe& p : probes)
        p.value = ProfileFile::read(path, p.section, p.key, &p.found);

    const QString what = QStringLiteral("file %1\nwrite [%2] %3 = %4")
                             .arg(exists ? fuzz::escaped(before) : QStringLiteral("(none)"), fuzz::escaped(section),
                                  fuzz::escaped(key), fuzz::escaped(value));
    QString error;
    const bool written = ProfileFile::write(path, section, key, value, &error);
    const QByteArray after = fileBytes(path);

    if (unreadable) {
        FUZZ_CHECK(!written && after == before, what + QStringLiteral("\na file that cannot be read was written over"));
        return 0;
    }
    if (section.trimmed().isEmpty() || key.trimmed().isEmpty() || section.contains(QChar(0))
        || key.contains(QChar(0))) {
        FUZZ_CHECK(!written && QFile::exists(path) == exists && after == (exists ? before : QByteArray()),
                   what + QStringLiteral("\na write with a blank name or a NUL in a name changed the file"));
        return 0;
    }
    FUZZ_CHECK(written, what + QStringLiteral("\nwrite failed: ") + error);
    if (!holdable(section, true, mode) || !holdable(key, false, mode))
        return 0;  // a name the format cannot hold: only no crash is asked for

    // The written key.
    QByteArray stored = stripBlanks(mode.encode(oneLine(value)));
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') && stored.back() == stored.front())
        stored = stored.mid(1, stored.size() - 2);
    const QString expected = mode.decode(stored);
    bool found = false;
    const QString got = ProfileFile::read(path, section, key, &found);
    FUZZ_CHECK(found && got == expected, what
                                             + QStringLiteral("\nreads back %1 (found %2), want %3\nfile now %4")
                                                   .arg(fuzz::escaped(got))
                                                   .arg(found)
                                                   .arg(fuzz::escaped(expected), fuzz::escaped(after)));

    // Every other key.
    for (const Probe& p : probes) {
        if (sameName(p.section, section) && sameName(p.key, key))
            continue;
        bool nowFound = false;
        const QString now = ProfileFile::read(path, p.section, p.key, &nowFound);
        FUZZ_CHECK(nowFound == p.found && now == p.value,
                   what
                       + QStringLiteral("\n[%1] %2 was %3 (found %4), now %5 (found %6)\nfile now %7")
                             .arg(fuzz::escaped(p.section), fuzz::escaped(p.key), fuzz::escaped(p.value))
                             .arg(p.found)
                             .arg(fuzz::escaped(now))
                             .arg(nowFound)
                             .arg(fuzz::escaped(after)));
    }

    // Every other line.
    FUZZ_CHECK(after.startsWith(kBom) == mode.utf8, what + QStringLiteral("\nbyte order mark changed"));
    const QList<QByteArray> newLines = linesOf(after);
    QByteArray rebuilt = mode.utf8 ? kBom : QByteArray();
    for (const QByteArray& line : newLines)
        rebuilt += line + "\r\n";
    FUZZ_CHECK(rebuilt == after, what + QStringLiteral("\nnot CRLF lines: ") + fuzz::escaped(after));
    qsizetype head = 0;
    while (head < oldLines.size() && head < newLines.size() && oldLines[head] == newLines[head])
        ++head;
    qsizetype tail = 0;
    while (tail < oldLines.size() - head && tail < newLines.size() - head
           && oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail])
        ++tail;
    const QList<QByteArray> removed = oldLines.mid(head, oldLines.size() - head - tail);
    const QList<QByteArray> added = newLines.mid(head, newLines.size() - head - tail);
    const QByteArray keyLineEnd = '=' + mode.encode(oneLine(value));
    bool shapeOk = removed.size() <= 1 && added.size() <= 2;
    if (shapeOk && !added.isEmpty())
        shapeOk = added.last().endsWith(keyLineEnd);
    if (shapeOk && added.size() == 2)
        shapeOk = removed.isEmpty() && added.first() == '[' + mode.encode(section.trimmed()) + ']';
    FUZZ_CHECK(shapeOk, what + QStringLiteral("\nlines changed beyond the key: file now %1").arg(fuzz::escaped(after)));
    return 0;
}
