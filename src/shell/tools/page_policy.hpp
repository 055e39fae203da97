#pragma once
// The Content-Security-Policy of a built HTML page, worked out when the page
// is embedded: the page may load and reach nothing but the program's own
// scheme, and may run only the inline scripts and styles it was built with,
// each allowed by its SHA-256 hash.
#include <string>
#include <string_view>
#include <vector>

namespace brenlo {

// The source expression 'sha256-<Base64>' of every inline <script> (one without src) and <style>
// element's text, in the order they stand.
struct InlineHashes {
    std::vector<std::string> scripts;
    std::vector<std::string> styles;
};
InlineHashes inline_hashes(std::string_view html);

std::string page_policy(std::string_view html);

} // namespace brenlo
