/*
 * Reads the settings file into the shared BuyerInfo and the main window's texts, and builds the
 * certification program table. One table of keys, defaults and pointers to TBuyerInfo fields
 * drives both the read in LoadSettingsFile and DefaultBuyerInfo, so a missing key and a fresh
 * record get the same values. LoadSettingsFile must set AppPath before it builds the icon path,
 * and must fill SoftInfoList before LookUpSoftType scans it for BuyerInfo.RenZhen.
 */
#include "app/Settings.h"

#include <QFileInfo>

#include <iterator>

#include "certify/CertDbSession.h"
#include "common/Commonu.h"

const char* const DefaultWebsite = "http://www.korvane.com.cn";
const char* const DefaultCompanyName = "Korvane";

namespace {
// Ties a key of [BuyerInfo] to its default and, through a pointer to member, to the TBuyerInfo
// field it fills, so one loop can read or reset every field.
struct BuyerKey {
    const char* key;  // spelling read here; the settings window writes its own
    const char* defaultValue;
    QString TBuyerInfo::*field;
};

// In the order the file is read.
const BuyerKey kBuyerKeys[] = {
    {"GouFsh", "", &TBuyerInfo::GouFsh},
    {"GouFMc", "", &TBuyerInfo::GouFMc},
    {"GouFEmail", "", &TBuyerInfo::GouFEmail},
    {"GouFPOP3", "", &TBuyerInfo::GouFPOP3},
    {"GouFPop3Port", "110", &TBuyerInfo::GouFPop3Port},
    {"GouFSMTP", "", &TBuyerInfo::GouFSMTP},
    {"GouFSMTPPort", "25", &TBuyerInfo::GouFSMTPPort},
    {"GouFMailUser", "", &TBuyerInfo::GouFMailUser},
    {"GouFMailPsd", "", &TBuyerInfo::GouFMailPsd},
    {"RenZhen", "", &TBuyerInfo::RenZhen},
    {"RenZhenSoft", "", &TBuyerInfo::RenZhenSoft},
    {"RenZhenDb", "", &TBuyerInfo::RenZhenDb},
};
}  // namespace

MainWindowTexts LoadSettingsFile()
{
    AppPath = AddPathDelim(ProgramFolder());

    const QString file = SettingsFilePath();
    const QString section = QStringLiteral("BuyerInfo");
    for (const BuyerKey& k : kBuyerKeys) {
        QString value = ReadIniValue(file, section, QString::fromLatin1(k.key), QString::fromUtf8(k.defaultValue));
        // Only the mailbox password is stored encoded; comparing the member pointer picks it out
        // of the table without checking the key text.
        if (k.field == &TBuyerInfo::GouFMailPsd)
            value = DecodePsd(value);
        BuyerInfo.*(k.field) = value;
    }
    LoadCertDbPassword(file);

    MainWindowTexts texts;
    const QString system = QStringLiteral("System");
    texts.website = ReadIniValue(file, system, QStringLiteral("Website"), QString::fromUtf8(DefaultWebsite));
    texts.companyName =
        ReadIniValue(file, system, QStringLiteral("CompanyName"), QString::fromUtf8(DefaultCompanyName));
    texts.hotLine = ReadIniValue(file, system, QStringLiteral("HotLine"), QString());

    // Built from AppPath, so it relies on the assignment at the start of this function; when the
    // file is absent, iconPath stays empty.
    const QString icon = AppPath + QStringLiteral("Icon.ico");
    if (QFileInfo(icon).isFile())
        texts.iconPath = icon;

    // The table has to exist before the lookup that follows: for example, RenZhen "和祺" matches row
    // 2 and SoftType becomes "6", while a name not in the table gives "".
    BuildSoftInfoList();
    BuyerInfo.SoftType = LookUpSoftType(BuyerInfo.RenZhen);
    return texts;
}

TBuyerInfo DefaultBuyerInfo()
{
    TBuyerInfo b;
    // Every field listed in the table gets its default; fields outside the table keep whatever
    // TBuyerInfo's own construction gives them.
    for (const BuyerKey& k : kBuyerKeys)
        b.*(k.field) = QString::fromUtf8(k.defaultValue);
    return b;
}

void BuildSoftInfoList()
{
    struct Row {
        const char* name;
        const char* exe;
        const char* type;
        const char* db;
    };
    // Example paths are hints for the settings window: "X:\XXX" stands for
    // the install folder and "税号" for the company's tax id.
    static const Row rows[] = {
        {"", "", "", ""},
        {"天畅", R"(X:\XXX\xtsj.exe)", "9", R"(X:\XXX\db\fp_dkl.db)"},
        {"和祺", R"(X:\XXX\HQTAX.exe)", "6", R"(X:\XXX\tax.mdb)"},
        {"中兴通", R"(X:\XXX\Invoice.exe)", "2", R"(X:\XXX\ChinaZXT\Invoice\dat\税号\Invoice.mdb)"},
        {"Korvane", R"(X:\XXX\Korvane\KV_WSRZ\kv_wsrz.exe)", "5", R"(X:\XXX\Korvane\KV_WSRZ\database\Kv_wsrz.gdb)"},
        {"大连科森", R"(X:\XXX\Exe\InvoiceCert.exe)", "0", R"(X:\XXX\DATABASE\InvoiceCollectSysDb.dat)"},
        {"世纪中税", R"(X:\XXX\Exe\InvoiceCert.exe)", "0", R"(X:\XXX\database\InvoiceCollectSysDb.dat)"},
        {"航天科技", R"(X:\XXX\Exe\InvoiceCert.exe)", "0", R"(X:\XXX\DATABASE\InvoiceCollectSysDb.dat)"},
        {"沈阳沪友", R"(X:\XXX\InvClient.exe)", "8", R"(X:\XXX\dbdriver\InvClient.mdb)"},
        {"宁波高信", R"(X:\XXX\QuiccTax.exe)", "7", R"(X:\XXX\GXTAXDB.MDB)"},
        {"航天金税", R"(X:\XXX\CliNt.exe)", "4", R"(X:\XXX\税号\RzNSR9x.mdb)"},
        {"厦门网站", "", "21", ""},
        {"合肥网站", "", "4", ""},
        {"泉洲网站", "", "21", ""},
        {"深圳中税华通", R"(X:\XXX\WSRZ.exe)", "1", R"(X:\XXX\Data\wsrz.mdb)"},
        {"上海认证软件", R"(X:\XXX\eTax@SH WSRZ\bin\Wsrz.Qyd.Shell.exe)", "3",
         R"(X:\XXX\eTax@SH WSRZ\Data\DefaultGroup\税号\WSRZ.mdb)"},
        {"河南航天金税", R"(X:\MDL\39#\HtjsDklcj\HtjsDklCj.exe)", "24", ""},
    };
    // Cleared first, so a second call rebuilds the same 17 rows instead of appending another copy
    // after them.
    SoftInfoList.clear();
    SoftInfoList.reserve(int(std::size(rows)));
    for (const Row& r : rows)
        SoftInfoList.append(softinfo{QString::fromUtf8(r.name), QString::fromUtf8(r.exe), QString::fromUtf8(r.type),
                                     QString::fromUtf8(r.db)});
}

QString LookUpSoftType(const QString& name)
{
    // Starts at row 1, so the empty row 0 never matches; an empty name therefore yields "" from
    // the fallthrough rather than row 0's empty type.
    for (int row = 1; row < SoftInfoList.size(); ++row) {
        if (SoftInfoList[row].SoftName == name)
            return SoftInfoList[row].SoftType;
    }
    return QString();
}
