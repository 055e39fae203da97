#pragma once
// Minisign signatures of update archives, checked with libsodium.
//
// Only the prehashed form ("ED": Ed25519 over the BLAKE2b-512 hash of the
// file) is accepted. The feed itself is not signed, so a signature alone
// would let anyone who can change the feed offer an older signed archive as
// a newer version; the trusted comment, which the key signs, therefore has
// to name the version the feed offers, as a token "version:<x.y.z>" among
// its space- or tab-separated words (scripts/release writes it).
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/update_version.hpp"

namespace brenlo {

struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    std::string algorithm; // "ED" prehashed, "Ed" legacy
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// Standard Base64 of the two-line public-key file; the bare key line (as
// minisign prints it) is accepted too.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text);

// Standard Base64 of the four-line signature file; line breaks in the Base64
// text are ignored.
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text);

// The key id as minisign shows it (16 upper-case hex digits).
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

// Whether the trusted comment holds exactly one "version:" token and it names
// `version` (the same text once parsed, build metadata included).
bool trusted_comment_names_version(std::string_view trusted_comment, const SemVer& version);

struct VerifiedFile {
    std::string trusted_comment;
};

// Checks the whole chain: form, key id, the file's signature, the trusted
// comment's signature, then the version in the trusted comment.
Result<VerifiedFile> verify_update_file(const MinisignPublicKey& public_key, const MinisignSignature& signature,
                                        const std::filesystem::path& file, const SemVer& version);

} // namespace brenlo
