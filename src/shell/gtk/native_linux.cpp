// X11 / EWMH versions of the native helpers. Under Wayland no client may learn
// or raise another application's window, so they answer -1 and do nothing.
#include "shell/gtk/native.hpp"

#include <optional>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

// Null means there is no X server to ask, as on Wayland; the callers then give up before making
// any Xlib call.
Display* x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// Reads a 32-bit-format property as a list of longs (Xlib's representation).
std::vector<unsigned long> read_property(Display* display, Window window, const char* name, Atom type) {
    std::vector<unsigned long> values;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Windows can vanish at any moment; their errors must not end the program.
    GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
    gdk_x11_display_error_trap_push(gdk_display);
    // Reads up to 4096 32-bit items from the start of the property. The call waits for its reply,
    // so an error about a vanished window arrives while the trap is still set.
    int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                                    &actual_type, &actual_format, &count, &remaining, &data);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    // A missing property also returns Success, but with type None, so the type check turns it into
    // an empty list. Format 32 means one long per item, which is 8 bytes on 64-bit Linux.
    if (status == Success && data != nullptr && actual_format == 32 && actual_type == type) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

std::optional<std::int32_t> window_pid(Display* display, Window window) {
    auto pid = read_property(display, window, "_NET_WM_PID", XA_CARDINAL);
    // A client need not set its pid; a missing one and a zero are both reported as unknown.
    if (pid.empty() || pid[0] == 0) return std::nullopt;
    return static_cast<std::int32_t>(pid[0]);
}

Window active_window(Display* display) {
    auto active = read_property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? None : static_cast<Window>(active[0]);
}

} // namespace

void tuvio_set_dock_icon(const unsigned char* bytes, std::int32_t length) {
    if (bytes == nullptr || length < 1) return;
    auto loader = adopt(gdk_pixbuf_loader_new());
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes, static_cast<gsize>(length), nullptr);
    // Closed even after a failed write, because a loader must be closed before its last reference
    // goes. Closing also completes the decoding, so the image is fetched only afterwards.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    // The image belongs to the loader and is not freed here.
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (image != nullptr) gtk_window_set_default_icon(image);
}

std::int32_t tuvio_frontmost_pid() {
    Display* display = x11_display();
    if (display == nullptr) return -1;
    Window active = active_window(display);
    if (active == None) return -1;
    return window_pid(display, active).value_or(-1);
}

void tuvio_activate_pid(std::int32_t pid) {
    if (pid <= 0) return;
    Display* display = x11_display();
    if (display == nullptr) return;
    Window root = DefaultRootWindow(display);
    Window active = active_window(display);
    // An unknown pid never equals the one asked for, so only a window known to belong to the
    // application ends the call here.
    if (active != None && window_pid(display, active) == pid) return;

    // The application's topmost client window stands for the application.
    auto stacking = read_property(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    Window target = None;
    // The list runs from bottom to top, so it is searched from its end. With windows A (pid 7), B
    // (pid 9) and C (pid 7) listed in that order, pid 7 finds C.
    for (auto it = stacking.rbegin(); it != stacking.rend() && target == None; ++it) {
        if (window_pid(display, static_cast<Window>(*it)) == pid) target = static_cast<Window>(*it);
    }
    if (target == None) return;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2 (a pager acting for the person) is obeyed without the window
    // manager's focus-stealing prevention.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // The window active until now, or 0 when there is none.
    event.xclient.data.l[2] = static_cast<long>(active);
    // Sent to the root window with the two substructure masks, which is how EWMH has such requests
    // reach the window manager.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib buffers the event; without the flush it could wait there until some later request.
    XFlush(display);
}

std::uint32_t native_focus_time(GdkWindow* window) {
    // Asks the server and waits for its answer. The window must have GDK_PROPERTY_CHANGE_MASK
    // among its events, or the wait does not end.
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
    return GDK_CURRENT_TIME;
}

} // namespace brenlo
