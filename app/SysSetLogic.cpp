#include "app/SysSetLogic.h"

#include "certify/CertDbSession.h"
#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"

namespace SysSetLogic {

const char* const OwnVendor = "Korvane";

QStringList ProgramNames()
{
    QStringList names;
    for (int row = 1; row < SoftInfoList.size(); ++row)
        names << SoftInfoList[row].SoftName;
    return names;
}

int ProgramIndex(const QString& renZhen)
{
    return GetSoftInfo(renZhen, 4).toInt() - 1;
}

namespace {
QString hint(const QString& example)
{
    return example.isEmpty() ? QString() : QStringLiteral("例:") + example;
}
}  // namespace

QString ProgramHint(const QString& name)
{
    return hint(GetSoftInfo(name, 1));
}

QString DatabaseHint(const QString& name)
{
    return hint(GetSoftInfo(name, 3));
}

namespace {
// The keys of [BuyerInfo] in the order they are written, spelt as the
// companion receiving program writes them (keys match without regard to
// case, so an existing entry keeps its spelling), with the field each
// stands for in the window.
struct SavedKey {
    const char* key;
    QString TBuyerInfo::*field;
    const char* label;  // the window's name of the field; nullptr: not typed
    bool password;      // stored as the digit text of its GBK bytes
};
// clang-format off
const SavedKey kSavedKeys[] = {
    {"GouFSh",       &TBuyerInfo::GouFsh,       "纳税人税号",                false},
    {"GouFMc",       &TBuyerInfo::GouFMc,       "纳税人名称",                false},
    {"GouFEmail",    &TBuyerInfo::GouFEmail,    "Email地址",                 false},
    {"GouFPop3",     &TBuyerInfo::GouFPOP3,     "接收邮件的（POP3）",        false},
    {"GouFPop3Port", &TBuyerInfo::GouFPop3Port, "接收邮件的（POP3）端口号",  false},
    {"GouFSMTP",     &TBuyerInfo::GouFSMTP,     "发送邮件的（SMTP）",        false},
    {"GouFSMTPPort", &TBuyerInfo::GouFSMTPPort, "发送邮件的（SMTP）端口号",  false},
    {"GouFMailUser", &TBuyerInfo::GouFMailUser, "登陆用户名",                false},
    {"GouFMailPsd",  &TBuyerInfo::GouFMailPsd,  "登陆密码",                  true},
    {"RenZhen",      &TBuyerInfo::RenZhen,      nullptr,                     false},
    {"RenZhenSoft",  &TBuyerInfo::RenZhenSoft,  "软件执行程序",              false},
    {"RenZhenDB",    &TBuyerInfo::RenZhenDb,    "软件数据库",                false},
};
// clang-format on

// The character at index, both halves of a pair outside the BMP.
QString characterAt(const QString& text, qsizetype index)
{
    const bool pair = text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate();
    return text.mid(index, pair ? 2 : 1);
}

// The refusal of a value the file cannot hold, or "" when it can.
QString refusal(const QString& file, const QString& label, const QString& value, bool password)
{
    const qsizetype at = password ? Gbk::firstUnencodable(value) : ProfileFile::firstUnwritable(file, value);
    if (at < 0)
        return {};
    // A password's characters are never shown, not even one.
    const QString what =
        password ? QStringLiteral("中有") : QStringLiteral("中的“") + characterAt(value, at) + QStringLiteral("”是");
    return QStringLiteral("设置没有保存：“") + label + u'”' + what
           + QStringLiteral("设置文件无法保存的字符，请改用其他文字。");
}
}  // namespace

QString ShownCertDbPassword()
{
    const QString password = CertDbPassword();
    return password == QLatin1String(DefaultCertDbPassword) ? QString() : password;
}

void KeepAdministratorsSettings(TBuyerInfo* typed, QString* certDbPassword)
{
    typed->RenZhenSoft = BuyerInfo.RenZhenSoft;
    *certDbPassword = ShownCertDbPassword();
}

bool SaveSettings(const TBuyerInfo& typed, const QString& certDbPassword, const QString& file, QString* error,
                  QString* refusedKey)
{
    TBuyerInfo b = BuyerInfo;
    for (const SavedKey& k : kSavedKeys)
        b.*(k.field) = (typed.*(k.field)).trimmed();
    b.RenZhen = QString::fromLatin1(OwnVendor);

    auto refuse = [&](const char* label, const QString& value, bool password, const QString& key) {
        const QString refused = refusal(file, QString::fromUtf8(label), value, password);
        if (refused.isEmpty())
            return false;
        if (error)
            *error = refused;
        if (refusedKey)
            *refusedKey = key;
        return true;
    };
    ProfileFile::KeyValues values;
    for (const SavedKey& k : kSavedKeys) {
        const QString key = QString::fromLatin1(k.key);
        const QString& value = b.*(k.field);
        if (k.label && refuse(k.label, value, k.password, key))
            return false;
        values.append({key, k.password ? EncodePsd(value) : value});
    }
    // Taken as typed: blanks may belong to a password. The key is left out
    // of a file that never had it as long as the default serves.
    const QString certKey = QString::fromLatin1(CertDbPasswordKey);
    if (refuse("数据库密码", certDbPassword, true, certKey))
        return false;
    bool certKeyStored = false;
    ProfileFile::read(file, QStringLiteral("BuyerInfo"), certKey, &certKeyStored);
    if (!certDbPassword.isEmpty() || certKeyStored)
        values.append({certKey, EncodePsd(certDbPassword)});

    if (!ProfileFile::write(file, QStringLiteral("BuyerInfo"), values, error))
        return false;
    BuyerInfo = b;
    SetCertDbPassword(certDbPassword.isEmpty() ? QString::fromLatin1(DefaultCertDbPassword) : certDbPassword);
    return true;
}

}  // namespace SysSetLogic
