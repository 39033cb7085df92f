#include "app/SysSetLogic.h"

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

QString SettingsFilePath()
{
    return AppPath + QStringLiteral("SysConfig.ini");
}

bool SaveSettings(const TBuyerInfo& typed, const QString& file, QString* error)
{
    TBuyerInfo b = BuyerInfo;
    b.GouFsh = typed.GouFsh.trimmed();
    b.GouFMc = typed.GouFMc.trimmed();
    b.GouFEmail = typed.GouFEmail.trimmed();
    b.GouFPOP3 = typed.GouFPOP3.trimmed();
    b.GouFPop3Port = typed.GouFPop3Port.trimmed();
    b.GouFSMTP = typed.GouFSMTP.trimmed();
    b.GouFSMTPPort = typed.GouFSMTPPort.trimmed();
    b.GouFMailUser = typed.GouFMailUser.trimmed();
    b.GouFMailPsd = typed.GouFMailPsd.trimmed();
    b.RenZhen = QString::fromLatin1(OwnVendor);
    b.RenZhenSoft = typed.RenZhenSoft.trimmed();
    b.RenZhenDb = typed.RenZhenDb.trimmed();

    // Spelt as the companion receiving program writes them; keys match
    // without regard to case, so an existing entry keeps its spelling.
    const ProfileFile::KeyValues values = {
        {QStringLiteral("GouFSh"), b.GouFsh},
        {QStringLiteral("GouFMc"), b.GouFMc},
        {QStringLiteral("GouFEmail"), b.GouFEmail},
        {QStringLiteral("GouFPop3"), b.GouFPOP3},
        {QStringLiteral("GouFPop3Port"), b.GouFPop3Port},
        {QStringLiteral("GouFSMTP"), b.GouFSMTP},
        {QStringLiteral("GouFSMTPPort"), b.GouFSMTPPort},
        {QStringLiteral("GouFMailUser"), b.GouFMailUser},
        {QStringLiteral("GouFMailPsd"), EncodePsd(b.GouFMailPsd)},
        {QStringLiteral("RenZhen"), b.RenZhen},
        {QStringLiteral("RenZhenSoft"), b.RenZhenSoft},
        {QStringLiteral("RenZhenDB"), b.RenZhenDb},
    };
    if (!ProfileFile::write(file, QStringLiteral("BuyerInfo"), values, error))
        return false;
    BuyerInfo = b;
    return true;
}

}  // namespace SysSetLogic
