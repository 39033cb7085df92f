#pragma once

#include <QString>

class DbConnection;

// After the first login into a new invoice database (one the program made:
// the first start of an account, or set up through "数据库连接…"), its
// administrator is asked once for the company's tax id and name and a
// password for admin. The answer, or "以后再说", ends the question for
// that database: the new store's mark (HasNewStoreMark) goes with it.
namespace NewDatabaseSetup {

struct Answers {
    QString taxId;            // 纳税人税号 (GouFsh)
    QString name;             // 纳税人名称 (GouFMc)
    QString password;         // for admin; "" leaves admin's password as it is
    QString passwordConfirm;  // typed again
};

// True when the database is new and userId is one of its administrators.
bool ShouldAsk(DbConnection& conn, const QString& userId);

// What is wrong with the answers, "" when nothing. The tax id is 15 to 20
// letters and digits, the name is not empty, the password is typed the
// same twice.
QString CheckAnswers(const Answers& answers);

// The answers trimmed, the tax id in capitals.
Answers Tidied(const Answers& answers);

// Saves the company into the settings file (through the settings window's
// save, so BuyerInfo follows), the password of admin, then drops the mark.
// False with *error, nothing more done, when a step fails; the settings
// already saved stay.
bool Save(DbConnection& conn, const Answers& answers, const QString& settingsFile, QString* error);

// "以后再说": the question is not asked again for this database.
bool Skip(DbConnection& conn, QString* error);

// The note the login window shows once on the demo folder's first start,
// and the settings key ([System] DemoFirstStart = 1) that asks for it.
extern const char* const DemoNoteText;
extern const char* const DemoNoteKey;
// True, and the key cleared, when the settings file asks for the note.
bool TakeDemoNote(const QString& settingsFile);

}  // namespace NewDatabaseSetup
