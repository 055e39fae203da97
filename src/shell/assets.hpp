#pragma once
// The page's files, compiled into the program Brotli-compressed. A path is
// served only if it is in the table: nothing is ever read from disk.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenlo {

struct Asset {
    std::string_view path; // "/index.html"
    std::string_view content_type;
    std::span<const unsigned char> stored; // Brotli
    std::size_t size;                      // once decompressed
    // Sent with an HTML page as its Content-Security-Policy; worked out from
    // the built page when it is embedded (shell/tools/page_policy.hpp).
    std::string_view content_security_policy;
};

// The table generated from the page's build output at build time.
std::span<const Asset> embedded_assets();
// The 512 px application icon (PNG).
std::span<const unsigned char> dock_icon_png();
// The 32 px icon, for the tray when the application has no window icon.
std::span<const unsigned char> tray_icon_png();

// Exact match of the request path; "/" stands for "/index.html".
const Asset* find_asset(std::span<const Asset> table, std::string_view path);
// The served bytes, or nothing when the stored bytes do not decompress to
// the recorded size.
std::optional<std::string> asset_bytes(const Asset& asset);
std::string_view content_type_for(std::string_view path);

} // namespace brenlo
