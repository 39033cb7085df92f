/*
 * Maps a window to a page of the manual and opens that page, with an application-wide F1 filter
 * tying the two together. PageFor checks the settings window's current tab first, then the
 * window's class or object name in kPages, then its base classes. OpenPage resolves the page
 * through the shared data, falls back to the index page, and shows a message box when the desktop
 * opener fails. HelpKey installs itself on qApp in its constructor and leaves F1 in the main
 * window alone.
 */
#include "app/HelpPages.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTabWidget>
#include <QWidget>

#include "common/Commonu.h"
#include "common/Paths.h"
#include "platform/desktop/ShellServices.h"

namespace HelpPages {

namespace {

// A window key paired with a page file name; in kSettingsTabs the first field holds a tab's UTF-8
// text instead.
struct Page {
    const char* window;  // class name, or object name of a Qt dialog of ours
    const char* page;
};

// clang-format off
constexpr Page kPages[] = {
    {"TMainFrm",           "main.html"},
    {"TLoginFrm",          "login.html"},
    {"TPsdEditFrm",        "login.html"},
    {"TSysSetFrm",         "settings.html"},
    {"TUserEditFrm",       "roles.html"},
    {"TRestoreFrm",        "backup.html"},
    {"TInvoiceCheckfrm",   "certify.html"},
    {"TInvoiceQueryfrm",   "maintain.html"},
    {"TInvoiceDetailfrm",  "detail.html"},
    {"TInvoiceListFrm",    "detail.html"},
    {"TStatusHistoryFrm",  "detail.html"},
    {"TInvoiceSearchFrm",  "search.html"},
    {"TInvoiceStatsFrm",   "stats.html"},
    {"TStatsInvoicesFrm",  "stats.html"},
    {"TNewDatabaseFrm",    "roles.html"},
    {"DataLinkDialog",     "datalink.html"},
    {"printPreview",       "print.html"},
    {"printDialog",        "print.html"},
};

// The settings window's tabs that have pages of their own.
constexpr Page kSettingsTabs[] = {
    {"使用者信息", "roles.html"},
    {"数据库备份", "backup.html"},
};
// clang-format on

}  // namespace

QString PageFor(const QWidget* window)
{
    // A null window gets the index page.
    if (!window)
        return QStringLiteral("index.html");
    const QString cls = QString::fromLatin1(window->metaObject()->className());
    const QString name = window->objectName();
    // The tab check runs before the class table, so a listed tab wins over the settings window's
    // own entry; an unlisted tab falls through to settings.html.
    if (cls == u"TSysSetFrm")
        if (const auto* tabs = window->findChild<QTabWidget*>()) {
            const QString tab = tabs->tabText(tabs->currentIndex());
            for (const Page& p : kSettingsTabs)
                if (tab == QString::fromUtf8(p.window))
                    return QString::fromLatin1(p.page);
        }
    // The class name and the object name are both compared with the same key; the first entry in
    // table order wins.
    for (const Page& p : kPages)
        if (cls == QLatin1String(p.window) || name == QLatin1String(p.window))
            return QString::fromLatin1(p.page);
    // A window derived from one the manual names.
    for (const QMetaObject* m = window->metaObject()->superClass(); m; m = m->superClass())
        for (const Page& p : kPages)
            if (QLatin1String(m->className()) == QLatin1String(p.window))
                return QString::fromLatin1(p.page);
    return QStringLiteral("index.html");
}

QString NoViewerText(const QString& path)
{
    return QStringLiteral("没有可以打开使用手册的程序。使用手册在：%1\n请用网页浏览器打开它。")
        .arg(QDir::toNativeSeparators(path));
}

bool OpenPage(QWidget* owner, const QString& page)
{
    QString path = FindSharedDataFile(QStringLiteral("manual/") + page);
    // A page missing from the shared data falls back to the index page, and a missing index means
    // the manual is absent.
    if (path.isEmpty())
        path = FindSharedDataFile(QStringLiteral("manual/index.html"));
    if (path.isEmpty())
        return false;
    if (ShellServices::instance().openDocument(path, owner))
        return true;
    // The box appears only when the file exists but the opener failed.
    MsgBox(owner, NoViewerText(path), mbInformation);
    return false;
}

HelpKey::HelpKey(QWidget* mainWindow) : QObject(mainWindow), m_main(mainWindow)
{
    // A filter on qApp sees events for every object before they arrive, so F1 is caught in any
    // window.
    qApp->installEventFilter(this);
}

bool HelpKey::eventFilter(QObject* watched, QEvent* event)
{
    // Only a fresh F1 press counts; auto-repeat is ignored, so holding the key opens the page
    // once.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1
        || static_cast<QKeyEvent*>(event)->isAutoRepeat())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    QWidget* window = widget->window();
    // The main window's F1 is left to its own shortcut, which opens its help file.
    if (!window || window == m_main)
        return false;
    RunHandler(window, [window] { OpenPage(window, PageFor(window)); });
    // Consuming the event keeps F1 from reaching the focused widget.
    return true;
}

}  // namespace HelpPages
