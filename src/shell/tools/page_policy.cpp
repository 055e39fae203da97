/*
 * Turns a built page's HTML into its policy string. The page is scanned as plain text, not parsed:
 * the inline script and style texts are cut out, each is hashed into a source expression, and the
 * expressions are joined to the script and style directives. No state is kept between calls, so
 * the same HTML gives the same policy.
 */
#include "shell/tools/page_policy.hpp"

#include <algorithm>
#include <cctype>

#include <sodium.h>

namespace brenlo {
namespace {

// Changes bytes one for one, so an offset found in the lowered copy is also valid in the original
// text.
std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string sha256_source(std::string_view text) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The encoded length counts the terminating null, so the array can be read as a C string
    // below.
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

// Whether an opening tag's attributes name a source file: src="…" or src=….
bool has_src(std::string_view attributes) {
    const std::string lower = lowercase(attributes);
    for (std::size_t at = lower.find("src"); at != std::string::npos; at = lower.find("src", at + 3)) {
        // Whitespace must stand before the name, so in `data-src="a" src="b"` the first hit is
        // passed over and the second counts.
        const bool starts_name = at == 0 || std::isspace(static_cast<unsigned char>(lower[at - 1])) != 0;
        std::size_t after = at + 3;
        while (after < lower.size() && std::isspace(static_cast<unsigned char>(lower[after])) != 0) ++after;
        if (starts_name && after < lower.size() && lower[after] == '=') return true;
    }
    return false;
}

// The text of every element `tag` without a src attribute. The page's
// build puts no "</script" inside a script and no "</style" inside a style.
std::vector<std::string> inline_texts(std::string_view html, std::string_view tag) {
    const std::string lower = lowercase(html);
    // Appended rather than `"<" + std::string(tag)`: GCC 12 warns falsely
    // (-Wrestrict) when a short literal is prepended to a temporary string.
    std::string open = "<";
    open += tag;
    std::string close = "</";
    close += tag;
    std::vector<std::string> texts;
    std::size_t at = 0;
    while ((at = lower.find(open, at)) != std::string::npos) {
        const std::size_t name_end = at + open.size();
        // The name must end here, or "<styled>" would be taken for a style element.
        if (name_end >= lower.size() ||
            (lower[name_end] != '>' && std::isspace(static_cast<unsigned char>(lower[name_end])) == 0)) {
            at = name_end;
            continue;
        }
        const std::size_t tag_end = lower.find('>', name_end);
        if (tag_end == std::string::npos) break;
        const std::size_t text_end = lower.find(close, tag_end + 1);
        if (text_end == std::string::npos) break;
        if (!has_src(html.substr(name_end, tag_end - name_end))) {
            // Cut from the original, not the lowered copy, because the browser hashes the exact
            // text. In `<script>a()</script>` tag_end is 7 and text_end 11, which gives the 3
            // characters from offset 8.
            texts.emplace_back(html.substr(tag_end + 1, text_end - tag_end - 1));
        }
        at = text_end + close.size();
    }
    return texts;
}

} // namespace

InlineHashes inline_hashes(std::string_view html) {
    InlineHashes hashes;
    for (const std::string& text : inline_texts(html, "script")) hashes.scripts.push_back(sha256_source(text));
    for (const std::string& text : inline_texts(html, "style")) hashes.styles.push_back(sha256_source(text));
    return hashes;
}

std::string page_policy(std::string_view html) {
    const InlineHashes hashes = inline_hashes(html);
    std::string scripts = "'self'";
    for (const std::string& hash : hashes.scripts) scripts += " " + hash;
    std::string styles = "'self'";
    for (const std::string& hash : hashes.styles) styles += " " + hash;
    // The last three directives do not fall back to default-src, so each has to be spelled out to
    // be closed.
    return "default-src 'none'; script-src " + scripts + "; style-src " + styles +
           "; img-src 'self' data:; font-src 'self'; connect-src 'self'; media-src 'none'; object-src 'none'; "
           "frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

} // namespace brenlo
