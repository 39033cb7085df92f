// The OFD reader and the zip expander beneath it. An input starting with
// "@@ " is a package written out as text (each entry a line "@@ <path>"
// followed by its content), read without a zip so that the fuzzer reaches
// the XML of OFD.xml, Document.xml, the tags and the pages; any other
// input is a zip file. Either is read or refused with a reason; an
// accepted reading satisfies the checks (fuzz/EInvoiceFuzz.h); an expanded
// archive never holds a path that climbs out.

#include "EInvoiceFuzz.h"
#include "platform/einvoice/EInvoiceOfd.h"
#include "platform/einvoice/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith("@@ ")) {
        QVector<ZipEntry> entries;
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            const qsizetype nameEnd = bytes.indexOf('\n', pos);
            if (nameEnd < 0)
                break;
            const QString path = QString::fromUtf8(bytes.mid(pos + 3, nameEnd - pos - 3)).trimmed();
            qsizetype next = bytes.indexOf("\n@@ ", nameEnd);
            if (next < 0)
                next = bytes.size();
            entries.append({path, bytes.mid(nameEnd + 1, next - nameEnd - 1)});
            pos = next + 1;
        }
        fuzz::checkReading(ReadEInvoiceOfdEntries(entries));
        return 0;
    }
    QVector<ZipEntry> entries;
    QString reason;
    if (ExpandZip(bytes, &entries, &reason)) {
        for (const ZipEntry& e : entries)
            FUZZ_CHECK(!e.path.isEmpty() && !e.path.startsWith(u'/')
                           && !e.path.split(u'/').contains(QStringLiteral("..")),
                       fuzz::escaped(e.path));
    } else {
        FUZZ_CHECK(!reason.isEmpty() && entries.isEmpty(), reason);
    }
    fuzz::checkReading(ReadEInvoiceOfd(bytes));
    return 0;
}
