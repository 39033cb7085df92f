/*
 * Finds and activates other programs' top-level windows over X11 through xcb, each public call
 * opening a fresh Connection that closes when the call returns. find gathers candidate windows
 * first from the window manager's EWMH client list, then from the root window's children and their
 * children. Each candidate list goes to firstMatch, which sends every property request for the
 * list before reading any reply. matches then reads one window's replies and compares its WM_CLASS
 * class part and its caption. activate checks that the window exists, asks the manager to activate
 * it when one is running, maps and raises it, and sets the focus itself only when no manager
 * redirects the root.
 */
#include "platform/desktop/X11Windows.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace {

// One short-lived connection with the EWMH atoms interned.
class Connection {
public:
    // Leaves m_conn null when DISPLAY is unset or the connection fails, so ok() is false and both
    // public calls return their not-found result without sending anything.
    Connection()
    {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            return;
        int screenNo = 0;
        xcb_connection_t* c = xcb_connect(display.constData(), &screenNo);
        // On failure xcb_connect returns a connection in an error state rather than null, and that
        // object still has to be released with xcb_disconnect.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        m_conn = c;
        m_screenNo = screenNo;
        // Walks the setup's screen list to the screen number xcb_connect chose, so ":0.1" gives
        // screenNo 1 and the second root; a number past the end of the list leaves m_root as
        // XCB_NONE.
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem > 0 && i < screenNo; ++i)
            xcb_screen_next(&it);
        m_root = it.rem > 0 ? it.data->root : XCB_NONE;
        // The EWMH struct is zeroed before interning so it holds nothing stale if interning fails.
        // m_ewmhOk then stays false, every EWMH path is skipped, and plain xcb requests still
        // work.
        std::memset(&m_ewmh, 0, sizeof m_ewmh);
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &m_ewmh);
        m_ewmhOk = cookies && xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr);
    }
    // The EWMH data is wiped only after a successful atom init, and before the disconnect because
    // that struct holds the connection.
    ~Connection()
    {
        if (m_ewmhOk)
            xcb_ewmh_connection_wipe(&m_ewmh);
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Usable only with both a connection and a root window; EWMH support is checked separately
    // through ewmhOk.
    bool ok() const { return m_conn && m_root != XCB_NONE; }
    xcb_connection_t* c() const { return m_conn; }
    xcb_window_t root() const { return m_root; }
    int screenNo() const { return m_screenNo; }
    bool ewmhOk() const { return m_ewmhOk; }
    xcb_ewmh_connection_t* ewmh() { return &m_ewmh; }

private:
    xcb_connection_t* m_conn = nullptr;
    int m_screenNo = 0;
    xcb_window_t m_root = XCB_NONE;
    xcb_ewmh_connection_t m_ewmh;
    bool m_ewmhOk = false;
};

// Owns one xcb reply, which xcb allocates with malloc, and frees it on scope exit; a null reply
// from a failed request is allowed and tests false.
template <typename T> struct Reply {
    T* p = nullptr;
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Returns bytes only for a set property of 8-bit format; a missing reply, an unset property (type
// none) or 16- or 32-bit data give an empty array.
QByteArray propertyBytes(xcb_get_property_reply_t* r)
{
    if (!r || r->type == XCB_NONE || r->format != 8)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
}

// The requests for one window's class and captions, sent together so a
// whole list of windows costs one round trip.
struct Probe {
    xcb_window_t window;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netName;
    xcb_get_property_cookie_t wmName;
};

// Must be called exactly once per Probe because it collects all three replies that probe
// requested. The netName reply is read only when EWMH is available, which is the only case in
// which probe sent that request.
bool matches(Connection& conn, const Probe& probe, const QByteArray& windowClass, const QString& caption)
{
    xcb_connection_t* c = conn.c();
    Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(c, probe.wmClass, nullptr));
    Reply<xcb_get_property_reply_t> net(conn.ewmhOk() ? xcb_get_property_reply(c, probe.netName, nullptr) : nullptr);
    Reply<xcb_get_property_reply_t> legacy(xcb_get_property_reply(c, probe.wmName, nullptr));

    // WM_CLASS holds "instance\0class\0".
    const QByteArray classValue = propertyBytes(cls.p);
    // A value without any NUL, including an empty one, has no class part and never matches;
    // "xterm\0XTerm\0" gives classPart "XTerm".
    const qsizetype nul = classValue.indexOf('\0');
    if (nul < 0)
        return false;
    QByteArray classPart = classValue.mid(nul + 1);
    const qsizetype end = classPart.indexOf('\0');
    if (end >= 0)
        classPart.truncate(end);
    if (classPart != windowClass)
        return false;

    QString title;
    // _NET_WM_NAME wins whenever it is set, otherwise WM_NAME is used; a window with neither has
    // an empty title and matches only an empty caption.
    if (net && net->type != XCB_NONE) {
        title = QString::fromUtf8(propertyBytes(net.p));
    } else if (legacy) {
        const QByteArray bytes = propertyBytes(legacy.p);
        // WM_NAME is Latin-1 when typed STRING; toolkits also store UTF-8.
        title = legacy->type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    }
    return title == caption;
}

// Only sends requests and waits for nothing. Each property read asks for at most 1024 32-bit
// units, and WM_CLASS is requested as type STRING only.
Probe probe(Connection& conn, xcb_window_t window)
{
    xcb_connection_t* c = conn.c();
    Probe p{};
    p.window = window;
    p.wmClass = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024);
    if (conn.ewmhOk())
        p.netName = xcb_ewmh_get_wm_name(conn.ewmh(), window);
    p.wmName = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    return p;
}

