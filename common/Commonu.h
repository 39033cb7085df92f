#pragma once

// The state all windows share, and the one include of the windows: the
// small routines every window uses live in their own units by topic and
// are all reached through this header.

#include <QString>
#include <QVector>

#include "common/Dates.h"
#include "common/Email.h"
#include "common/IniValues.h"
#include "common/InvoiceColumns.h"
#include "common/InvoiceStatus.h"
#include "common/ListSort.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "common/PasswordDigits.h"
#include "common/Paths.h"
#include "common/SqlHelpers.h"

class DbConnection;
class DbQuery;

// ---- settings records -------------------------------------------------------

// The own company's profile, the mailbox the companion program polls and
// the certification program's paths, read from SysConfig.ini at start-up.
struct TBuyerInfo {
    QString GouFsh;  // buyer's tax id
    QString GouFMc;  // buyer's name
    QString GouFEmail;
    QString GouFPOP3;
    QString GouFPop3Port;
    QString GouFSMTP;
    QString GouFSMTPPort;
    QString GouFMailUser;
    QString GouFMailPsd;  // plain text in memory, digit triples in the file
    QString RenZhen;      // certification program vendor (a SoftName)
    QString RenZhenSoft;  // certification program executable
    QString RenZhenDb;    // certification program database
    QString SoftType;     // looked up from SoftInfoList by RenZhen, never stored
};

// One row of the certification program table.
struct softinfo {
    QString SoftName;
    QString SoftExe;
    QString SoftType;
    QString SoftDb;
};

// ---- globals ----------------------------------------------------------------

extern QString AppPath;  // program folder, always ending in a path delimiter
extern QString CurUserId;
extern QString CurUserName;
extern QString CurUserPsd;  // plain password of the user last looked up (see login)
extern TBuyerInfo BuyerInfo;
extern QVector<softinfo> SoftInfoList;
extern DbQuery* qrySelect;  // shared query for reading statements
extern DbQuery* qryExec;    // shared query for changing statements
// The data module's connection to the invoice database (set by TDataModule1).
extern DbConnection* CommDBConn;

// The certification program table's slot (0 SoftName, 1 SoftExe, 2
// SoftType, 3 SoftDb, 4 row number) of the first row named name; "" when
// none is or the slot is unknown.
QString GetSoftInfo(const QString& name, int slot);
