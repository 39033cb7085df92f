/*
 * Holds the shared globals and looks up the certification program table by name.
 */
#include "common/Commonu.h"

// Every global is set at start-up (see app/main.cpp and TDataModule1) and
// read everywhere after.

QString AppPath;
QString CurUserId;
QString CurUserName;
QString CurUserPsd;
TBuyerInfo BuyerInfo;
QVector<softinfo> SoftInfoList;
DbQuery* qrySelect = nullptr;
DbQuery* qryExec = nullptr;
DbConnection* CommDBConn = nullptr;

QString GetSoftInfo(const QString& name, int slot)
{
    // The first row with a matching name answers, so later rows with the same name are never
    // reached.
    for (int row = 0; row < SoftInfoList.size(); ++row) {
        const softinfo& info = SoftInfoList[row];
        if (info.SoftName != name)
            continue;
        switch (slot) {
        case 0:
            return info.SoftName;
        case 1:
            return info.SoftExe;
        case 2:
            return info.SoftType;
        case 3:
            return info.SoftDb;
        case 4:
            // Slot 4 gives the matching row's index as text, e.g. a match at index 2 yields "2".
            return QString::number(row);
        default:
            return QString();
        }
    }
    return QString();
}
