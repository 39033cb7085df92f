/*
 * Lists and downloads the messages of a POP3 or IMAP mailbox through one libcurl easy handle. open
 * creates the session with credentials, TLS rules, timeouts and callbacks, then lists the mailbox
 * into MailItem entries: UIDL and LIST for POP3, STATUS and UID FETCH for IMAP. fetch works only
 * after a successful open and reuses that session to stream one message into a device. Perform
 * runs each request, pointing the write callback at a byte array or a device, and on failure
 * Explain builds a message from libcurl's code, its error buffer and the server's last reply line.
 * cancel is seen by the write and progress callbacks, which abort the transfer.
 */
#include "platform/mail/MailClient.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>

#include <curl/curl.h>

#include <mutex>

namespace {

void InitCurlOnce()
{
    // curl_global_init is not thread-safe and must run before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Picks a plain cause from the first row whose pattern occurs in libcurl's text. Patterns are
// case-insensitive regular expressions, where "|" separates alternatives and "." matches any
// character. With no match a general message is returned.
QString CertificateCause(const QString& curlText)
{
    struct Row {
        const char* pattern;
        const char* plain;
    };
    // clang-format off
    static const Row rows[] = {
        {"expired",                                  "证书已过期"},
        {"not yet valid",                            "证书尚未生效"},
        {"revoked",                                  "证书已被吊销"},
        {"subject name|does not match|host name",    "证书上的名称与服务器名不符"},
        {"self.signed|local issuer|unknown ca|unable to get issuer|chain", "证书不是受信任的机构签发的"},
    };
    // clang-format on
    for (const Row& row : rows)
        if (curlText.contains(
                QRegularExpression(QString::fromLatin1(row.pattern), QRegularExpression::CaseInsensitiveOption)))
            return QString::fromUtf8(row.plain);
    return QStringLiteral("证书未通过检查");
}

}  // namespace

// Everything the libcurl callbacks reach through their user pointer. It lives in m_session from
// open until the client is destroyed or opened again, and its destructor releases the easy handle.
struct MailClient::Session {
    CURL* curl = nullptr;
    // libcurl writes its detailed error here during curl_easy_perform; Perform clears it before
    // each request.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString lastServerLine;
    // Where the body of the request under way goes.
    QByteArray* textSink = nullptr;
    QIODevice* deviceSink = nullptr;
    qint64 bytes = 0;
    bool sinkFailed = false;
    // Lets the callbacks ask the client whether it was cancelled.
    MailClient* owner = nullptr;

    ~Session()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

namespace {

// Returning fewer bytes than given makes libcurl abort with a write error. That happens on cancel,
// on a listing past 64 MiB, or when the device takes fewer bytes than offered, the last being
// marked in sinkFailed so Perform can blame the file. With neither sink set, the body is only
// counted.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* s = static_cast<MailClient::Session*>(user);
    const size_t length = size * count;
    if (s->owner->isCancelled())
        return 0;
    if (s->textSink) {
        // A listing is a few lines a message; a server that sends more
        // than this is not answering the question asked.
        if (s->textSink->size() + qint64(length) > 64 * 1024 * 1024)
            return 0;
        s->textSink->append(data, qsizetype(length));
    } else if (s->deviceSink) {
        if (s->deviceSink->write(data, qint64(length)) != qint64(length)) {
            s->sinkFailed = true;
            return 0;
        }
    }
    s->bytes += qint64(length);
    return length;
}

int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* s = static_cast<MailClient::Session*>(user);
    // A nonzero return aborts the transfer, so a cancel also stops a connection that is waiting
    // with no body arriving.
    return s->owner->isCancelled() ? 1 : 0;
}

int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    // Only the server's answers are kept; what we send (the password among
    // it) is never looked at.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto* s = static_cast<MailClient::Session*>(user);
    // Lines are cut to 512 bytes and the last nonblank one wins, so after a failure lastServerLine
    // holds the server's final reply.
    const QString line = QString::fromUtf8(data, qsizetype(qMin<size_t>(size, 512))).trimmed();
    if (!line.isEmpty())
        s->lastServerLine = line;
    return 0;
}

}  // namespace

// Protocol and port are taken as the account already holds them, for example as MailAccountFor
// derived them.
MailClient::MailClient(const MailAccount& account)
    : m_account(account), m_protocol(account.protocol), m_port(account.port)
{
}

MailClient::~MailClient() = default;

MailProtocol MailClient::protocol() const
{
    return m_protocol;
}

