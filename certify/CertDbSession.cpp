#include "certify/CertDbSession.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>

#include <sys/stat.h>

#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/text/Gbk.h"

const char* const CertConnectFailedText = "连接Korvane远程认证软件失败，请检查认证软件参数设置是否正确!";
const char* const EnterpriseQuerySql = "select QYBM,NSDJH from TAB_RPSB_QYBM";
const char* const DuplicateQuerySql = "select FPHM from TAB_FWSK_RZ where XHFNSRDJH=:t1 and FPLB=:t2 and FPHM=:t3 ";
const char* const InsertRecordSql =
    "insert into TAB_FWSK_RZ(QYBM,NSRDJH,FPLB,FPHM,KPRQ,NIAN,YUE,RI,XHFNSRDJH,JE,SE,MIWEN1,MIWEN2,MIWEN3,"
    "MIWEN4,LRSJ,RZSJ,RZJG,RZXLH,RZFS,FPLX) values(:QYBM,:NSRDJH,:FPLB,:FPHM,:KPRQ,:NIAN,:YUE,:RI,"
    ":XHFNSRDJH,:JE,:SE,:MIWEN1,:MIWEN2,:MIWEN3,:MIWEN4,:LRSJ,:RZSJ,:RZJG,:RZXLH,:RZFS,:FPLX)";
const char* const ResultQuerySql = "select RZJG from TAB_FWSK_RZ where FPLB=:t1 and FPHM=:t2";

namespace {
bool fileIdentity(const QString& path, quint64* device, quint64* inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}
}  // namespace

CertDbSession::CertDbSession()
    : IBTransaction1(IBDatabase1), IBQuery1(IBDatabase1, IBTransaction1), m_insert(IBDatabase1, IBTransaction1)
{
}

bool CertDbSession::StillSameFile() const
{
    quint64 device = 0, inode = 0;
    if (!fileIdentity(IBDatabase1.databaseName(), &device, &inode))
        return m_inode == 0 && m_device == 0 && IBDatabase1.isOpen();  // a server's name: nothing to compare
    return device == m_device && inode == m_inode;
}

bool CertDbSession::Connect(QWidget* owner, const QString& path)
{
    if (IBDatabase1.isOpen() && IBDatabase1.databaseName() == path && StillSameFile())
        return true;
    IBQuery1.close();
    IBDatabase1.close();
    if (!IBDatabase1.open(CertDbConnectParams(path))) {
        // The engine's words tell a read-only file from a missing one or a
        // lock folder the user may not write; the first line says what failed.
        MsgBox(owner, CertConnectFailureText(IBDatabase1.lastError(), FbEngine::lockFolder()), mbError);
        return false;
    }
    m_device = m_inode = 0;
    fileIdentity(path, &m_device, &m_inode);
    return true;
}

void CertDbSession::load(const QString& sql, const SqlParams& params)
{
    IBQuery1.close();
    IBQuery1.setSql(sql);
    for (const auto& p : params)
        IBQuery1.bindValue(p.first, p.second);
}

QString CertDbSession::RunQuery(const QString& sql, const SqlParams& params, const QString& column)
{
    load(sql, params);
    IBQuery1.open();
    const QString value = IBQuery1.fieldAsString(column);
    IBQuery1.close();
    return value;
}

void CertDbSession::ForEachRecord(const QString& sql, const SqlParams& params,
                                  const std::function<void(const FbQuery&)>& each)
{
    load(sql, params);
    IBQuery1.open();
    for (; !IBQuery1.eof(); IBQuery1.next())
        each(IBQuery1);
    IBQuery1.close();
}

void CertDbSession::Insert(const QString& sql, const SqlParams& params)
{
    IBQuery1.close();
    m_insert.setSql(sql);  // keeps the statement prepared for the same text
    for (const auto& p : params)
        m_insert.bindValue(p.first, p.second);
    m_insert.execSql();
    IBTransaction1.commit();
}

void CertDbSession::Abandon()
{
    IBQuery1.close();
    IBTransaction1.rollback();
}

void CertDbSession::EndReadTransaction()
{
    IBQuery1.close();
    IBTransaction1.commit();
}

QString CertConnectFailureText(const QString& engineText, const QString& lockFolder)
{
    QString text = QString::fromUtf8(CertConnectFailedText) + u'\n' + engineText;
    // The settings are not at fault when the engine may not use its lock
    // folder; naming the folder tells the user (or the administrator) what to fix.
    const QString folder = QDir::cleanPath(lockFolder);
    if (engineText.contains(folder) || engineText.contains(QStringLiteral("没有访问权限")))
        text += u'\n' + QStringLiteral("认证数据库的锁文件夹：%1").arg(QDir::toNativeSeparators(folder));
    return text;
}

int CertResultStatus(const QString& rzjg)
{
    const QByteArray code = Gbk::fromUnicode(rzjg);
    if (code == "0")
        return isCertified;
    // QByteArray compares as unsigned bytes, a prefix first.
    if (code > QByteArrayView("0") && code < QByteArrayView("90"))
        return isFailed;
    return -1;
}

QHash<QString, CertRecordSeen> LookUpCertRecords(CertDbSession& session, const QList<CertInvoiceKey>& invoices)
{
    QHash<QString, CertRecordSeen> seen;
    // One moment for the pass: its invoices then share one certification
    // time where the certification program left RZSJ alone, and their
    // history rows are written with one value rather than one each.
    try {
        seen = ReadCertRecords(session.IBQuery1, invoices, HistoryTimeText());
    } catch (...) {
        session.Abandon();
        throw;
    }
    session.EndReadTransaction();
    return seen;
}
