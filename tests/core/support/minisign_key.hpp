#pragma once
// A minisign key pair made at test time with the minisign program, and
// signatures made with it, both as the Base64 text the update feed carries.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sodium.h>

#include "support/fixture.hpp"

namespace brenlo::testing {

inline std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

enum class SignatureForm { prehashed, legacy };

class MinisignKey {
public:
    MinisignKey() { ok_ = run("minisign -G -W -p " + public_file().string() + " -s " + secret_file().string()); }
    // False when the key could not be made (minisign missing or failing).
    bool ok() const { return ok_; }

    std::string public_key_base64() const { return base64(read_file(public_file())); }

    // Base64 of the signature file for `file`, or empty when minisign failed.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                     SignatureForm form = SignatureForm::prehashed) const {
        const auto signature = folder_.path() / "signature.minisig";
        std::filesystem::remove(signature);
        const std::string legacy = form == SignatureForm::legacy ? " -l" : "";
        if (!run("minisign -S" + legacy + " -s " + secret_file().string() + " -m " + file.string() + " -x " +
                 signature.string() + " -t '" + trusted_comment + "'")) {
            return {};
        }
        return base64(read_file(signature));
    }

private:
    static bool run(const std::string& command) {
        return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path public_file() const { return folder_.path() / "key.pub"; }
    std::filesystem::path secret_file() const { return folder_.path() / "key.sec"; }

    TempFolder folder_;
    bool ok_ = false;
};

} // namespace brenlo::testing
