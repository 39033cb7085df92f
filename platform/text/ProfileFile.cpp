#include "platform/text/ProfileFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/text/Gbk.h"

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");
const QByteArray kUtf32LeBom("\xFF\xFE\x00\x00", 4);
const QByteArray kUtf32BeBom("\x00\x00\xFE\xFF", 4);

// How the file's text is stored. GBK is the companion programs' own; an
// editor may have saved the file as UTF-8 or UTF-16 with a byte order mark
// (the Windows profile routines read and write UTF-16 files as such). The
// file is written back in the form it was read in.
enum class Encoding { Gbk, Utf8, Utf16Le, Utf16Be, Unreadable };

// The file as lines without their terminators. UTF-16 text is held as
// UTF-8 while it is worked on, so the line grammar sees ASCII bytes.
struct Lines {
    QList<QByteArray> lines;
    Encoding encoding = Encoding::Gbk;

    bool unicode() const { return encoding != Encoding::Gbk; }
    QString decode(const QByteArray& bytes) const
    {
        return unicode() ? QString::fromUtf8(bytes) : Gbk::toUnicode(bytes);
    }
    QByteArray encode(const QString& text) const { return unicode() ? text.toUtf8() : Gbk::fromUnicode(text); }
};

// The file's bytes as UTF-8 or GBK text, or Unreadable (UTF-32, UTF-16
// without a mark or with broken surrogates: anything holding NUL bytes).
Encoding toWorkingBytes(QByteArray* data)
{
    if (data->startsWith(kUtf32LeBom) || data->startsWith(kUtf32BeBom))
        return Encoding::Unreadable;
    Encoding encoding = Encoding::Gbk;
    if (data->startsWith(kUtf8Bom)) {
        data->remove(0, kUtf8Bom.size());
        encoding = Encoding::Utf8;
    } else if (data->startsWith(kUtf16LeBom) || data->startsWith(kUtf16BeBom)) {
        encoding = data->startsWith(kUtf16LeBom) ? Encoding::Utf16Le : Encoding::Utf16Be;
        if (data->size() % 2 != 0)
            return Encoding::Unreadable;
        QStringDecoder decoder(encoding == Encoding::Utf16Le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = decoder.decode(data->mid(2));
        if (decoder.hasError())
            return Encoding::Unreadable;
        *data = text.toUtf8();
    }
    if (data->contains('\0'))
        return Encoding::Unreadable;
    return encoding;
}

QByteArray fromWorkingBytes(const QByteArray& data, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return kUtf8Bom + data;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        QStringEncoder encoder(encoding == Encoding::Utf16Le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QByteArray bytes = encoder.encode(QString::fromUtf8(data));
        return (encoding == Encoding::Utf16Le ? kUtf16LeBom : kUtf16BeBom) + bytes;
    }
    default:
        return data;
    }
}

Lines splitLines(QByteArray data)
{
    Lines result;
    result.encoding = toWorkingBytes(&data);
    if (result.encoding == Encoding::Unreadable || data.isEmpty())
        return result;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype stop = end;
        if (stop > start && data.at(stop - 1) == '\r')
            --stop;
        result.lines.append(data.mid(start, stop - start));
        start = end + 1;
    }
    return result;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(const QByteArray& bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && isBlank(bytes.at(b)))
        ++b;
    while (e > b && (isBlank(bytes.at(e - 1)) || bytes.at(e - 1) == '\r'))
        --e;
    return bytes.mid(b, e - b);
}

// The section name when line is a "[name]" header.
bool sectionHeader(const QByteArray& line, QByteArray* name)
{
    const QByteArray t = trimmed(line);
    if (!t.startsWith('['))
        return false;
    qsizetype close = t.indexOf(']');
    if (close < 0)
        close = t.size();
    *name = trimmed(t.mid(1, close - 1));
    return true;
}

// Key and raw value when line is a "key=value" entry (comments are not).
bool keyLine(const QByteArray& line, QByteArray* key, QByteArray* value)
{
    const QByteArray t = trimmed(line);
    if (t.isEmpty() || t.startsWith(';'))
        return false;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return false;
    *key = trimmed(t.left(eq));
    if (key->isEmpty())
        return false;
    *value = trimmed(t.mid(eq + 1));
    return true;
}