// The first match among windows, topmost first (the list is bottom-up).
xcb_window_t firstMatch(Connection& conn, const QList<xcb_window_t>& bottomUp, const QByteArray& windowClass,
                        const QString& caption)
{
    // All requests go out before any reply is read, so the whole list costs one round trip rather
    // than one per window. The reversed walk makes the first match the topmost window.
    QList<Probe> probes;
    probes.reserve(bottomUp.size());
    for (auto it = bottomUp.crbegin(); it != bottomUp.crend(); ++it)
        probes.append(probe(conn, *it));
    xcb_window_t found = XCB_NONE;
    for (const Probe& p : probes) {
        // Every reply is collected, even after a match, so none is left queued.
        if (matches(conn, p, windowClass, caption) && found == XCB_NONE)
            found = p.window;
    }
    return found;
}

// Empty when EWMH atoms are unavailable or the manager publishes neither list; the plain client
// list is requested only after the stacking list reply fails.
QList<xcb_window_t> clientList(Connection& conn)
{
    QList<xcb_window_t> result;
    if (!conn.ewmhOk())
        return result;
    // Only the call that succeeded fills list, and only then is it read and wiped.
    xcb_ewmh_get_windows_reply_t list;
    // The stacking list gives the order; the plain list is the fallback.
    if (xcb_ewmh_get_client_list_stacking_reply(
            conn.ewmh(), xcb_ewmh_get_client_list_stacking(conn.ewmh(), conn.screenNo()), &list, nullptr)
        || xcb_ewmh_get_client_list_reply(conn.ewmh(), xcb_ewmh_get_client_list(conn.ewmh(), conn.screenNo()), &list,
                                          nullptr)) {
        for (uint32_t i = 0; i < list.windows_len; ++i)
            result.append(list.windows[i]);
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    return result;
}

// The server returns children in stacking order with the bottom one first, which is the order
// firstMatch expects; the result is empty when the query fails.
QList<xcb_window_t> children(xcb_connection_t* c, xcb_window_t parent)
{
    QList<xcb_window_t> result;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const int n = xcb_query_tree_children_length(tree.p);
    for (int i = 0; i < n; ++i)
        result.append(kids[i]);
    return result;
}

}  // namespace

namespace X11Windows {

// Returns the first hit of three passes: the manager's client list, then the root's children, then
// each child's own children with the top child first.
quint64 find(const QString& windowClass, const QString& caption)
{
    Connection conn;
    if (!conn.ok())
        return 0;
    // WM_CLASS is compared byte for byte, so the class name is compared as its UTF-8 bytes.
    const QByteArray cls = windowClass.toUtf8();

    if (xcb_window_t w = firstMatch(conn, clientList(conn), cls, caption))
        return w;

    // No window manager list, or the window is not on it (not mapped):
    // the root's children, and one level below them for managers that
    // put each client inside a frame of their own.
    const QList<xcb_window_t> top = children(conn.c(), conn.root());
    if (xcb_window_t w = firstMatch(conn, top, cls, caption))
        return w;
    // Searches one child's subtree at a time, topmost first, so a frame higher in the stack wins;
    // each firstMatch still costs one round trip.
    for (auto it = top.crbegin(); it != top.crend(); ++it) {
        if (xcb_window_t w = firstMatch(conn, children(conn.c(), *it), cls, caption))
            return w;
    }
    return 0;
}

bool activate(quint64 window)
{
    // X window ids are 32-bit, so zero and any wider value cannot name a window and are refused
    // before connecting.
    if (window == 0 || window > 0xFFFFFFFFu)
        return false;
    Connection conn;
    if (!conn.ok())
        return false;
    xcb_connection_t* c = conn.c();
    const auto id = xcb_window_t(window);

    // A failed attributes query means the id names no window.
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!attrs)
        return false;  // no such window
    Reply<xcb_get_window_attributes_reply_t> rootAttrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, conn.root()), nullptr));
    // A window manager counts as running when some client has selected SubstructureRedirect on the
    // root, which the root's all_event_masks reports.
    const bool managed = rootAttrs && (rootAttrs->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);

    // With a manager, activation is a client message to that manager. The map and raise below are
    // still sent, and the manager may intercept them.
    if (managed && conn.ewmhOk())
        xcb_ewmh_request_change_active_window(conn.ewmh(), conn.screenNo(), id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              XCB_CURRENT_TIME, XCB_NONE);
    bool ok = true;
    // Each checked request waits for the server, so a failed map or raise is known here and makes
    // the result false; the returned error objects are malloc'd and must be freed.
    if (xcb_generic_error_t* e = xcb_request_check(c, xcb_map_window_checked(c, id))) {
        std::free(e);
        ok = false;
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    if (xcb_generic_error_t* e =
            xcb_request_check(c, xcb_configure_window_checked(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above))) {
        std::free(e);
        ok = false;
    }
    // A focus failure is freed but not reported, because the window has already been mapped and
    // raised.
    if (ok && !managed) {
        // Nobody else hands out the focus: the window is mapped by now
        // (requests run in order), so it can take it directly.
        if (xcb_generic_error_t* e = xcb_request_check(
                c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME))) {
            std::free(e);
        }
    }
    // Sends anything still buffered, such as the unchecked activation message, before the
    // connection closes.
    xcb_flush(c);
    return ok;
}

}  // namespace X11Windows
