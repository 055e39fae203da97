/*
 * Turns Base64 text into minisign keys and signatures, then checks a file on disk against them.
 * Both parsers decode the outer text, cut the result into lines and decode the binary lines a
 * second time, accepting exact lengths only. Verification takes the parsed values, hashes the file
 * in pieces and goes on only while the checks pass, so the first failure decides the error. The
 * result of starting libsodium is the one piece of shared state, and the parsers and the
 * verification ask for it before they call the library.
 */
#include "core/update_signature.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sodium.h>

namespace brenlo {
namespace {

constexpr std::size_t hash_bytes = 64;
static_assert(crypto_generichash_BYTES_MAX >= hash_bytes);
// The parsers copy with literal sizes, so the build has to stop here if libsodium's sizes ever
// differ from them.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);

Status init_sodium() {
    // The static is set once, even when several threads arrive together, and a failed start is
    // remembered for the life of the process. sodium_init returns 1 when the library is already
    // running, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready) return Error{"the signature library could not be started"};
    return {};
}

// Decodes the whole text or gives nothing. Characters in `ignore` are skipped; when it is null,
// even a line break makes the text invalid.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, const char* ignore) {
    // Three bytes for each full group of four characters, plus three for a remainder: a key line
    // of 56 characters gets 45 bytes and uses 42.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder also reports success when it stops early at a foreign
    // character, so the place where it stopped has to be compared with the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignore, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The views point into `text`, whose bytes must outlive them. A final line break adds no empty
// line, so the exact line counts in the parsers hold with or without one.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<MinisignPublicKey> key_from_line(std::string_view line) {
    const auto bytes = decode_base64(line, nullptr);
    // Two algorithm bytes, eight of key id and 32 of key make 42. The length is tested first, so
    // the indexing and the copies stay inside the buffer.
    if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The space is part of the prefix because the signature covers only the text after it; left in the
// comment, it would make the second signature check fail.
constexpr std::string_view trusted_prefix = "trusted comment: ";

struct FileCloser {
    // Opened for reading only: closing it cannot lose anything.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

std::optional<std::array<unsigned char, hash_bytes>> blake2b_of_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hash_bytes);
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        crypto_generichash_update(&state, buffer.data(), count);
    }
    // fread returns 0 at the end of the file and on a read error alike; without this test, a
    // partly read file would yield a hash as if it were complete.
    if (std::ferror(file.get())) {
        return std::nullopt;
    }
    std::array<unsigned char, hash_bytes> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

} // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text) {
    const Error invalid{"the update public key is not a valid minisign public key"};
    BRENLO_TRY(init_sodium());
    // A whole key file is valid Base64 too, but its decoded text does not begin with "Ed", so it
    // falls through to the two-line form below.
    if (auto bare = key_from_line(base64_text)) {
        return *bare;
    }
    const auto file = decode_base64(base64_text, " \r\n\t");
    if (!file) {
        return invalid;
    }
    const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return invalid;
    }
    if (auto key = key_from_line(lines[1])) {
        return *key;
    }
    return invalid;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text) {
    const Error invalid{"the update's signature is not a valid minisign signature"};
    BRENLO_TRY(init_sodium());
    const auto file = decode_base64(base64_text, " \r\n\t");
    if (!file) {
        return invalid;
    }
    const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return invalid;
    }
    const auto signature_line = decode_base64(lines[1], nullptr);
    const auto global_line = decode_base64(lines[3], nullptr);
    if (!signature_line || signature_line->size() != 2 + 8 + 64 || !global_line || global_line->size() != 64) {
        return invalid;
    }
    MinisignSignature signature;
    // The algorithm is stored unjudged; verify_update_file refuses the legacy form with a message
    // of its own.
    signature.algorithm = {static_cast<char>((*signature_line)[0]), static_cast<char>((*signature_line)[1])};
    std::memcpy(signature.key_id.data(), signature_line->data() + 2, 8);
    std::memcpy(signature.signature.data(), signature_line->data() + 10, 64);
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global_line->data(), 64);
    return signature;
}

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Minisign shows the id as a little-endian number, in hex without leading
    // zeros, so the text matches what `minisign` itself prints.
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        text += digits[*byte >> 4];
        text += digits[*byte & 0xF];
    }
    // Bytes 34 12 followed by six zero bytes become "0000000000001234" and are shown as "1234".
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

bool trusted_comment_names_version(std::string_view trusted_comment, const SemVer& version) {
    constexpr std::string_view prefix = "version:";
    std::optional<SemVer> named;
    int count = 0;
    std::size_t start = 0;
    while (start < trusted_comment.size()) {
        const std::size_t end = trusted_comment.find_first_of(" \t", start);
        const std::string_view word = trusted_comment.substr(start, end == std::string_view::npos ? end : end - start);
        if (word.starts_with(prefix)) {
            // Every token is counted, even one that does not parse, so a comment with two version
            // tokens is refused although the last one may match.
            ++count;
            named = parse_semver(word.substr(prefix.size()));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return count == 1 && named && *named == version;
}

Result<VerifiedFile> verify_update_file(const MinisignPublicKey& public_key, const MinisignSignature& signature,
                                        const std::filesystem::path& file, const SemVer& version) {
    BRENLO_TRY(init_sodium());
    if (signature.algorithm == "Ed") {
        return Error{"the update's signature uses the legacy minisign form, which is refused"};
    }
    if (signature.algorithm != "ED") {
        return Error{"the update's signature uses an unknown minisign algorithm"};
    }
    // Comparing ids before the file is read lets the error name both keys instead of reporting a
    // plain mismatch. The id proves nothing by itself; the signature checks below do that.
    if (signature.key_id != public_key.key_id) {
        return Error{"the update was signed with key " + key_id_text(signature.key_id) + ", not with the update key " +
                     key_id_text(public_key.key_id)};
    }
    const auto hash = blake2b_of_file(file);
    if (!hash) {
        return Error{"the downloaded update could not be read"};
    }
    if (crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(), public_key.key.data()) !=
        0) {
        return Error{"the update's signature does not match the downloaded file"};
    }
    // The second signature covers the 64 bytes of the first one followed by the comment, which
    // ties the comment to this file: a comment taken from another signature fails here.
    std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    public_key.key.data()) != 0) {
        return Error{"the update's trusted comment does not match its signature"};
    }
    // This comes last because the comment's text counts as signed only once the check above has
    // passed.
    if (!trusted_comment_names_version(signature.trusted_comment, version)) {
        return Error{"the update's signed trusted comment does not name version " + to_string(version) +
                     " (it reads \"" + signature.trusted_comment + "\")"};
    }
    return VerifiedFile{signature.trusted_comment};
}

} // namespace brenlo
