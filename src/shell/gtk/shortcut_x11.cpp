// A global shortcut on X11: a passive grab of the key combination on the root
// window.
//
// The grab freezes the keyboard when it fires (keyboard mode GrabModeSync):
// the X server then queues every key that follows, instead of delivering it to
// the window that had the focus, until we let it go. We let go once the window
// the shortcut brought forward has the focus and its page has a text field
// focused, so a thought typed straight after the shortcut lands whole in that
// field and not partly in the other application. A time limit guarantees the
// keyboard never stays frozen.
//
// Xlib defines Status as a macro: our headers come before it, and this file
// writes the seam's Status as Result<void>.
#include "shell/gtk/shortcut_linux.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/test_hooks_gtk.hpp"

namespace brenlo {

namespace {

// Longest the keyboard stays frozen after a shortcut: once the window's page
// is loaded, and in any case.
constexpr guint hold_limit_ms = 500;
constexpr guint hold_cap_ms = 3000;
constexpr guint focus_poll_ms = 2;

// Runs in the page after the event that opened it: waits, frame by frame,
// until a text field has the focus.
constexpr const char* field_focused_probe = R"js(
const editable = () => {
  const e = document.activeElement;
  return !!e && (e.matches('input, textarea') || e.isContentEditable);
};
for (let frame = 0; frame < 120 && !editable(); frame++) {
  await new Promise(resolve => requestAnimationFrame(resolve));
}
return editable();
)js";

Display* x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

unsigned modifier_mask_of(Display* display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    unsigned mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

unsigned x11_modifiers(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & Shortcut::primary) mask |= ControlMask;
    if (modifiers & Shortcut::shift) mask |= ShiftMask;
    if (modifiers & Shortcut::alt) mask |= Mod1Mask;
    if (modifiers & Shortcut::super) mask |= Mod4Mask;
    return mask;
}

} // namespace

struct X11KeyGrab::State {
    struct Grab {
        Shortcut shortcut;
        KeyCode code = 0;
        unsigned modifiers = 0;
        bool held = false;
    };

    ShortcutFired fired;
    Display* display = nullptr;
    Window root = None;
    GdkWindow* root_window = nullptr;
    // Lock keys the person may have on; the grab holds with each of them.
    std::vector<unsigned> lock_combinations;
    std::vector<Grab> grabs;

    // The hold after a press.
    bool frozen = false;
    KeyTarget target;
    bool window_ready = false;
    bool page_ready = false;
    guint limit_source = 0;
    guint cap_source = 0;
    guint poll_source = 0;
    GObjectPtr<GCancellable> probe;

