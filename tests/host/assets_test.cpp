#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "shell/assets.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;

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
        path += entry.path().lexically_relative(dist).generic_string();
        const Asset* asset = find_asset(embedded_assets(), path);
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_LT(asset->stored.size(), asset->size + 16) << path;
        EXPECT_EQ(asset->content_type, content_type_for(path));
        auto bytes = asset_bytes(*asset);
        ASSERT_TRUE(bytes.has_value()) << path;
        EXPECT_EQ(*bytes, file_text(entry.path())) << path;
    }
    EXPECT_EQ(embedded_assets().size(), files);
    EXPECT_EQ(find_asset(embedded_assets(), "/"), find_asset(embedded_assets(), "/index.html"));
}

TEST(Assets, OnlyExactTablePathsAreFound) {
    for (const char* path : {"/missing.js", "index.html", "/INDEX.HTML", "/../index.html",
                             "/assets/../index.html", "/./index.html", "//index.html",
                             "/index.html?x=1", "/../../etc/passwd", "/%2e%2e/index.html"}) {
        EXPECT_EQ(find_asset(embedded_assets(), path), nullptr) << path;
    }
}

TEST(Assets, DamagedBytesAreNotServed) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(asset_bytes(Asset{"/x.js", "text/javascript", garbage, 10}).has_value());
    const Asset* index = find_asset(embedded_assets(), "/index.html");
    ASSERT_NE(index, nullptr);
    Asset wrong_size = *index;
    wrong_size.size += 1;
    EXPECT_FALSE(asset_bytes(wrong_size).has_value());
}

TEST(Assets, ContentTypesFollowTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},          {"/assets/index-x.js", "text/javascript"},
        {"/assets/index-x.css", "text/css"},   {"/logo.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},            {"/data.bin", "application/octet-stream"},
        {"/js", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

} // namespace
} // namespace brenlo