QString MailClient::mailboxKey() const
{
    return MailboxKey(m_account);
}

void MailClient::setByteProgress(std::function<void(qint64)> progress)
{
    m_progress = std::move(progress);
}

void MailClient::cancel()
{
    // Only sets a flag; the transfer stops the next time one of the callbacks runs.
    m_cancel = true;
}

bool MailClient::isCancelled() const
{
    return m_cancel;
}

// Read only in open, so a change takes effect from the next open.
void MailClient::setTimeouts(int connectSeconds, int stallSeconds)
{
    m_connectTimeout = connectSeconds;
    m_stallTimeout = stallSeconds;
}

namespace {

QString BaseUrl(MailProtocol protocol, const QString& server, int port, bool tls)
{
    QString scheme = protocol == MailProtocol::Imap ? QStringLiteral("imap") : QStringLiteral("pop3");
    if (tls)
        scheme += u's';
    QString host = server.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    return QStringLiteral("%1://%2:%3/").arg(scheme, host).arg(port);
}

// The text of a failure: the cause in Chinese, then in brackets the
// server's last answer when it was a refusal, or libcurl's own words.
QString Explain(CURLcode code, const MailClient::Session& s, const QString& server, int port, bool cancelled)
{
    // A cancel wins over whatever code the aborted transfer produced.
    if (cancelled)
        return QStringLiteral("已取消收取邮件");
    // libcurl's detailed error buffer is preferred; when it is blank the code's generic text is
    // used.
    const QString curlText = QString::fromUtf8(s.errorBuffer).trimmed().isEmpty()
                                 ? QString::fromUtf8(curl_easy_strerror(code))
                                 : QString::fromUtf8(s.errorBuffer).trimmed();
    const QString& line = s.lastServerLine;
    // A refusal is a POP3 "-ERR" line or a tagged IMAP reply such as "A003 NO ...". Only then does
    // the server's own line replace libcurl's text in the brackets.
    const bool serverRefused = line.startsWith(QLatin1String("-ERR"))
                               || line.contains(QRegularExpression(QStringLiteral(R"(^\S+ (NO|BAD)\b)")));
    QString cause;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        cause = QStringLiteral("找不到邮件服务器 %1，请检查服务器名称和网络").arg(server);
        break;
    case CURLE_COULDNT_CONNECT:
        cause = QStringLiteral("连接不上邮件服务器 %1 的端口 %2（服务器没有开启或端口不对）").arg(server).arg(port);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        cause = QStringLiteral("邮件服务器长时间没有回应");
        break;
    case CURLE_LOGIN_DENIED:
        cause = QStringLiteral("邮箱拒绝登录，请检查登陆用户名和登陆密码");
        break;
    case CURLE_USE_SSL_FAILED:
        cause = QStringLiteral("邮件服务器不提供加密连接（STLS/STARTTLS），为了不让密码以明文经过网络，没有登录；"
                               "请改用加密端口（POP3 995，IMAP 993）");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        cause = QStringLiteral("邮件服务器的证书未通过检查：%1").arg(CertificateCause(curlText));
        break;
    case CURLE_SSL_CACERT_BADFILE:
        cause = QStringLiteral("读不了证书机构文件");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        cause = QStringLiteral("与邮件服务器建立加密连接失败");
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        cause = QStringLiteral("与邮件服务器的连接中断，邮件没有收完");
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
        cause = QStringLiteral("邮件已不在服务器上");
        break;
    default:
        cause = QStringLiteral("收取邮件失败");
        break;
    }
    return QStringLiteral("%1（%2）").arg(cause, serverRefused ? line : curlText);
}

}  // namespace

namespace {

// One request on the shared handle: the URL and an optional command sent in place of the
// protocol's default.
struct Request {
    QString url;
    QByteArray custom;  // "" for the protocol's own fetch
};

}  // namespace