    unsigned significant(unsigned state) const { return state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask); }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<State*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        XKeyEvent& key = event->xkey;
        for (Grab& grab : self->grabs) {
            if (key.keycode != grab.code) continue;
            if (event->type == KeyPress && self->significant(key.state) == grab.modifiers) {
                self->pressed(grab, static_cast<std::uint32_t>(key.time));
                return GDK_FILTER_REMOVE;
            }
            // A release counts whatever modifiers are still down by then.
            if (event->type == KeyRelease && grab.held) {
                grab.held = false;
                self->fired(grab.shortcut, ShortcutState::released, static_cast<std::uint32_t>(key.time), {});
                return GDK_FILTER_REMOVE;
            }
        }
        return GDK_FILTER_CONTINUE;
    }

    void pressed(Grab& grab, std::uint32_t time) {
        frozen = true;
        if (grab.held) { // the key repeating while held down
            release_keys();
            return;
        }
        grab.held = true;
        KeyTarget given = fired(grab.shortcut, ShortcutState::pressed, time, {});
        hold_until_ready(given);
    }

    void hold_until_ready(KeyTarget given) {
        end_hold();
        target = given;
        if (target.window == nullptr || target.view == nullptr) {
            release_keys();
            return;
        }
        window_ready = page_ready = false;
        cap_source = g_timeout_add(hold_cap_ms, on_cap, this);
        poll_source = g_timeout_add(focus_poll_ms, on_poll, this);
        probe = adopt(g_cancellable_new());
        // Shown for the first time, the window may still be loading its page:
        // a script sent now would run in the document that is being replaced.
        if (webkit_web_view_is_loading(target.view)) {
            g_signal_connect(target.view, "load-changed", G_CALLBACK(on_page_loaded), this);
        } else {
            start_probe();
        }
        on_poll(this);
    }

    void start_probe() {
        if (limit_source == 0) limit_source = g_timeout_add(hold_limit_ms, on_limit, this);
        webkit_web_view_call_async_javascript_function(target.view, field_focused_probe, -1, nullptr, nullptr, nullptr,
                                                       probe.get(), on_probe_done, this);
    }

    static void on_page_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_page_loaded), data);
        auto* self = static_cast<State*>(data);
        if (self->probe && self->target.view == view) self->start_probe();
    }

    bool target_has_x_focus() const {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(target.window));
        if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return false;
        const Window toplevel = gdk_x11_window_get_xid(window);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == toplevel) return true;
        // GDK hands the focus to a small child of the toplevel when the window
        // manager asks it to take the focus itself.
        Window root_return = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (focus == None || focus == PointerRoot ||
            !XQueryTree(display, focus, &root_return, &parent, &children, &count)) {
            return false;
        }
        if (children != nullptr) XFree(children);
        return parent == toplevel;
    }

    static gboolean on_poll(gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!self->window_ready && self->target_has_x_focus()) {
            self->window_ready = true;
            if (self->poll_source != 0) g_source_remove(self->poll_source);
            self->poll_source = 0;
            self->release_if_ready();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    static void on_probe_done(GObject* view, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        GError* raw = nullptr;
        auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
        error.reset(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = static_cast<State*>(data);
        if (error && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) { // ask the loaded page
            g_signal_connect(view, "load-changed", G_CALLBACK(on_page_loaded), self);
            return;
        }
        self->page_ready = true;
        self->release_if_ready();
    }

    static gboolean on_limit(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->limit_source = 0;
        self->release_keys();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_cap(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->cap_source = 0;
        self->release_keys();
        return G_SOURCE_REMOVE;
    }

    void release_if_ready() {
        if (window_ready && page_ready) release_keys();
    }

    void end_hold() {
        for (guint* source : {&limit_source, &cap_source, &poll_source}) {
            if (*source != 0) g_source_remove(*source);
            *source = 0;
        }
        if (probe) g_cancellable_cancel(probe.get());
        probe.reset();
        if (target.view != nullptr) {
            g_signal_handlers_disconnect_by_func(target.view, reinterpret_cast<gpointer>(on_page_loaded), this);
        }
    }

    void release_keys() {
        end_hold();
        if (!frozen) return;
        frozen = false;
        XAllowEvents(display, AsyncKeyboard, CurrentTime);
        XFlush(display);
        mark_keys_flowing();
    }
};

bool X11KeyGrab::available() { return x11_display() != nullptr; }

X11KeyGrab::X11KeyGrab(ShortcutFired fired) : state_(std::make_unique<State>()) {
    state_->fired = std::move(fired);
    state_->display = x11_display();
    state_->root = DefaultRootWindow(state_->display);
    state_->root_window = gdk_get_default_root_window();
    gdk_window_add_filter(state_->root_window, State::filter, state_.get());

    unsigned num_lock = modifier_mask_of(state_->display, XK_Num_Lock);
    unsigned scroll_lock = modifier_mask_of(state_->display, XK_Scroll_Lock);
    const unsigned locks[] = {LockMask, num_lock, scroll_lock};
    for (unsigned set = 0; set < 8; ++set) {
        unsigned mask = 0;
        for (unsigned i = 0; i < 3; ++i) {
            if (set & (1u << i)) mask |= locks[i];
        }
        bool seen = false;
        for (unsigned known : state_->lock_combinations) seen = seen || known == mask;
        if (!seen) state_->lock_combinations.push_back(mask);
    }
}

X11KeyGrab::~X11KeyGrab() {
    state_->release_keys();
    gdk_window_remove_filter(state_->root_window, State::filter, state_.get());
    for (const State::Grab& grab : state_->grabs) {
        for (unsigned locks : state_->lock_combinations) {
            XUngrabKey(state_->display, grab.code, grab.modifiers | locks, state_->root);
        }
    }
    XFlush(state_->display);
}

Result<void> X11KeyGrab::grab(const Shortcut& shortcut) {
    Display* display = state_->display;
    KeySym keysym = XStringToKeysym(shortcut.key.c_str());
    KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0) return Error{"the keyboard has no key " + shortcut.key};
    unsigned modifiers = x11_modifiers(shortcut.modifiers);

    GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned locks : state_->lock_combinations) {
        XGrabKey(display, code, modifiers | locks, state_->root, False, GrabModeAsync, GrabModeSync);
    }
    int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned locks : state_->lock_combinations) {
            XUngrabKey(display, code, modifiers | locks, state_->root);
        }
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        if (error == BadAccess) return Error{"another program has already taken it"};
        return Error{"the X server refused the key grab (error " + std::to_string(error) + ")"};
    }
    state_->grabs.push_back({shortcut, code, modifiers, false});
    return {};
}

} // namespace brenlo
