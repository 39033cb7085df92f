/*
 * Implements the first-login questions for a new invoice database. ShouldAsk decides whether to
 * ask, CheckAnswers and Tidied judge what was typed, and Save or Skip ends the question by
 * clearing the new store's mark. Save checks the answers again on its own, so callers that skip
 * CheckAnswers still cannot store bad values. TakeDemoNote is a separate one-shot switch in the
 * settings file.
 */
#include "app/NewDatabaseSetup.h"

#include <QRegularExpression>

#include "app/SysSetLogic.h"
#include "app/UserAccounts.h"
#include "common/Commonu.h"
#include "common/IniValues.h"
#include "common/InvoiceStore.h"
#include "common/UserRoles.h"
#include "platform/sql/Database.h"

namespace NewDatabaseSetup {

const char* const DemoNoteText =
    "这是演示文件夹：纳税人税号、纳税人名称等设置是演示用的，用户 admin 的密码为空。"
    "在自己的文件夹中第一次登录新的数据库时，程序会请管理员填写本公司的设置和 admin 的密码。";
const char* const DemoNoteKey = "DemoFirstStart";

bool ShouldAsk(DbConnection& conn, const QString& userId)
{
    // Both must hold: a new database with an ordinary user, or an old database with an
    // administrator, gives false.
    return HasNewStoreMark(conn) && UserRoles::IsAdministrator(userId);
}

QString CheckAnswers(const Answers& typed)
{
    // Tidying comes first, so " 91110108abcdef123 " becomes "91110108ABCDEF123" (17 characters)
    // and passes the tax id pattern.
    const Answers a = Tidied(typed);
    static const QRegularExpression taxId(QStringLiteral("^[0-9A-Z]{15,20}$"));
    if (!taxId.match(a.taxId).hasMatch())
        return QStringLiteral("纳税人税号应为15到20位数字或字母。");
    if (a.name.isEmpty())
        return QStringLiteral("请填写纳税人名称。");
    if (a.password != a.passwordConfirm)
        return QStringLiteral("两次输入的密码不一致。");
    return QString();
}

Answers Tidied(const Answers& answers)
{
    Answers a = answers;
    a.taxId = a.taxId.trimmed().toUpper();
    a.name = a.name.trimmed();
    return a;
}

bool Save(DbConnection& conn, const Answers& typed, const QString& settingsFile, QString* error)
{
    const Answers a = Tidied(typed);
    const QString wrong = CheckAnswers(a);
    if (!wrong.isEmpty()) {
        if (error)
            *error = wrong;
        return false;
    }
    // Starting from a copy of BuyerInfo keeps every other buyer field as it is; only the tax id
    // and name are replaced.
    TBuyerInfo buyer = BuyerInfo;
    buyer.GouFsh = a.taxId;
    buyer.GouFMc = a.name;
    if (!SysSetLogic::SaveSettings(buyer, SysSetLogic::ShownCertDbPassword(), settingsFile, error))
        return false;
    // An empty password leaves admin's stored password untouched, even when it is empty now.
    if (!a.password.isEmpty()) {
        QString stored;
        if (!UserAccounts::SetPassword(QStringLiteral("admin"), a.password, &stored)) {
            if (error)
                *error = QStringLiteral("admin 的密码没有保存。");
            return false;
        }
    }
    // The mark is cleared last, so a failed earlier step leaves the database marked and the
    // question is asked again at the next login.
    return ClearNewStoreMark(conn, error);
}

bool Skip(DbConnection& conn, QString* error)
{
    return ClearNewStoreMark(conn, error);
}

bool TakeDemoNote(const QString& settingsFile)
{
    const QString key = QString::fromLatin1(DemoNoteKey);
    // Only the exact value "1" asks for the note; a missing key or any other value gives false.
    if (ReadIniValue(settingsFile, QStringLiteral("System"), key, QString()) != u"1")
        return false;
    // Writing "0" makes the note show once: the next call returns false.
    SaveIniValue(settingsFile, QStringLiteral("System"), key, QStringLiteral("0"));
    return true;
}

}  // namespace NewDatabaseSetup
