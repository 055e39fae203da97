/*
 * Finds a page file by exact path in a table held in memory, and unpacks its Brotli bytes in one
 * call, trusting the result only if it has the recorded size. The content type is worked out from
 * a path's ending alone.
 */
#include "shell/assets.hpp"

#include <array>
#include <utility>

#include <brotli/decode.h>

namespace brenlo {

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    for (const Asset& asset : table) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

std::optional<std::string> asset_bytes(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t out_size = out.size();
    // out_size goes in as the room in the buffer and comes back as the bytes written. A longer
    // stream fails for want of room; a shorter one fails the size comparison below.
    auto result = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &out_size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
    }};
    for (const auto& [extension, type] : types) {
        // Case counts, and the ending needs something before it: "/a.js" matches, while ".js"
        // alone or "/A.JS" gets the default.
        if (path.size() > extension.size() && path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

} // namespace brenlo
