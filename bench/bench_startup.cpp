// Start-up: from starting the program to its login window mapped on the
// screen, against a bare Qt Widgets program (bench/barewindow) mapping one
// window that shows one line of Chinese text (--text). Each runs on an X
// server of its own (Xvfb, started here on free display numbers) with the
// xcb platform; the benchmark watches the root window for the map of a
// top-level window with the expected title. Every window with text pays for
// the font configuration and a font with Chinese glyphs, so the bare window
// with text is the floor; a second line compares the same start with the
// bare program mapping an empty window, which never loads a font.
// The program starts in a fresh program folder with the demo settings and
// an SQLite database of 300 demo invoices, as a clerk's machine would have.
//
// Usage: bench_startup [rounds]   (default 9)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>
#include <xcb/xcb.h>

#include "PairedRounds.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

// An Xvfb on a display number it picks itself (-displayfd), and a
// connection that watches its top-level windows.
class Display {
public:
    bool start(QString* error)
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000)) {
            *error = QStringLiteral("Xvfb does not start");
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!m_server.canReadLine() && waited.elapsed() < 20000)
            m_server.waitForReadyRead(1000);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty()) {
            *error = QStringLiteral("Xvfb names no display");
            return false;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number);
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            *error = QStringLiteral("cannot connect to %1").arg(m_name);
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_title = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        return true;
    }
    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    const QString& name() const { return m_name; }

    // Waits until a top-level window titled title is mapped; false after
    // timeoutMs or when the program ended first.
    bool waitForMapped(const QString& title, QProcess& program, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                std::free(event);
                if (mapped && titleOf(window) == title)
                    return true;
            }
            if (program.state() == QProcess::NotRunning)
                return false;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return false;
    }

    // Drops the events of a run that has ended (a round trip first, so
    // every event the server sent before is in).
    void drain()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return value;
    }

    QString titleOf(xcb_window_t window)
    {
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_title, m_utf8, 0, 256), nullptr);
        if (!reply)
            return {};
        const QString title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                                xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    QProcess m_server;
    QString m_name;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_title = 0, m_utf8 = 0;
};

// One start of program on display until title is mapped; the program is
// ended untimed afterwards.
bool StartOnce(Display& display, const QString& program, const QStringList& arguments, const QString& folder,
               const QString& title, double* ms)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const bool mapped = display.waitForMapped(title, process, 60000);
    *ms = timer.nsecsElapsed() / 1e6;
    process.kill();
    process.waitForFinished(10000);
    display.drain();
    return mapped;
}

bool MakeProgramFolder(const QString& folder, QString* error)
{
    const QString program = QStringLiteral(FPRZ_BINARY_DIR "/fprz");
    if (!QFile::copy(program, folder + QStringLiteral("/fprz"))) {
        *error = QStringLiteral("cannot copy %1").arg(program);
        return false;
    }
    const QString db = folder + QStringLiteral("/invoice.db");
    if (!CreateSqliteDatabase(db, error))
        return false;
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + db);
    if (!conn.open()) {
        *error = conn.lastError();
        return false;
    }
    if (!DemoDb::createSchema(conn, error) || !DemoDb::fillDemo(conn, DemoDb::Options(), error))
        return false;
    conn.close();
    return DemoDb::writeDemoConfig(folder, QStringLiteral("Provider=SQLite;Data Source=invoice.db"), error);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    QTemporaryDir folder;
    QString error;
    if (!MakeProgramFolder(folder.path(), &error)) {
        std::fprintf(stderr, "cannot make the program folder: %s\n", qPrintable(error));
        return 1;
    }
    Display forProgram, forBare, forText;
    if (!forProgram.start(&error) || !forBare.start(&error) || !forText.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString program = folder.filePath(QStringLiteral("fprz"));
    const QString bare = QStringLiteral(FPRZ_BINARY_DIR "/bench/fprz-bench-barewindow");
    const QString loginTitle = QStringLiteral("系统登录");
    const QString bareTitle = QStringLiteral("bare");
    const QStringList textArgument{QStringLiteral("--text")};

    // Once each untimed: the files are read into the page cache by then,
    // as they are on a machine where the program has run before.
    double ms = 0;
    if (!StartOnce(forProgram, program, {}, folder.path(), loginTitle, &ms)) {
        std::fprintf(stderr, "the login window of %s was not mapped\n", qPrintable(program));
        return 1;
    }
    if (!StartOnce(forBare, bare, {}, folder.path(), bareTitle, &ms)
        || !StartOnce(forText, bare, textArgument, folder.path(), bareTitle, &ms)) {
        std::fprintf(stderr, "the window of %s was not mapped\n", qPrintable(bare));
        return 1;
    }

    bool allMapped = true;
    const auto startProgram = [&] { allMapped &= StartOnce(forProgram, program, {}, folder.path(), loginTitle, &ms); };
    const RoundFigures text = PairedRounds(
        rounds, [] {}, startProgram, [] {},
        [&] { allMapped &= StartOnce(forText, bare, textArgument, folder.path(), bareTitle, &ms); });
    const RoundFigures empty = PairedRounds(
        rounds, [] {}, startProgram, [] {},
        [&] { allMapped &= StartOnce(forBare, bare, {}, folder.path(), bareTitle, &ms); });
    if (!allMapped) {
        std::fprintf(stderr, "a start did not map its window\n");
        return 1;
    }
    std::printf("%-44s %12s %12s\n", "", "median", "floor");
    PrintRounds("start to the login window vs bare Qt with Chinese", text, 1.1);
    PrintRounds("  vs bare Qt with an empty window", empty, 0);
    return 0;
}