// Runs one request on the session's handle. The URL and custom request are set every time, because
// the handle keeps options from the previous request. Sinks, counters, the error buffer and the
// last server line are reset so nothing from an earlier request colours this one's result.
static bool Perform(MailClient& client, MailClient::Session& s, const MailAccount& account, int port,
                    const Request& request, QByteArray* text, QIODevice* device, QString* error)
{
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(s.curl, CURLOPT_URL, url.constData());
    // Passing nullptr restores the protocol's default request, such as retrieving a message.
    curl_easy_setopt(s.curl, CURLOPT_CUSTOMREQUEST, request.custom.isEmpty() ? nullptr : request.custom.constData());
    s.textSink = text;
    s.deviceSink = device;
    s.bytes = 0;
    s.sinkFailed = false;
    s.errorBuffer[0] = 0;
    s.lastServerLine.clear();
    const CURLcode code = curl_easy_perform(s.curl);
    // Cleared so no later callback writes into a buffer or device owned by this call's caller.
    s.textSink = nullptr;
    s.deviceSink = nullptr;
    if (code == CURLE_OK)
        return true;
    if (error) {
        // A write failure is reported as a disk problem with the device's own error text rather
        // than as a network failure.
        if (s.sinkFailed)
            *error = QStringLiteral("邮件写不进临时文件（%1）").arg(device ? device->errorString() : QString());
        else
            *error = Explain(code, s, account.server.trimmed(), port, client.isCancelled());
    }
    return false;
}

bool MailClient::open(QVector<MailItem>* items, QString* error)
{
    InitCurlOnce();
    items->clear();
    // Each open starts a new session, and replacing the old one releases its handle.
    m_session = std::make_unique<Session>();
    Session& s = *m_session;
    s.owner = this;
    s.curl = curl_easy_init();
    if (!s.curl) {
        *error = QStringLiteral("收取邮件失败（libcurl 无法初始化）");
        return false;
    }
    if (m_account.server.trimmed().isEmpty()) {
        *error = QStringLiteral("没有设置接收邮件的服务器");
        return false;
    }
    const QByteArray user = m_account.user.toUtf8();
    const QByteArray password = m_account.password.toUtf8();
    const QByteArray caFile = m_account.caFile.toLocal8Bit();
    CURL* c = s.curl;
    // libcurl copies string options, so these local byte arrays may go once open returns.
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    // A password never crosses the network in the clear: TLS from the start
    // on 993/995, otherwise upgraded, and a server that cannot upgrade is
    // refused. Only the loopback may go without.
    if (!m_account.implicitTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, IsLoopbackHost(m_account.server) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    // The peer's certificate and its host name are both checked.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty caFile leaves libcurl's default certificate store in use.
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, TransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, Debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s);
    // The debug callback is called only in verbose mode, and it is how lastServerLine gets filled.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_stallTimeout));
    // A transfer slower than 1 byte per second for stallSeconds is aborted as a timeout.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(m_stallTimeout));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    // Only the mail protocols, whatever the server's name looks like.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "pop3,pop3s,imap,imaps");

    const QString base = BaseUrl(m_protocol, m_account.server, m_port, m_account.implicitTls);
    if (m_protocol == MailProtocol::Pop3) {
        QByteArray uidl;
        // Each listing is sent as a custom command on the base URL, and libcurl delivers its lines
        // as the body.
        if (!Perform(*this, s, m_account, m_port, {base, "UIDL"}, &uidl, nullptr, error))
            return false;
        QByteArray list;
        if (!Perform(*this, s, m_account, m_port, {base, "LIST"}, &list, nullptr, error))
            return false;
        QHash<QString, qint64> sizes;
        // LIST lines read "number size", mapping a message number to its size in bytes.
        for (const QByteArray& line : list.split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() >= 2)
                sizes.insert(QString::fromLatin1(parts[0]), parts[1].toLongLong());
        }
        // UIDL lines read "number uid", and lines whose first word is not a number are skipped. "3
        // AbC123" gives locator 3, uid AbC123 and the size LIST gave for 3, or 0 when LIST had
        // none.
        for (const QByteArray& line : uidl.split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() < 2 || parts[1].isEmpty())
                continue;
            bool number = false;
            parts[0].toInt(&number);
            if (!number)
                continue;
            MailItem item;
            item.locator = QString::fromLatin1(parts[0]);
            // RFC 1939: 1 to 70 characters 0x21 to 0x7E
            item.uid = QString::fromLatin1(parts[1].left(70));
            item.size = sizes.value(item.locator);
            items->append(item);
        }
        return true;
    }

    QByteArray status;
    // One STATUS reply gives both the UIDVALIDITY and the message count.
    if (!Perform(*this, s, m_account, m_port, {base, "STATUS INBOX (MESSAGES UIDVALIDITY)"}, &status, nullptr, error))
        return false;
    const QRegularExpressionMatch validity =
        QRegularExpression(QStringLiteral(R"(UIDVALIDITY (\d+))")).match(QString::fromLatin1(status));
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral(R"(MESSAGES (\d+))")).match(QString::fromLatin1(status));
    // Without UIDVALIDITY no stable uid can be built, so the listing fails.
    if (!validity.hasMatch()) {
        *error = QStringLiteral("邮件服务器没有给出收件箱的 UIDVALIDITY（%1）")
                     .arg(QString::fromUtf8(status.left(200)).trimmed());
        return false;
    }
    m_uidValidity = validity.captured(1);
    // A count of 0 returns an empty list without fetching; a missing count still goes on to the
    // fetch.
    if (count.hasMatch() && count.captured(1).toLongLong() == 0)
        return true;
    QByteArray fetched;
    if (!Perform(*this, s, m_account, m_port, {base + QStringLiteral("INBOX"), "UID FETCH 1:* (RFC822.SIZE FLAGS)"},
                 &fetched, nullptr, error))
        return false;
    static const QRegularExpression uidPattern(QStringLiteral(R"(\bUID (\d+))"));
    static const QRegularExpression sizePattern(QStringLiteral(R"(\bRFC822\.SIZE (\d+))"));
    static const QRegularExpression flagsPattern(QStringLiteral(R"(\bFLAGS \(([^)]*)\))"));
    // Only untagged "* n FETCH" lines are read. The uid joins UIDVALIDITY and UID, so validity 5
    // and UID 42 give "5.42"; a missing size gives 0.
    for (const QByteArray& raw : fetched.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (!line.startsWith(QLatin1String("* ")) || !line.contains(QLatin1String(" FETCH ")))
            continue;
        const QRegularExpressionMatch uid = uidPattern.match(line);
        if (!uid.hasMatch())
            continue;
        MailItem item;
        item.locator = uid.captured(1);
        item.uid = m_uidValidity + u'.' + item.locator;
        item.size = sizePattern.match(line).captured(1).toLongLong();
        item.seen = flagsPattern.match(line).captured(1).contains(QLatin1String("\\Seen"), Qt::CaseInsensitive);
        items->append(item);
    }
    return true;
}

