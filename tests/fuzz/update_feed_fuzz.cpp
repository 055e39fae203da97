// Any bytes as an updater response, a signature or a version: reading never
// crashes, a version reads back as itself, and the order stays consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/update_feed.hpp"
#include "core/update_signature.hpp"
#include "core/update_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const brenlo::SemVer current = *brenlo::parse_semver("0.1.0");

    static_cast<void>(brenlo::release_from_feed_text(text, current, brenlo::update_platform()));
    static_cast<void>(brenlo::parse_minisign_signature(text));
    static_cast<void>(brenlo::parse_minisign_public_key(text));
    static_cast<void>(brenlo::fill_feed_placeholders(text, "0.1.0", brenlo::update_platform()));
    static_cast<void>(brenlo::trusted_comment_names_version(text, current));

    // The first half and the second half as two versions.
    const auto a = brenlo::parse_semver(text.substr(0, size / 2));
    const auto b = brenlo::parse_semver(text.substr(size / 2));
    if (a) {
        const auto again = brenlo::parse_semver(brenlo::to_string(*a));
        if (!again || *again != *a || brenlo::to_string(*again) != brenlo::to_string(*a)) std::abort();
    }
    if (a && b) {
        const auto forward = brenlo::compare(*a, *b);
        const auto backward = brenlo::compare(*b, *a);
        if ((forward < 0) != (backward > 0) || (forward == 0) != (brenlo::to_string(*a) == brenlo::to_string(*b))) {
            std::abort();
        }
    }
    return 0;
}
