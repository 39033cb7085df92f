#pragma once

#include <QString>

// The three texts of the main window that come from SysConfig.ini, and the
// logo file when the program folder has one.
struct MainWindowTexts {
    QString website;      // [System] Website  -> lbWeb
    QString companyName;  // [System] CompanyName -> lbCompany
    QString hotLine;      // [System] HotLine -> lbHotLine
    QString iconPath;     // AppPath + "Icon.ico" when that file exists, else ""
};

// Defaults of the two vendor texts when SysConfig.ini has none.
extern const char* const DefaultWebsite;
extern const char* const DefaultCompanyName;

// The reading half of the main window's LoadSettings: sets AppPath, reads
// [BuyerInfo] into BuyerInfo (the mailbox password through DecodePsd) and the
// certification database password, builds SoftInfoList and looks up
// BuyerInfo.SoftType. The shared queries are the main window's start-up's.
// Never reports an error: a missing or unreadable file gives the defaults.
MainWindowTexts LoadSettingsFile();

struct TBuyerInfo;
// The [BuyerInfo] fields a settings file without them reads as.
TBuyerInfo DefaultBuyerInfo();

// The certification program table, 17 rows, row 0 empty.
void BuildSoftInfoList();
// SoftType of the first row 1..16 whose SoftName equals name exactly, or "".
QString LookUpSoftType(const QString& name);
