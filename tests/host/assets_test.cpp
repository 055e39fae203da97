/*
 * Checks the page files built into the program against the page's build folder, BRENLO_PAGE_DIST.
 * Tests look an entry up with find_asset, unpack it with asset_bytes and compare the result with
 * the file on disk. The others cover refused paths, damaged entries, the content security policy
 * with its inline hashes, and content types.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "shell/assets.hpp"
#include "shell/tools/page_policy.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Assets, EveryFileOfThePageIsServedAsBuilt) {
    const fs::path dist = BRENLO_PAGE_DIST;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string path = "/";
        // Turns a file's place under dist into its request path with forward slashes: assets/a.js
        // becomes /assets/a.js.
        path += entry.path().lexically_relative(dist).generic_string();
        const Asset* asset = find_asset(embedded_assets(), path);
        ASSERT_NE(asset, nullptr) << path;
        // The stored form may be at most 15 bytes longer than the content, which leaves room for
        // small files that packing does not shrink.
        EXPECT_LT(asset->stored.size(), asset->size + 16) << path;
        EXPECT_EQ(asset->content_type, content_type_for(path));
        auto bytes = asset_bytes(*asset);
        ASSERT_TRUE(bytes.has_value()) << path;
        EXPECT_EQ(*bytes, file_text(entry.path())) << path;
    }
    // Each file was found above, so equal counts mean the table holds no entry that the folder
    // lacks.
    EXPECT_EQ(embedded_assets().size(), files);
    // Compares pointers: "/" has to lead to the very same entry as /index.html, not to a copy.
    EXPECT_EQ(find_asset(embedded_assets(), "/"), find_asset(embedded_assets(), "/index.html"));
}

// Lookup takes the path literally. Nothing is decoded, folded to lower case, stripped of a query
// or resolved through dots, so even spellings that would normalise to /index.html find nothing.
TEST(Assets, OnlyExactTablePathsAreFound) {
    for (const char* path :
         {"/missing.js", "index.html", "/INDEX.HTML", "/../index.html", "/assets/../index.html", "/./index.html",
          "//index.html", "/index.html?x=1", "/../../etc/passwd", "/%2e%2e/index.html"}) {
        EXPECT_EQ(find_asset(embedded_assets(), path), nullptr) << path;
    }
}

TEST(Assets, DamagedBytesAreNotServed) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(asset_bytes(Asset{"/x.js", "text/javascript", garbage, 10, {}}).has_value());
    const Asset* index = find_asset(embedded_assets(), "/index.html");
    ASSERT_NE(index, nullptr);
    // Works on a copy with intact stored bytes and a size one too large, so the refusal can only
    // come from checking the unpacked length.
    Asset wrong_size = *index;
    wrong_size.size += 1;
    EXPECT_FALSE(asset_bytes(wrong_size).has_value());
}

// The policy allows the inline scripts and styles the page was built with,
// by hash, and nothing else inline: no 'unsafe-inline', and no address but
// the page's own.
TEST(Assets, ThePageCarriesAPolicyBuiltFromItsOwnInlineScripts) {
    const fs::path dist = BRENLO_PAGE_DIST;
    const std::string built = file_text(dist / "index.html");
    const Asset* index = find_asset(embedded_assets(), "/index.html");
    ASSERT_NE(index, nullptr);
    const std::string policy(index->content_security_policy);
    // Computes the policy afresh from the built page, so an entry made from different inline
    // scripts or styles fails here.
    EXPECT_EQ(policy, page_policy(built));
    const InlineHashes hashes = inline_hashes(built);
    // Without at least one script the loop below would pass having checked nothing.
    EXPECT_GE(hashes.scripts.size(), 1u) << "the page's early get_state";
    for (const std::string& hash : hashes.scripts) EXPECT_NE(policy.find(hash), std::string::npos) << hash;
    for (const char* part : {"default-src 'none'", "connect-src 'self'", "base-uri 'none'", "form-action 'none'"}) {
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    }
    for (const char* absent : {"unsafe-inline", "unsafe-eval", "http", "*"}) {
        EXPECT_EQ(policy.find(absent), std::string::npos) << absent;
    }
    // Only HTML entries carry a policy; on any other type it has to be empty.
    for (const Asset& asset : embedded_assets()) {
        if (asset.content_type != "text/html") {
            EXPECT_TRUE(asset.content_security_policy.empty()) << asset.path;
        }
    }
}

// Hashes cover the exact text between the tags. The rows fix what counts as inline: tag names
// match in any case and as whole words, a src attribute takes a script out, data-src does not, and
// an empty element still gives a hash.
TEST(Assets, InlineHashesCoverEachInlineElementExactly) {
    // SHA-256 of "alert(1)" and of "" in Base64, as any CSP hash tool gives them.
    const std::string alert = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
    const std::string empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
    const struct {
        const char* why;
        const char* html;
        std::vector<std::string> scripts;
        std::vector<std::string> styles;
    } cases[] = {
        {"classic", "<head><script>alert(1)</script></head>", {alert}, {}},
        {"module, upper case", "<SCRIPT type=\"module\">alert(1)</SCRIPT>", {alert}, {}},
        {"a file, not inline", "<script type=\"module\" src=\"/a.js\"></script>", {}, {}},
        {"data-src is not src", "<script data-src=\"x\">alert(1)</script>", {alert}, {}},
        {"empty", "<script></script><style></style>", {empty}, {empty}},
        {"a style", "<style>alert(1)</style>", {}, {alert}},
        {"not a script tag", "<scripts>alert(1)</scripts><noscript>x</noscript>", {}, {}},
    };
    for (const auto& c : cases) {
        const InlineHashes hashes = inline_hashes(c.html);
        EXPECT_EQ(hashes.scripts, c.scripts) << c.why;
        EXPECT_EQ(hashes.styles, c.styles) << c.why;
    }
}

// The extension decides, and it needs its dot: "/js" ends in the right letters but falls back to
// application/octet-stream, as an unknown extension does.
TEST(Assets, ContentTypesFollowTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},        {"/assets/index-x.js", "text/javascript"},
        {"/assets/index-x.css", "text/css"}, {"/logo.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},          {"/data.bin", "application/octet-stream"},
        {"/js", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

} // namespace
} // namespace brenlo
