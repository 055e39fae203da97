#pragma once
// The application's configuration, fixed when the program is built: identity,
// the windows, and which shell operations the page may call. The values live
// in config/.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenlo {

struct Size {
    int width = 0;
    int height = 0;
};

// Sizes are logical pixels. Flags that a desktop cannot honour are hints.
struct WindowDefinition {
    std::string label;
    std::string title;
    std::string url;
    Size size;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool visible = true;
    bool focus_on_create = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool title_hidden = false;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool on_all_workspaces = false;
    bool skip_taskbar = false;
    // A title bar of the program's own, which can carry its menu where the
    // desktop shows no tray icon.
    bool menu_in_title_bar = false;
    // What the window shows where its page has not painted yet, in the light
    // and the dark look: the page's own surface (0xRRGGBB), so that no flash
    // of another colour shows before its first frame.
    std::uint32_t backdrop_light = 0xffffff;
    std::uint32_t backdrop_dark = 0x000000;
    // Events its page never listens to, which the shell does not send it: a
    // whole state is costly to copy into a page that would drop it.
    std::vector<std::string> unheard_events;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    // Shell operations ("group.op") the page may call; everything else is refused.
    std::vector<std::string> granted;
    std::string page_origin;
};

const AppConfig& app_config();

// Whether the page may call the shell operation "group.op".
bool is_granted(const AppConfig& config, std::string_view operation);

// Whether the shell sends the event to the page of that window.
bool hears(const WindowDefinition& window, std::string_view event);

} // namespace brenlo
