/*
 * Tests DesktopShell, the desktop implementation of ShellServices, against real child processes
 * and a live X server. Receiver starts the fakereceiver tool and reads the window id it prints.
 * serverState asks the X server itself, through xcb, for stacking order and focus, so results from
 * bringToFront are checked apart from DesktopShell. eventually polls conditions, because child
 * processes and the server act on their own schedule. The tests cover exit codes and working
 * folders, the current folder, file checks, routing in openDocument through QDesktopServices
 * handlers, window lookup by class and caption, raising, a missing or unusable DISPLAY, and
 * replacing the ShellServices instance.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>

#include <cstdlib>
#include <xcb/xcb.h>

#include "platform/desktop/ShellServices.h"
#include "support/TestDb.h"

namespace {

// CTest lists the tests before the X server fixture has started and
// without DISPLAY; the listing needs no screen, so let it run offscreen
// instead of aborting in the application's constructor.
const bool kListingWithoutDisplay = [] {
    // Only when neither variable is set; an explicitly chosen platform or a real display is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The value is never read; the initialiser only makes the lambda run during static
    // initialisation, before any application object is built.
    return true;
}();

// The class and caption of fakereceiver's default window, as
// FindsTheReceiverWindowByClassAndCaption expects.
const QString kClass = QStringLiteral("TMainFrm");
const QString kCaption = QStringLiteral("Email发票接收");

// Polls cond for up to five seconds: other processes and the X server
// take their own time to act.
bool eventually(const std::function<bool()>& cond)
{
    QElapsedTimer clock;
    clock.start();
    // cond is tested before the deadline, so a condition that already holds returns at once; after
    // more than 5000 ms of 20 ms sleeps the result is false.
    while (!cond()) {
        if (clock.elapsed() > 5000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // Trimming drops the newline that pwd writes; a file that does not exist yet reads as empty,
    // which the polling callers treat as not done.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// A running stand-in of the companion receiving program.
class Receiver {
public:
    explicit Receiver(const QStringList& args = {})
    {
        m_process.start(QStringLiteral(FPRZ_BINARY_DIR "/tools/fakereceiver/fakereceiver"), args);
        // If the start fails, no line comes within five seconds, or the line lacks the "ready "
        // prefix, the window id stays 0, which each test asserts against.
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(5000))
            return;
        const QByteArray line = m_process.readLine().trimmed();  // "ready 0x..."
        if (line.startsWith("ready "))
            m_window = line.mid(6).toULongLong(nullptr, 16);
    }
    ~Receiver() { stop(); }
    void stop()
    {
        // After the process has ended, a second call does nothing; the wait means the process has
        // exited when stop returns.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ShellServices::WindowId window() const { return m_window; }

private:
    QProcess m_process;
    ShellServices::WindowId m_window = 0;
};

// Restores DISPLAY however the test ends.
class DisplayGuard {
public:
    DisplayGuard() : m_saved(qgetenv("DISPLAY")) {}
    ~DisplayGuard() { qputenv("DISPLAY", m_saved); }

private:
    QByteArray m_saved;
};

// The root's children from the bottom of the stack to the top, and the
// focus window, as the X server reports them.
struct ServerState {
    QList<quint64> stack;
    quint64 focus = 0;
};

ServerState serverState()
{
    ServerState state;
    // A separate connection to the server named by DISPLAY. On failure, an empty stack and focus 0
    // are returned.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return state;
    }
    // The root window of the first screen in the setup data.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        // QueryTree lists children in stacking order from bottom to top, so a higher index means
        // higher in the stack.
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            state.stack.append(kids[i]);
        // xcb replies are malloc'd, so they are released with free.
        std::free(tree);
    }
    if (auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
        state.focus = focus->focus;
        std::free(focus);
    }
    xcb_disconnect(c);
    return state;
}

TEST(DesktopShell, RunAndWaitReturnsTheExitCode)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QString program;
        QStringList args;
        QString workingDir;
        int code;
    } cases[] = {
        {"exit code", "/bin/sh", {"-c", "exit 3"}, QString(), 3},
        {"success", "/bin/sh", {"-c", "true"}, dir.path(), 0},
        {"program missing", "/no/such/program", {}, QString(), -1},
        {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, QString(), -1},
        {"working folder missing", "/bin/sh", {"-c", "exit 0"}, dir.filePath("missing"), -1},
    };
    DesktopShell shell;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell.runAndWait(c.program, c.args, c.workingDir), c.code);
    }
}

TEST(DesktopShell, ChildrenRunInTheGivenFolder)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    DesktopShell shell;
    // pwd -P prints the path with links resolved, so it is compared with canonicalPath of the
    // temporary folder.
    ASSERT_EQ(shell.runAndWait("/bin/sh", {"-c", "pwd -P > waited.txt"}, dir.path()), 0);
    EXPECT_EQ(readAll(dir.filePath("waited.txt")), QDir(dir.path()).canonicalPath().toUtf8());

    // The detached child cannot end before the "go" file exists, so its
    // start must return while it still runs.
    ASSERT_TRUE(shell.startDetached("/bin/sh", {"-c", "while [ ! -e go ]; do sleep 0.02; done; pwd -P > detached.txt"},
                                    dir.path()));
    // The output file is absent right after the call, which shows that startDetached returned
    // without waiting for the child.
    EXPECT_FALSE(QFile::exists(dir.filePath("detached.txt")));
    QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(eventually([&] { return !readAll(dir.filePath("detached.txt")).isEmpty(); }));
    EXPECT_EQ(readAll(dir.filePath("detached.txt")), QDir(dir.path()).canonicalPath().toUtf8());

    EXPECT_FALSE(shell.startDetached("/no/such/program", {}, dir.path()));
    // The working folder applies only to the children; the test process's own current path is
    // unchanged.
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST(DesktopShell, CurrentFolderAndFileExists)
{
    QTemporaryDir dir;
    QFile(dir.filePath("发票接收.exe")).open(QIODevice::WriteOnly);
    DesktopShell shell;
    const QString before = shell.currentDir();

    ASSERT_TRUE(shell.setCurrentDir(dir.path()));
    EXPECT_EQ(QDir(shell.currentDir()).canonicalPath(), QDir(dir.path()).canonicalPath());
    // A relative name is resolved against the current folder just set.
    EXPECT_TRUE(shell.fileExists("发票接收.exe"));  // relative to the new current folder
    EXPECT_FALSE(shell.setCurrentDir(dir.filePath("missing")));
    // A failed setCurrentDir leaves the current folder as it was.
    EXPECT_EQ(QDir(shell.currentDir()).canonicalPath(), QDir(dir.path()).canonicalPath());
    ASSERT_TRUE(shell.setCurrentDir(before));

    EXPECT_TRUE(shell.fileExists(dir.filePath("发票接收.exe")));
    EXPECT_FALSE(shell.fileExists(dir.filePath("Help.CHM")));
    EXPECT_FALSE(shell.fileExists(dir.path()));  // a folder is not a file
}

// Receives what openDocument hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Registered as the URL handler, this slot receives what QDesktopServices::openUrl would
    // otherwise pass to the desktop.
    void open(const QUrl& url) { urls.append(url); }
};

TEST(DesktopShell, OpenDocumentHandsFilesAndAddressesToTheDesktop)
{
    QTemporaryDir dir;
    QFile(dir.filePath("Help.CHM")).open(QIODevice::WriteOnly);
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    const struct {
        const char* name;
        QString target;
        bool opened;
        QUrl url;
    } cases[] = {
        {"web address as on a label", "www.example.com.cn", true, QUrl("http://www.example.com.cn")},
        {"full address", "https://example.com/a?b=1", true, QUrl("https://example.com/a?b=1")},
        {"existing file", dir.filePath("Help.CHM"), true, QUrl::fromLocalFile(dir.filePath("Help.CHM"))},
        {"missing file", dir.filePath("missing.log"), false, QUrl()},
        {"empty", "", false, QUrl()},
    };
    DesktopShell shell;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catcher.urls.clear();
        EXPECT_EQ(shell.openDocument(c.target), c.opened);
        // A failed open must hand nothing to the desktop.
        EXPECT_EQ(catcher.urls, c.opened ? QList<QUrl>{c.url} : QList<QUrl>{});
    }
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(DesktopShell, OpenDocumentRunsAProgramFileInItsOwnFolder)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("发票接收.exe");
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A shell script that records the folder it runs in.
        f.write("#!/bin/sh\npwd -P > started.txt\n");
    }
    // The execute bit is what makes openDocument run the file instead of opening it as a file URL.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");

    DesktopShell shell;
    EXPECT_TRUE(shell.openDocument(program));
    EXPECT_TRUE(eventually([&] { return !readAll(dir.filePath("started.txt")).isEmpty(); }));
    EXPECT_EQ(readAll(dir.filePath("started.txt")), QDir(dir.path()).canonicalPath().toUtf8());
    EXPECT_TRUE(catcher.urls.isEmpty()) << "handed to the desktop instead of run";
    QDesktopServices::unsetUrlHandler("file");
}

TEST(DesktopShell, FindsTheReceiverWindowByClassAndCaption)
{
    DesktopShell shell;
    Receiver receiver;
    ASSERT_NE(receiver.window(), 0u);
    // Lookup succeeds only once the window is mapped, so it is polled.
    ASSERT_TRUE(eventually([&] { return shell.findWindow(kClass, kCaption) != 0; }));
    EXPECT_EQ(shell.findWindow(kClass, kCaption), receiver.window());

    const struct {
        const char* name;
        QString windowClass;
        QString caption;
    } misses[] = {
        {"other caption", kClass, QStringLiteral("Email发票接收程序")},
        {"caption with a trailing blank", kClass, kCaption + " "},
        {"caption in other case", kClass, QStringLiteral("email发票接收")},
        {"other class", QStringLiteral("TForm1"), kCaption},
        {"class in other case", QStringLiteral("tmainfrm"), kCaption},
        {"instance name is not the class", QStringLiteral("fakereceiver"), kCaption},
        {"empty caption", kClass, QString()},
    };
    for (const auto& m : misses) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(shell.findWindow(m.windowClass, m.caption), 0u);
    }

    receiver.stop();
    // Once the process is killed, the lookup drops back to 0.
    EXPECT_TRUE(eventually([&] { return shell.findWindow(kClass, kCaption) == 0; }));
}

// The receiving program of our own is found as the companion one is: its
// window class (the WM_CLASS class part) and caption are the same.
TEST(DesktopShell, FindsTheOwnReceivingProgramsWindow)
{
    const QString program = QStringLiteral(FPRZ_BINARY_DIR "/fprz-receive");
    if (!QFile::exists(program))
        GTEST_SKIP() << "fprz-receive is not built";
    // TestDb supplies the folder passed as FPRZ_HOME, where the program opens its database.
    TestDb db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    DesktopShell shell;
    ASSERT_EQ(shell.findWindow(kClass, kCaption), 0u);
    QProcess receiving;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FPRZ_HOME"), db.folder());
    // A window on the X server (this process may have been started offscreen for the listing).
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    receiving.setProcessEnvironment(env);
    receiving.start(program, {});
    ASSERT_TRUE(receiving.waitForStarted());
    // A program of its own that opens its database first: it takes longer than the stand-in.
    QElapsedTimer clock;
    clock.start();
    // Waits up to 30 seconds, stopping early if the program exits.
    while (shell.findWindow(kClass, kCaption) == 0 && receiving.state() == QProcess::Running && clock.elapsed() < 30000)
        QThread::msleep(50);
    EXPECT_NE(shell.findWindow(kClass, kCaption), 0u)
        << receiving.state() << " " << receiving.readAllStandardError().toStdString();
    receiving.kill();
    receiving.waitForFinished();
    EXPECT_TRUE(eventually([&] { return shell.findWindow(kClass, kCaption) == 0; }));
}

TEST(DesktopShell, FindsWindowsOfOlderToolkitsAndInsideFrames)
{
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"WM_NAME only", {"--legacy-name", "--caption", "旧程序"}},
        {"inside a frame", {"--framed", "--caption", "旧程序"}},
    };
    DesktopShell shell;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver(c.args);
        ASSERT_NE(receiver.window(), 0u);
        EXPECT_TRUE(
            eventually([&] { return shell.findWindow(kClass, QStringLiteral("旧程序")) == receiver.window(); }));
        receiver.stop();
        EXPECT_TRUE(eventually([&] { return shell.findWindow(kClass, QStringLiteral("旧程序")) == 0; }));
    }
}

TEST(DesktopShell, BringToFrontRaisesAndFocuses)
{
    DesktopShell shell;
    Receiver first({"--caption", "first"});
    Receiver second({"--caption", "second"});
    ASSERT_NE(first.window(), 0u);
    ASSERT_NE(second.window(), 0u);
    ASSERT_TRUE(eventually([&] { return shell.findWindow(kClass, "first") == first.window(); }));
    ASSERT_TRUE(eventually([&] { return shell.findWindow(kClass, "second") == second.window(); }));

    // Only the order of the two is checked: tests running beside this one
    // may map windows of their own at any time.
    const struct {
        const Receiver* target;
        const Receiver* other;
    } steps[] = {{&first, &second}, {&second, &first}, {&first, &second}};
    for (const auto& step : steps) {
        ASSERT_TRUE(shell.bringToFront(step.target->window()));
        const ServerState state = serverState();
        // A higher index in the root's child list means higher in the stack, and the target must
        // also hold input focus.
        EXPECT_GT(state.stack.indexOf(step.target->window()), state.stack.indexOf(step.other->window()));
        EXPECT_EQ(state.focus, step.target->window());
    }
    // Window id 0 is refused.
    EXPECT_FALSE(shell.bringToFront(0));
    first.stop();
    // The call fails once the window is destroyed, which happens only after the process dies.
    EXPECT_TRUE(eventually([&] { return !shell.bringToFront(first.window()); }));  // gone
}

TEST(DesktopShell, WithoutADisplayNothingIsFound)
{
    DesktopShell shell;
    // The receiver starts while DISPLAY is still valid, so its window exists on the real server.
    Receiver receiver;
    ASSERT_NE(receiver.window(), 0u);
    ASSERT_TRUE(eventually([&] { return shell.findWindow(kClass, kCaption) != 0; }));

    DisplayGuard guard;
    // DISPLAY unset, a display number with no server, and a malformed name; each must make both
    // calls fail.
    for (const char* display : {"", ":4711", "nonsense"}) {
        SCOPED_TRACE(display);
        if (*display)
            qputenv("DISPLAY", display);
        else
            qunsetenv("DISPLAY");
        EXPECT_EQ(shell.findWindow(kClass, kCaption), 0u);
        EXPECT_FALSE(shell.bringToFront(receiver.window()));
    }
}

TEST(ShellServicesInstance, DesktopUntilOneIsInstalled)
{
    // Passing nullptr restores the default desktop object, and the same default object comes back
    // after an override is removed.
    ShellServices::setInstance(nullptr);
    ShellServices* desktop = &ShellServices::instance();
    EXPECT_NE(dynamic_cast<DesktopShell*>(desktop), nullptr);
    DesktopShell other;
    ShellServices::setInstance(&other);
    EXPECT_EQ(&ShellServices::instance(), &other);
    ShellServices::setInstance(nullptr);
    EXPECT_EQ(&ShellServices::instance(), desktop);
}

}  // namespace

#include "ShellServicesTest.moc"