// Needs the session from a successful open. POP3 retrieves by message number, while IMAP addresses
// the message by UIDVALIDITY and UID in the INBOX.
bool MailClient::fetch(const MailItem& item, QIODevice* sink, QString* error)
{
    if (!m_session || !m_session->curl) {
        *error = QStringLiteral("收取邮件失败（邮箱没有打开）");
        return false;
    }
    Session& s = *m_session;
    const QString base = BaseUrl(m_protocol, m_account.server, m_port, m_account.implicitTls);
    const QString url = m_protocol == MailProtocol::Pop3
                            ? base + item.locator
                            : base + QStringLiteral("INBOX;UIDVALIDITY=%1/;UID=%2").arg(m_uidValidity, item.locator);
    // Copied so this download keeps the callback it started with.
    std::function<void(qint64)> progress = m_progress;
    // The byte count reaches the caller from the write callback's side.
    struct ProgressDevice : QIODevice {
        QIODevice* inner;
        std::function<void(qint64)>* report;
        qint64 done = 0;
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 length) override
        {
            // A short write returned here makes WriteBody mark sinkFailed and abort.
            const qint64 n = inner->write(data, length);
            if (n > 0) {
                done += n;
                if (*report)
                    (*report)(done);
            }
            return n;
        }
    } device;
    device.inner = sink;
    device.report = &progress;
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!Perform(*this, s, m_account, m_port, {url, QByteArray()}, nullptr, &device, error))
        return false;
    // A POP3 server's message ends with a line of its own, which libcurl
    // does not report missing when the connection closes before it: the
    // size the listing announced is the check (RFC 1939 makes it exact).
    if (m_protocol == MailProtocol::Pop3 && device.done < item.size) {
        *error = QStringLiteral("与邮件服务器的连接中断，邮件没有收完（收到 %1 字节，共 %2 字节）")
                     .arg(device.done)
                     .arg(item.size);
        return false;
    }
    if (m_protocol == MailProtocol::Imap && !item.seen) {
        // The fetch marked it read; the clerk's mail program should still
        // show it as new.
        QByteArray ignored;
        QString storeError;
        // Its result is ignored: failing to restore the flag does not fail a message already
        // received.
        Perform(*this, s, m_account, m_port,
                {base + QStringLiteral("INBOX"),
                 QByteArray("UID STORE ") + item.locator.toLatin1() + " -FLAGS.SILENT (\\Seen)"},
                &ignored, nullptr, &storeError);
    }
    return true;
}
