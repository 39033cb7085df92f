/*
 * Helpers for the tests' mail server: they find its folder and ports, drop messages into a
 * mailbox's Maildir, and build MIME messages with encoded headers. Two small socket servers run on
 * background threads. CuttingRelay forwards to the real server and ends each connection after a
 * set number of bytes to the client, and PlainPop3Server answers a handful of POP3 commands
 * without TLS. Both bind port 0 through ListenOn, serve one client at a time and poll with a 100
 * ms timeout. Their destructors set the stop flag and then join, so they finish within about that
 * long.
 */
#include "TestMailServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/text/Gbk.h"

namespace testmail {

QString ServerHome()
{
    // Set by the test's main from the build; the stop removes the pointer file.
    const QString dir = qEnvironmentVariable("FPRZ_MAIL_DIR");
    // The folder is read from a pointer file; an unset variable or a missing file (the fixture is
    // down) gives "".
    QFile pointer(dir + QStringLiteral("/homedir"));
    if (dir.isEmpty() || !pointer.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(pointer.readAll()).trimmed();
}

int PortBase()
{
    bool ok = false;
    const int base = qEnvironmentVariableIntValue("FPRZ_MAIL_PORT_BASE", &ok);
    // 24000 when the variable is unset or not a number.
    return ok ? base : 24000;
}

QString CaFile()
{
    return ServerHome() + QStringLiteral("/ca.pem");
}

QString OtherCaFile()
{
    return ServerHome() + QStringLiteral("/other-ca.pem");
}

QString Password(const QString& box)
{
    // Uses the box name after its first three characters, so box07 fills in "07".
    return QStringLiteral("Pw-%1-secret").arg(box.mid(3));
}

bool Deliver(const QString& box, const QByteArray& message)
{
    static std::atomic<int> counter{0};
    const QString maildir = ServerHome() + QStringLiteral("/mail/") + box + QStringLiteral("/Maildir/");
    // Time, a random number, the process id and a per-process counter keep names unique, even for
    // two deliveries in the same second.
    const QString name = QStringLiteral("%1.M%2P%3Q%4.fprz-test")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(QRandomGenerator::global()->generate())
                             .arg(getpid())
                             .arg(++counter);
    // Written under tmp/ and renamed into new/ afterwards, so a reader scanning new/ never sees a
    // half-written message.
    QFile file(maildir + QStringLiteral("tmp/") + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
        return false;
    file.close();
    // Read and write for group and others, so a server process running as another user can read
    // and move the file.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                        | QFile::WriteOther);
    return QFile::rename(maildir + QStringLiteral("tmp/") + name, maildir + QStringLiteral("new/") + name);
}

void Clear(const QString& box)
{
    const QString maildir = ServerHome() + QStringLiteral("/mail/") + box + QStringLiteral("/Maildir/");
    // Only plain files in the three Maildir subfolders are removed; the folders themselves stay.
    for (const char* sub : {"new", "cur", "tmp"}) {
        QDir dir(maildir + QLatin1String(sub));
        for (const QString& f : dir.entryList(QDir::Files))
            dir.remove(f);
    }
}

QByteArray Rfc2047(const QString& text, const char* charset, char encoding)
{
    const QByteArray cs(charset);
    // Any charset name other than UTF-8 (case ignored) is encoded as GBK.
    const QByteArray bytes = cs.compare("UTF-8", Qt::CaseInsensitive) == 0 ? text.toUtf8() : Gbk::fromUnicode(text);
    QByteArray payload;
    if (encoding == 'B') {
        payload = bytes.toBase64();
    } else {
        // Q form: only letters and digits stay as they are, and every other byte becomes =XX in
        // upper-case hex, so a space gives =20.
        for (char c : bytes) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (std::isalnum(b))
                payload += c;
            else
                payload += '=' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        }
    }
    return "=?" + cs + '?' + encoding + '?' + payload + "?=";
}

QByteArray Rfc2231(const QString& text, const char* charset)
{
    const QByteArray cs(charset);
    const QByteArray bytes = cs.compare("UTF-8", Qt::CaseInsensitive) == 0 ? text.toUtf8() : Gbk::fromUnicode(text);
    // The result is the charset, two quotes for the empty language, then the percent-encoded
    // bytes: UTF-8 "a b" gives UTF-8''a%20b.
    return cs + "''" + bytes.toPercentEncoding();
}

namespace {

QByteArray QuotedPrintable(const QByteArray& data)
{
    QByteArray out;
    int column = 0;
    for (char c : data) {
        const unsigned char b = static_cast<unsigned char>(c);
        QByteArray piece;
        // Printable ASCII and space pass through; '=' and all other bytes, CR and LF included,
        // become =XX.
        if ((b >= 33 && b <= 126 && b != '=') || b == ' ')
            piece = QByteArray(1, c);
        else
            piece = '=' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        // A soft break "=\r\n" goes in before any piece that would take the line past 73
        // characters, so with its '=' a line stays under 76. An =XX piece is never split.
        if (column + piece.size() > 73) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += int(piece.size());
    }
    return out;
}

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Base64 is cut into lines of 76 characters, each ending in CRLF, the last one included.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

}  // namespace

QByteArray Message(const QString& from, const QString& subject, const QString& text, const QVector<Part>& parts)
{
    // Random hex after a fixed prefix, made fresh for each message.
    const QByteArray boundary = "----=_fprz_" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    QByteArray m;
    // The display name before '<' is RFC 2047-encoded as UTF-8; the address between '<' and '>' is
    // written as is.
    m += "From: " + Rfc2047(from.section(u'<', 0, 0).trimmed(), "UTF-8") + " <"
         + from.section(u'<', 1).section(u'>', 0, 0).toUtf8() + ">\r\n";
    m += "To: invoices@example.com\r\n";
    m += "Subject: " + Rfc2047(subject, "UTF-8") + "\r\n";
    // The Date header is the same for every message, while the Message-ID below is random.
    m += "Date: Mon, 07 Dec 2026 10:00:00 +0800\r\n";
    m += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "@example.com>\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "This is a multi-part message in MIME format.\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += QuotedPrintable(text.toUtf8()) + "\r\n";
    for (const Part& p : parts) {
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + p.contentType + (p.params.isEmpty() ? QByteArray() : "; " + p.params) + "\r\n";
        m += "Content-Transfer-Encoding: " + p.encoding + "\r\n";
        if (!p.disposition.isEmpty())
            m += "Content-Disposition: " + p.disposition + "\r\n";
        m += "\r\n";
        // Base64Lines already ends with CRLF; the other encodings get one added before the next
        // boundary.
        if (p.encoding == "base64")
            m += Base64Lines(p.content);
        else if (p.encoding == "quoted-printable")
            m += QuotedPrintable(p.content) + "\r\n";
        else
            m += p.content + "\r\n";
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

namespace {

int ListenOn(const char* address, int* port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 makes the system pick a free port, which getsockname reads back below into *port.
    a.sin_port = 0;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    // On failure the socket is closed, -1 is returned and *port is left unchanged.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0) {
        ::close(s);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

// Waits for a connection while the stop flag is down.
int AcceptUnlessStopped(int listen, const std::atomic<bool>& stop)
{
    // Polls in 100 ms slices so a raised stop flag is seen within about that time; returns -1 once
    // stopped or if accept fails.
    while (!stop) {
        pollfd p{listen, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            return ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

}  // namespace

CuttingRelay::CuttingRelay(int targetPort, qint64 cutAfter, const char* from)
    : m_target(targetPort), m_cutAfter(cutAfter), m_from(from)
{
    m_listen = ListenOn("127.0.0.1", &m_port);
    // Started after ListenOn, so run sees the listening socket.
    m_thread = std::thread([this] { run(); });
}

CuttingRelay::~CuttingRelay()
{
    // The flag is raised before join because run leaves its loops only when it sees the flag.
    m_stop = true;
    m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

void CuttingRelay::run()
{
    while (!m_stop) {
        const int client = AcceptUnlessStopped(m_listen, m_stop);
        if (client < 0)
            continue;
        // Binding the outgoing socket to m_from with port 0 makes the server see that source
        // address.
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_from.constData(), &source.sin_addr);
        ::bind(server, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_target));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(server);
            ::close(client);
            continue;
        }
        // Counts bytes passed from server to client on this connection only; each accepted
        // connection starts again at zero.
        qint64 toClient = 0;
        char buffer[16384];
        bool open = true;
        while (open && !m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            // Client data goes to the server without limit; a failed read or write, or the end of
            // the stream, ends the connection.
            if (p[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                open = n > 0 && ::write(server, buffer, size_t(n)) == n;
            }
            if (open && p[1].revents) {
                // Reads at most what is left of the limit, so exactly cutAfter bytes reach the
                // client: with cutAfter 100 and 60 already sent, at most 40 are read.
                const qint64 room = m_cutAfter - toClient;
                const ssize_t n = ::read(server, buffer, size_t(qMin<qint64>(room, sizeof buffer)));
                open = n > 0 && ::write(client, buffer, size_t(n)) == n;
                toClient += n > 0 ? n : 0;
                if (toClient >= m_cutAfter)
                    open = false;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }
}

// m_port 0 marks a failed listen; in that case no thread starts and listening() is false.
PlainPop3Server::PlainPop3Server(const QString& address)
{
    m_listen = ListenOn(address.toLatin1().constData(), &m_port);
    if (m_listen < 0)
        m_port = 0;
    else
        m_thread = std::thread([this] { run(); });
}

PlainPop3Server::~PlainPop3Server()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

void PlainPop3Server::run()
{
    while (!m_stop) {
        const int c = AcceptUnlessStopped(m_listen, m_stop);
        if (c < 0)
            continue;
        auto send = [c](const char* text) { return ::write(c, text, std::strlen(text)) >= 0; };
        send("+OK plain POP3 ready\r\n");
        std::string pending;
        char buffer[1024];
        bool open = true;
        while (open && !m_stop) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, size_t(n));
            size_t end;
            // Handles each complete CRLF-terminated line in the buffer; a partial line waits for
            // the next read.
            while ((end = pending.find("\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                // The verb is the text before the first space, compared case-sensitively.
                const std::string verb = line.substr(0, line.find(' '));
                // Each verb has a fixed reply. CAPA lists USER and UIDL, USER and PASS are
                // accepted, UIDL and LIST return an empty listing, QUIT says goodbye and ends the
                // session, and anything else gets -ERR.
                if (verb == "CAPA")
                    send("+OK\r\nUSER\r\nUIDL\r\n.\r\n");
                else if (verb == "USER")
                    send("+OK\r\n");
                else if (verb == "PASS") {
                    // Set for any PASS, whatever the user or password; it is read from the test
                    // thread, hence atomic.
                    m_password = true;
                    send("+OK logged in\r\n");
                } else if (verb == "UIDL" || verb == "LIST")
                    send("+OK\r\n.\r\n");
                else if (verb == "QUIT") {
                    send("+OK bye\r\n");
                    // A session ends only on QUIT or on a closed or failed read; the next client
                    // is then accepted.
                    open = false;
                } else
                    send("-ERR unknown command\r\n");
            }
        }
        ::close(c);
    }
}

QString NonLoopbackAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return QString();
    QString found;
    // Stops at the first IPv4 address whose text does not start with "127."; entries of other
    // families are skipped.
    for (ifaddrs* i = list; i && found.isEmpty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (std::strncmp(text, "127.", 4) != 0)
            found = QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace testmail
