#pragma once
// The application's windows: each made from its definition around its web
// view, and what the host asks of one.
#include <cstdint>
#include <functional>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/web_view_gtk.hpp"
#include "shell/shell.hpp"

namespace brenlo {

// One configured window. Records live as long as the shell, so signal
// handlers may hold them.
struct WindowRecord {
    WindowDefinition definition;
    GtkWindow* window = nullptr;   // owned by GTK as a toplevel; null once destroyed
    WebKitWebView* view = nullptr; // its window's child; null once destroyed
    std::function<bool()> close_handler;
    // In the title bar, where the definition asks for one; hidden until a
    // menu is given to it.
    GtkMenuButton* menu_button = nullptr;
    bool loaded = false;       // its page has been asked for
    bool shown_before = false; // already shown when last asked to show
    // What the view paints where its page has not (the page names it); the
    // capture panel's light surface until the page has said.
    GdkRGBA backdrop = {1.0, 0.992, 0.973, 1.0};
    bool see_through = true; // a transparent window shows the desktop behind it, as its page was told
    PageStart start;         // what its page is told when it starts
    std::string page_origin;
    bool cover = false; // covers the screen, its page drawing the panel in place
};

// Whether a transparent window on the screen shows what lies behind it: only
// with a compositor and a visual with alpha.
bool shows_through(GdkScreen* screen);
// Paints the view in the colour where its page has not painted.
void set_backdrop_colour(WindowRecord& record, Rgb colour);
// The window's configured backdrop in the light or the dark look.
Rgb backdrop_of(const WindowRecord& record, bool dark);

// Puts the record's view into a new window of the application, configured
// from the definition; not shown yet.
void create_window(GtkApplication* application, WindowRecord& record);

// Puts the menu behind the window's menu button and shows or hides the
// button; false when the window has none.
bool set_window_menu(WindowRecord& record, GtkMenu* menu);
bool show_window_menu(WindowRecord& record, bool shown);

// Asks for the record's page, once.
void load_page(WindowRecord& record);
// Asks for it a moment after the first view's page has loaded, so that the
// two pages do not share the web process's first moments.
void load_page_after(WebKitWebView* first, WindowRecord& record);

// Shows the window, its page asked for if it was not yet.
void reveal(WindowRecord& record);
// Gives the window and its page the keyboard. The time is that of the user
// event that asked for it, 0 when there is none.
void give_focus(WindowRecord& record, const ActivationToken& token, std::uint32_t event_time);
// Positions and sizes are physical pixels.
void move_to(GtkWindow* window, Point outer_top_left);
int frame_width(GtkWindow* window);
std::optional<MonitorArea> monitor_of(GtkWindow* window);
std::optional<MonitorArea> primary_monitor_area();
// Moves the window with the pointer while its first button stays down.
bool begin_drag(GtkWindow* window);

} // namespace brenlo
