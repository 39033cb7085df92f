// The data link: an init string parsed into a link and rebuilt from it
// reads back as the same link (provider, the keys as first written and in
// their order, the values), and the rebuilt string is stable; a data link
// file written with an init string reads back with that string; any bytes
// in a data link file are read without harm, and what is read survives
// a write and a read. Any string written to a data link file reads back
// without its surrounding blanks, or the write fails and says why (the file
// holds one line, and a line that is blank or starts with ';' is skipped).
// An ODBC string with its passwords masked shows no password entry but
// the mask or an empty one, and unmasking gives the string back.

#include "FuzzSupport.h"
#include "platform/sql/Database.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString describe(const DataLink& link)
{
    QString out = QStringLiteral("provider %1").arg(fuzz::escaped(link.provider));
    for (const QString& k : link.keys)
        out += QStringLiteral("; %1 -> %2").arg(fuzz::escaped(k), fuzz::escaped(link.value(k)));
    return out;
}

bool sameLink(const DataLink& a, const DataLink& b)
{
    return a.provider == b.provider && a.keys == b.keys && a.properties == b.properties;
}

QString tempPath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("DataConnect.udl"));
}

// What one line of a data link file can hold as its init string.
bool fitsOneLine(const QString& init)
{
    const QString t = init.trimmed();
    return !t.isEmpty() && !t.startsWith(u';') && !t.contains(u'\n') && !t.contains(u'\r');
}

void checkFileRoundTrip(const QString& init, const QString& context)
{
    const QString path = tempPath();
    QString error;
    if (!DataLinkFile::write(path, init, &error)) {
        FUZZ_CHECK(!fitsOneLine(init) && !error.isEmpty(), context + QStringLiteral("\nwrite failed: ") + error);
        return;
    }
    QString back;
    const bool read = DataLinkFile::read(path, &back, &error);
    FUZZ_CHECK(read && back == init, context
                                         + QStringLiteral("\nfile written with %1 reads back %2")
                                               .arg(fuzz::escaped(init), read ? fuzz::escaped(back) : error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange(0, 3);
    if (mode == 3) {
        const QString mask = QStringLiteral("******");
        const QString odbc = fuzz::utf8Text(input, 512);
        QStringList secrets;
        const QString masked = DataLinkFile::maskOdbcPasswords(odbc, mask, &secrets);
        const QString context =
            QStringLiteral("ODBC string %1\nmasked %2").arg(fuzz::escaped(odbc), fuzz::escaped(masked));
        for (const DataLinkFile::OdbcEntry& e : DataLinkFile::odbcEntries(masked)) {
            const QString value = masked.mid(e.valueStart, e.valueLength);
            bool password = false;
            for (const QString& k : DataLinkFile::passwordKeys())
                password = password || e.key.compare(k, Qt::CaseInsensitive) == 0;
            FUZZ_CHECK(!password || value == mask || value.trimmed().isEmpty(),
                       context + QStringLiteral("\nshows %1=%2").arg(fuzz::escaped(e.key), fuzz::escaped(value)));
        }
        const QString back = DataLinkFile::unmaskOdbcPasswords(masked, mask, secrets);
        FUZZ_CHECK(back == odbc, context + QStringLiteral("\nunmasks to %1").arg(fuzz::escaped(back)));
        return 0;
    }
    if (mode == 2) {
        const QString text = fuzz::utf8Text(input, 256);
        const QString path = tempPath();
        QFile::remove(path);
        QString error;
        if (!DataLinkFile::write(path, text, &error)) {
            FUZZ_CHECK(!error.isEmpty() && !QFile::exists(path),
                       QStringLiteral("writing %1 failed without a message or left a file").arg(fuzz::escaped(text)));
            return 0;
        }
        QString back;
        const bool read = DataLinkFile::read(path, &back, &error);
        FUZZ_CHECK(read && back == text.trimmed(), QStringLiteral("file written with %1 reads back %2")
                                                       .arg(fuzz::escaped(text), read ? fuzz::escaped(back) : error));
        return 0;
    }
    if (mode == 1) {
        const QString text = fuzz::utf8Text(input, 1024);
        DataLink link;
        QString error;
        if (!DataLinkFile::parseInitString(text, &link, &error))
            return 0;
        const QString context = QStringLiteral("init string %1\nparsed %2").arg(fuzz::escaped(text), describe(link));
        const QString rebuilt = DataLinkFile::toInitString(link);
        DataLink again;
        FUZZ_CHECK(DataLinkFile::parseInitString(rebuilt, &again, &error),
                   context + QStringLiteral("\nrebuilt %1 does not parse: %2").arg(fuzz::escaped(rebuilt), error));
        FUZZ_CHECK(sameLink(link, again),
                   context + QStringLiteral("\nrebuilt %1 parses as %2").arg(fuzz::escaped(rebuilt), describe(again)));
        FUZZ_CHECK(DataLinkFile::toInitString(again) == rebuilt,
                   context + QStringLiteral("\nrebuilding %1 again changes it").arg(fuzz::escaped(rebuilt)));
        checkFileRoundTrip(rebuilt, context + QStringLiteral("\nrebuilt %1").arg(fuzz::escaped(rebuilt)));
        return 0;
    }

    // A data link file of any bytes.
    const std::string raw = input.ConsumeRemainingBytesAsString();
    const QString path = tempPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(raw.data(), qint64(raw.size())) != qint64(raw.size()))
            std::abort();
    }
    QString init;
    QString error;
    if (!DataLinkFile::read(path, &init, &error))
        return 0;
    const QString context = QStringLiteral("file %1").arg(fuzz::escaped(QByteArray(raw.data(), qsizetype(raw.size()))));
    FUZZ_CHECK(!init.isEmpty() && init == init.trimmed() && !init.contains(u'\n') && !init.contains(u'\r'),
               context + QStringLiteral("\nreads as %1").arg(fuzz::escaped(init)));
    checkFileRoundTrip(init, context);
    DataLink link;
    DataLinkFile::parseInitString(init, &link, &error);
    return 0;
}
