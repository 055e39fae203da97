/*
 * Checks the reading of minisign keys and signatures and the verification of an update file. Keys
 * and signatures are parsed from base64 text first; verify_update_file then takes both with the
 * file and the expected version. Parsing is tested with made-up bytes of the right lengths,
 * verification with a real key and a real signature.
 */
#include "core/update_signature.hpp"

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "support/minisign_key.hpp"

namespace brenlo {
namespace {

using testing::base64;
using testing::MinisignKey;
using testing::TempFolder;

TEST(UpdateSignatureTest, ReadsThePublicKeyFileOrItsKeyLine) {
    MinisignKey key;
    ASSERT_TRUE(key.ok());
    const std::string file_form = key.public_key_base64();
    EXPECT_EQ(file_form.size(), 152u);
    const auto from_file = parse_minisign_public_key(file_form);
    ASSERT_TRUE(from_file) << from_file.error();

    // The second line of the file is the key as minisign prints it.
    std::vector<unsigned char> decoded(200);
    // The buffer is larger than the text needs; this length says how much of it was filled, and
    // the rest is cut off below.
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), file_form.data(), file_form.size(), nullptr, &length,
                                nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    const std::string text(decoded.begin(), decoded.begin() + static_cast<long>(length));
    // Skips the comment line. The key line's 56 base64 characters stand for 42 bytes: 2 for the
    // algorithm, 8 for the key id and 32 for the key.
    const std::string key_line = text.substr(text.find('\n') + 1, 56);
    const auto from_line = parse_minisign_public_key(key_line);
    ASSERT_TRUE(from_line) << from_line.error();
    EXPECT_EQ(from_line->key, from_file->key);
    EXPECT_EQ(from_line->key_id, from_file->key_id);
    // The file's comment line shows the key id as text, so this proves that key_id_text writes it
    // the way minisign does.
    EXPECT_NE(text.find(key_id_text(from_file->key_id)), std::string::npos) << text;

    // The last entry has the right length of 42 bytes, but they begin with "EE" and not with the
    // "Ed" of a minisign key.
    for (const std::string& junk :
         std::vector<std::string>{"", "not base64!", base64("untrusted comment: x\n"), base64("one line only"),
                                  base64("untrusted comment: x\n" + base64(std::string(42, 'E')) + "\n")}) {
        EXPECT_FALSE(parse_minisign_public_key(junk)) << junk;
    }
}

TEST(UpdateSignatureTest, TheTrustedCommentMustNameTheVersionOnce) {
    const SemVer version = *parse_semver("0.2.0");
    // The version has to stand in a word of its own that starts with "version:", exactly once. A
    // version inside a file name does not count, a leading "v" is allowed, and "0.2.0+1" is
    // refused although semantic versioning ranks it equal to 0.2.0. Two such words are refused
    // even when one or both match.
    const struct {
        const char* comment;
        bool names;
    } cases[] = {
        {"version:0.2.0", true},
        {"timestamp:1772000000\tfile:brenlo-0.2.0-linux-x86_64.tar.gz\tversion:0.2.0", true},
        {"file:a version:v0.2.0 hashed", true},
        {"timestamp:1772000000\tfile:brenlo-0.2.0-linux-x86_64.tar.gz", false},
        {"version:0.1.9", false},
        {"version:0.2.0-rc.1", false},
        {"version:0.2.0+1", false},
        {"version:0.2.0.1", false},
        {"version: 0.2.0", false},
        {"myversion:0.2.0", false},
        {"version:0.2.0 version:0.2.0", false},
        {"version:0.3.0 version:0.2.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trusted_comment_names_version(c.comment, version), c.names) << c.comment;
    }
}

TEST(UpdateSignatureTest, RefusesAnAlteredTrustedComment) {
    MinisignKey key;
    ASSERT_TRUE(key.ok());
    TempFolder folder;
    const auto file = folder.path() / "update.tar.gz";
    testing::write_file(file, "archive bytes");
    const auto public_key = parse_minisign_public_key(key.public_key_base64());
    ASSERT_TRUE(public_key);

    auto signature = parse_minisign_signature(key.sign(file, "file:update.tar.gz version:0.2.0"));
    ASSERT_TRUE(signature) << signature.error();
    const SemVer version = *parse_semver("0.2.0");
    // The untouched signature has to pass first, or the refusal below would prove nothing.
    const auto verified = verify_update_file(*public_key, *signature, file, version);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->trusted_comment, "file:update.tar.gz version:0.2.0");

    // Someone who can change the comment but has no key cannot re-sign it.
    signature->trusted_comment = "file:update.tar.gz version:0.3.0";
    // The version asked for matches the altered comment, and the file is unchanged. What fails is
    // the second signature, which covers the comment.
    const auto altered = verify_update_file(*public_key, *signature, file, *parse_semver("0.3.0"));
    ASSERT_FALSE(altered);
    EXPECT_NE(altered.error().find("trusted comment"), std::string::npos) << altered.error();
}

TEST(UpdateSignatureTest, RefusesMalformedSignatureFiles) {
    // 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all. The filler is no real
    // signature, but parsing looks at the form alone.
    const std::string signature_line = base64("ED" + std::string(8, 'k') + std::string(64, 's'));
    const std::string global_line = base64(std::string(64, 'g'));
    const std::string good =
        "untrusted comment: x\n" + signature_line + "\ntrusted comment: version:0.2.0\n" + global_line + "\n";
    // Shows that the pattern itself parses, so the broken variants below fail because of what was
    // changed in them.
    ASSERT_TRUE(parse_minisign_signature(base64(good)));
    // Among them are a file cut after its second line, wrong words before either comment, a
    // signature line of 72 bytes instead of 74, and a last line shorter than 64 bytes.
    const std::string cases[] = {
        "",
        "not base64",
        base64("untrusted comment: x\n" + signature_line + "\n"),
        base64("untrusted: x\n" + signature_line + "\ntrusted comment: v\n" + global_line + "\n"),
        base64("untrusted comment: x\n" + signature_line + "\ncomment: v\n" + global_line + "\n"),
        base64("untrusted comment: x\n" + base64("ED" + std::string(70, 's')) + "\ntrusted comment: v\n" + global_line +
               "\n"),
        base64("untrusted comment: x\n" + signature_line + "\ntrusted comment: v\n" + base64("short") + "\n"),
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(parse_minisign_signature(text)) << text;
    }
}

} // namespace
} // namespace brenlo
