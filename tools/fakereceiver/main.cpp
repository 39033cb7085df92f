// A window that looks, to a window search, like the companion receiving
// program's main window: WM_CLASS ("fakereceiver", "TMainFrm") and the
// caption "Email发票接收". It stays until it is killed, its window is
// closed, or the --seconds given have passed.
//
//   fakereceiver [--class NAME] [--caption TEXT] [--legacy-name] [--framed] [--seconds N]
//
// --legacy-name sets only WM_NAME (as old toolkits do), not _NET_WM_NAME.
// --framed puts the window inside a bare frame window, the way a
// reparenting window manager would.
// Once the window is mapped it prints "ready 0x<window id>" on stdout.

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string& text)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()), text.data());
}

int usage()
{
    std::fprintf(stderr,
                 "usage: fakereceiver [--class NAME] [--caption TEXT] [--legacy-name] [--framed] [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string windowClass = "TMainFrm";
    std::string caption = "Email发票接收";
    bool legacyName = false;
    bool framed = false;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--class" && hasValue)
            windowClass = argv[++i];
        else if (arg == "--caption" && hasValue)
            caption = argv[++i];
        else if (arg == "--legacy-name")
            legacyName = true;
        else if (arg == "--framed")
            framed = true;
        else if (arg == "--seconds" && hasValue)
            seconds = std::atof(argv[++i]);
        else
            return usage();
    }

    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "fakereceiver: cannot open the X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0 && i < screenNo; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;

    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_window_t frame = XCB_NONE;
    if (framed) {
        frame = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, screen->root, 40, 40, 593, 327, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    }
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, framed ? frame : screen->root, framed ? 2 : 40, framed ? 22 : 40, 589,
                      303, 1, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);

    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    std::string wmClass = "fakereceiver";
    wmClass += '\0';
    wmClass += windowClass;
    wmClass += '\0';
    setText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    setText(c, w, XCB_ATOM_WM_NAME, utf8, caption);
    if (!legacyName)
        setText(c, w, atom(c, "_NET_WM_NAME"), utf8, caption);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);

    xcb_map_window(c, w);
    if (framed)
        xcb_map_window(c, frame);
    // A round trip: once it returns, every request above has been handled.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready 0x%x\n", unsigned(w));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(seconds < 0 ? 0 : long(seconds * 1000));
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool close = (e->response_type & 0x7F) == XCB_CLIENT_MESSAGE
                               && reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == deleteWindow;
            std::free(e);
            if (close) {
                xcb_disconnect(c);
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            return 1;
        int timeout = -1;
        if (seconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            timeout = int(left);
        }
        poll(&pfd, 1, timeout);
    }
    xcb_disconnect(c);
    return 0;
}
