#pragma once

// The plain logic behind the settings window: what it shows of BuyerInfo
// and the certification program table, and the save of [BuyerInfo].

#include <QString>
#include <QStringList>

#include "common/Commonu.h"

namespace SysSetLogic {

// The vendor this system serves; the save always stores it.
extern const char* const OwnVendor;

// Program names of the table rows 1 to 16 (combo index = row - 1).
QStringList ProgramNames();
// The combo index of the configured program, -1 when none.
int ProgramIndex(const QString& renZhen);

// The hints under the program and database paths for a program name:
// "例:" + the example path, or "" when the table has none.
QString ProgramHint(const QString& name);
QString DatabaseHint(const QString& name);

// The certification database password as the window shows it: "" while
// the default serves.
QString ShownCertDbPassword();

// What a clerk's save keeps as it is: the certification program's path
// (what "打开认证软件" starts for every user of the program folder) and the
// certification database's password, the administrator's settings. Sets
// both in typed and *certDbPassword to the values in force.
void KeepAdministratorsSettings(TBuyerInfo* typed, QString* certDbPassword);

// Saves the values typed into the window: the nine profile and mailbox
// fields and the two paths trimmed, RenZhen the own vendor, the mailbox
// password as its digit text; all twelve keys of [BuyerInfo] in one
// replacement of the file, and with them the certification database
// password as typed, as digit text ("" : the default; not written into a
// file without the key while it is ""). On success BuyerInfo and the
// certification database password hold the values (SoftType unchanged)
// and true is returned; on failure the file and both stay as they were and
// *error says why.
// A value with a character the file cannot hold (the passwords: one that
// GBK cannot, since their digit text stands for GBK bytes) is refused
// before anything is written: *error names the field (and the character,
// unless the field is a password) and *refusedKey is its key.
bool SaveSettings(const TBuyerInfo& typed, const QString& certDbPassword, const QString& file, QString* error,
                  QString* refusedKey = nullptr);

}  // namespace SysSetLogic