bool sameName(const Lines& file, const QByteArray& bytes, const QString& name)
{
    return file.decode(bytes).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

// Where section and key stand in the file.
struct Location {
    qsizetype section = -1;    // header line of the first matching section
    qsizetype key = -1;        // first matching key line in that section
    qsizetype lastEntry = -1;  // last non-blank line of that section
    QByteArray keyName;        // the key as spelt in the file
    QByteArray value;          // its value, blanks trimmed
};

Location locate(const Lines& file, const QString& section, const QString& key)
{
    Location loc;
    bool inSection = false;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QByteArray& line = file.lines.at(i);
        QByteArray name;
        if (sectionHeader(line, &name)) {
            if (inSection)
                break;  // the first matching section is the one that counts
            if (sameName(file, name, section)) {
                inSection = true;
                loc.section = i;
                loc.lastEntry = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!trimmed(line).isEmpty())
            loc.lastEntry = i;
        QByteArray k;
        QByteArray v;
        if (loc.key < 0 && keyLine(line, &k, &v) && sameName(file, k, key)) {
            loc.key = i;
            loc.keyName = k;
            loc.value = v;
        }
    }
    return loc;
}

bool readFile(const QString& path, QByteArray* data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// A value is one line: line breaks inside it would end it early and turn
// the rest into lines of their own. It also ends at a NUL, as the other
// programs' strings do; written into the file, a NUL would make the whole
// file unreadable.
QString oneLine(QString value)
{
    const qsizetype nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

}  // namespace

namespace ProfileFile {

QString read(const QString& path, const QString& section, const QString& key, bool* found)
{
    if (found)
        *found = false;
    QByteArray data;
    if (!readFile(path, &data))
        return QString();
    const Lines file = splitLines(data);
    const Location loc = locate(file, section, key);
    if (loc.key < 0)
        return QString();
    QByteArray value = loc.value;
    // A value in matching quotes loses them, as the Windows routines do.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    if (found)
        *found = true;
    return file.decode(value);
}

namespace {

// Sets the keys in one replacement of the file. asNewLines adds each as a
// line of its own even where the section holds the key already.
bool store(const QString& path, const QString& section, const KeyValues& values, QString* error, bool asNewLines)
{
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QStringList names = {section};
    for (const auto& kv : values)
        names << kv.first;
    for (const QString& name : std::as_const(names)) {
        if (name.trimmed().isEmpty())
            return fail(QStringLiteral("写入 %1 失败: 节名或键名为空").arg(path));
        if (name.contains(QChar(0)))
            return fail(QStringLiteral("写入 %1 失败: 节名或键名含有空字符，文件未作改动").arg(path));
    }

    QByteArray data;
    const bool existed = QFile::exists(path);
    if (existed && !readFile(path, &data))
        return fail(QStringLiteral("读取 %1 失败").arg(path));
    Lines file = splitLines(data);
    if (file.encoding == Encoding::Unreadable)
        return fail(QStringLiteral("无法写入 %1: 文件的字符编码无法识别，文件未作改动").arg(path));
    if (asNewLines && !values.isEmpty()) {
        // The section is looked for once: a log of many thousand lines is
        // read through once a run, not once an entry.
        QList<QByteArray> entries;
        for (const auto& [key, value] : values)
            entries.append(file.encode(key.trimmed()) + '=' + file.encode(oneLine(value)));
        const Location loc = locate(file, section, values.front().first);
        if (loc.section >= 0) {
            QList<QByteArray> lines;
            lines.reserve(file.lines.size() + entries.size());
            lines.append(file.lines.mid(0, loc.lastEntry + 1));
            lines.append(entries);
            lines.append(file.lines.mid(loc.lastEntry + 1));
            file.lines = std::move(lines);
        } else {
            file.lines.append('[' + file.encode(section.trimmed()) + ']');
            file.lines.append(entries);
        }
    }
    for (const auto& [key, value] : asNewLines ? KeyValues() : values) {
        const Location loc = locate(file, section, key);
        if (loc.key >= 0 && !asNewLines) {
            file.lines[loc.key] = loc.keyName + '=' + file.encode(oneLine(value));
        } else {
            const QByteArray entry = file.encode(key.trimmed()) + '=' + file.encode(oneLine(value));
            if (loc.section >= 0) {
                file.lines.insert(loc.lastEntry + 1, entry);
            } else {
                file.lines.append('[' + file.encode(section.trimmed()) + ']');
                file.lines.append(entry);
            }
        }
    }

    QByteArray text;
    for (const QByteArray& line : file.lines)
        text += line + "\r\n";
    const QByteArray out = fromWorkingBytes(text, file.encoding);

    // Unbuffered, so that a short write (disk full) shows in write()'s
    // result instead of being lost in the flush when the file is closed.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("无法写入 %1: %2").arg(path, target.errorString()));
    // The settings file holds the mailbox password: a file made here is
    // its owner's alone. A file that exists keeps the mode it was given.
    if (!existed)
        target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (target.write(out) != out.size() || target.error() != QFileDevice::NoError) {
        const QString why = target.errorString();
        target.cancelWriting();
        return fail(QStringLiteral("无法写入 %1: %2").arg(path, why));
    }
    if (!target.commit())
        return fail(QStringLiteral("无法写入 %1: %2").arg(path, target.errorString()));
    return true;
}

}  // namespace

bool write(const QString& path, const QString& section, const QString& key, const QString& value, QString* error)
{
    return store(path, section, KeyValues{{key, value}}, error, false);
}

bool write(const QString& path, const QString& section, const KeyValues& values, QString* error)
{
    return store(path, section, values, error, false);
}

qsizetype firstUnwritable(const QString& path, const QString& value)
{
    QByteArray data;
    const Encoding encoding = readFile(path, &data) ? toWorkingBytes(&data) : Encoding::Gbk;
    if (encoding == Encoding::Gbk)
        return Gbk::firstUnencodable(value);
    // The Unicode forms hold every character; half a surrogate pair is none.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate())
            ++i;
        else if (value[i].isSurrogate())
            return i;
    }
    return -1;
}

bool append(const QString& path, const QString& section, const QString& key, const QString& value, QString* error)
{
    return store(path, section, KeyValues{{key, value}}, error, true);
}

bool append(const QString& path, const QString& section, const KeyValues& values, QString* error)
{
    return store(path, section, values, error, true);
}

}  // namespace ProfileFile
