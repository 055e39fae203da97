/*
 * Drives check_for_update and download_and_install against a local HTTPS server and a throwaway
 * install folder. A typical test calls publish, which builds and signs an archive and swaps it
 * into the served state, takes the offered Release from checked_release, hands it to
 * download_and_install and then reads the folder back. The server's handlers answer from the
 * fixture's fields, so a test steers the next answer by changing those fields between calls.
 * Refusal tests also look at the old install afterwards, because a failed update has to leave it
 * as it was.
 */
#include "core/update_service.hpp"

#include <map>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "support/https_server.hpp"
#include "support/minisign_key.hpp"
#include "support/tar_maker.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::SignatureForm;
using testing::tar_file;
using testing::tar_folder;
using testing::TarEntry;
using testing::write_file;

// Builds the text of share/brenlo/install.json. The paths in `files` are relative to the install
// folder and do not include the marker itself; the default `app` is the one the updater accepts as
// its own.
std::string marker_text(const std::string& version, const std::vector<std::string>& files,
                        const std::string& app = "app.brenlo") {
    return OrderedJson{{"app", app}, {"version", version}, {"files", files}}.dump();
}

// Every entry under `folder` with its bytes (a link's target, "/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // The map sorts by path, so two snapshots compare equal whatever order the directory walk
    // gives.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        // Links are tested first because is_directory() and read_file follow them: a link to /etc
        // would otherwise be recorded as a plain folder. The iterator itself does not descend into
        // linked folders by default.
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else {
            entries[name] = entry.is_directory() ? "/" : read_file(entry.path());
        }
    }
    return entries;
}

// How a release is published; left as it is, it is a good one.
struct Publish {
    // Left empty, publish fills in a program, a readme and a matching marker. A test that sets its
    // own entries has to bring its own marker too.
    std::vector<TarEntry> entries;
    std::string trusted_comment; // empty: names the version
    // Null means the fixture's own key. The pointer is not owned, so the key has to live until
    // publish returns.
    const testing::MinisignKey* signer = nullptr;
    SignatureForm form = SignatureForm::prehashed;
    std::string spoil_archive_after_signing; // bytes appended
    // Halves the archive and then signs the half, so the signature is right and the fault shows up
    // when the archive is read.
    bool truncate_before_signing = false;
    // When not empty, goes into the feed word for word and nothing is signed.
    std::string signature_override;
    // Held as JSON rather than as a number so that a test can state a string, a fraction or a
    // negative size.
    OrderedJson stated_size; // the feed's "size"; null: none
};

// A feed and download server on 127.0.0.1, a signing key, and an install
// folder <temp>/apps/brenlo running version 0.1.0.
class UpdateServiceTest : public ::testing::Test {
protected:
    // Has to stay above `apps` and `install`: members are initialised in the order of declaration,
    // and both paths are derived from this folder.
    testing::TempFolder temp;
    testing::MinisignKey key;
    testing::HttpsTestServer server;
    // Holds nothing but the install folder, so whatever an update leaves beside it is easy to see.
    // The archive that publish builds goes one level up, outside this folder.
    fs::path apps = temp.path() / "apps";
    fs::path install = apps / "brenlo";
    UpdateSettings settings;

    // The handlers run on the server's side while the test waits for an answer; they, publish and
    // feed_request_count take this lock around the fields below.
    std::mutex mutex;
    int feed_status = 200;
    std::string feed_body;
    int download_status = 200;
    std::string archive_bytes;
    std::vector<httplib::Request> feed_requests;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // key.
        ASSERT_TRUE(key.ok()) << "minisign could not make a key";
        write_file(install / "bin/brenlo", "old program");
        // The default archive of publish has no such file. Its disappearance therefore proves that
        // the folder was replaced and not merely written over.
        write_file(install / "share/old-only", "old");
        write_file(install / "share/brenlo/install.json", marker_text("0.1.0", {"bin/brenlo", "share/old-only"}));
        // The routes are registered before the server starts, so the first request already finds
        // them.
        server.server().Get("/updater/latest.json",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::lock_guard lock(mutex);
                                // Recorded before the answer is chosen, so requests answered with
                                // 204 or an error count as well.
                                feed_requests.push_back(request);
                                response.status = feed_status;
                                // A 204 answer carries no body by definition of HTTP.
                                if (feed_status != 204) {
                                    response.set_content(feed_body, "application/json");
                                }
                            });
        server.server().Get("/download/brenlo.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // The archive is sent along even with a failing status, so a test that sets 404 proves
            // that the status alone is enough to refuse a good archive.
            response.status = download_status;
            response.set_content(archive_bytes, "application/gzip");
        });
        server.start();
        // One placeholder is written percent-encoded and the others in plain braces, because the
        // updater has to fill both spellings. With version 0.1.0 running, `v` becomes 0.1.0 and
        // `t` becomes the system, architecture and bundle type joined by hyphens.
        settings.feed_url =
            server.url("/updater/latest.json") + "?v={{current_version}}&t=%7B%7Btarget%7D%7D-{{arch}}-{{bundle_type}}";
        settings.public_key = key.public_key_base64();
        settings.install_folder = install;
        settings.program = "bin/brenlo";
        settings.ca_file = testing::HttpsTestServer::ca_file();
    }

    // Publishes `version` in the feed under this platform's first target,
    // with an archive and a signature the test may spoil.
    void publish(const std::string& version, Publish how = {}) {
        // The default marker lists exactly the two other files in the archive. An unlisted file or
        // a wrong version in it would make the update refuse the release.
        if (how.entries.empty()) {
            how.entries = {
                tar_file("brenlo/bin/brenlo", "new program " + version, 0755),
                tar_file("brenlo/share/readme", "notes of " + version),
                tar_file("brenlo/share/brenlo/install.json", marker_text(version, {"bin/brenlo", "share/readme"}))};
        }
        const fs::path archive = temp.path() / "brenlo.tar.gz";
        // A fatal assertion in a helper ends the helper, not the test that called it: the caller
        // would go on with whatever was published before.
        ASSERT_TRUE(testing::write_tar_gz(archive, how.entries));
        std::string bytes = read_file(archive);
        if (how.truncate_before_signing) {
            bytes.resize(bytes.size() / 2);
            // Written back to disk because signing reads the file, not `bytes`; without this the
            // signature would cover the whole archive.
            write_file(archive, bytes);
        }
        // The version belongs in the trusted comment since that part is itself signed; the updater
        // compares it with the version on offer.
        const std::string comment = how.trusted_comment.empty()
                                        ? "timestamp:1772000000\tfile:brenlo.tar.gz\tversion:" + version
                                        : how.trusted_comment;
        // An override wins over a signer, and a signer over the fixture's key.
        const std::string signature =
            !how.signature_override.empty()
                ? how.signature_override
                : (how.signer != nullptr ? *how.signer : key).sign(archive, comment, how.form);
        ASSERT_FALSE(signature.empty());
        const std::string target = target_texts(update_platform()).front();
        OrderedJson download = {{"url", server.url("/download/brenlo.tar.gz")}, {"signature", signature}};
        // With no stated size the key is left out of the feed altogether instead of being sent as
        // null.
        if (!how.stated_size.is_null()) download["size"] = how.stated_size;
        // The version is published with a leading "v", and the tests expect it back without one:
        // "v0.2.0" in the feed is offered as "0.2.0".
        const OrderedJson feed = {
            {"version", "v" + version},
            {"notes", "What is new"},
            {"pub_date", "2026-03-01T10:00:00Z"},
            {"platforms", {{target, download}}},
        };
        // Taken once for all three fields, so no handler sees the new feed beside the old archive.
        // The feed status goes back to 200 here, so a test that wants another one sets it after
        // publish; the download status is left alone.
        std::lock_guard lock(mutex);
        feed_status = 200;
        feed_body = feed.dump();
        // Added to the served bytes only, after the signature was made, so the signature no longer
        // fits what is downloaded.
        archive_bytes = bytes + how.spoil_archive_after_signing;
    }

    Release checked_release() {
        auto release = check_for_update(settings, "0.1.0");
        // The result holds an optional: an error means the check failed, an empty optional that
        // nothing is offered. The text after << is evaluated only when the expectation fails, so
        // error() is not asked of a success.
        EXPECT_TRUE(release) << release.error();
        EXPECT_TRUE(release && release->has_value());
        // After a failure the test goes on with an empty Release, since a helper that returns a
        // value cannot use the fatal assertions.
        return release && release->has_value() ? **release : Release{};
    }

    std::size_t feed_request_count() {
        std::lock_guard lock(mutex);
        return feed_requests.size();
    }

    // The old install as it was, and nothing else beside it.
    void expect_old_install_intact() {
        // The marker is left out of these checks, which lets a test that rewrote the marker itself
        // still use them.
        EXPECT_EQ(read_file(install / "bin/brenlo"), "old program");
        EXPECT_TRUE(fs::exists(install / "share/old-only"));
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(apps)) {
            beside.push_back(entry.path().filename().string());
        }
        // A download, an unpacked folder or a backup left beside the install would appear here as
        // a further name.
        EXPECT_EQ(beside, std::vector<std::string>{"brenlo"});
    }
};

TEST_F(UpdateServiceTest, AsksTheFeedWithPlaceholdersFilledAndJsonAccepted) {
    // With 204 the body plays no part, so the test is about the request alone.
    feed_status = 204;
    ASSERT_TRUE(check_for_update(settings, "0.1.0"));
    ASSERT_EQ(feed_request_count(), 1u);
    const httplib::Request& request = feed_requests.front();
    EXPECT_EQ(request.get_param_value("v"), "0.1.0");
    const UpdatePlatform platform = update_platform();
    // `t` was percent-encoded in the feed URL, so this proves that the encoded placeholder is
    // filled like the plain ones.
    EXPECT_EQ(request.get_param_value("t"), platform.os + "-" + platform.arch + "-" + platform.bundle);
    EXPECT_EQ(request.get_header_value("Accept"), "application/json");
    EXPECT_TRUE(request.get_header_value("User-Agent").starts_with("brenlo-updater/"))
        << request.get_header_value("User-Agent");
}

TEST_F(UpdateServiceTest, OffersNothingFor204OrAVersionNotNewer) {
    // 0.1.0-rc.2 is a prerelease and so ranks below 0.1.0 in semantic versioning, although its
    // text is longer.
    const struct {
        const char* why;
        int status;
        const char* version;
    } cases[] = {{"204", 204, ""}, {"equal", 200, "0.1.0"}, {"lower", 200, "0.0.9"}, {"prerelease", 200, "0.1.0-rc.2"}};
    for (const auto& c : cases) {
        if (c.status == 200) {
            publish(c.version);
        }
        // Set after publish, which puts the status back to 200.
        feed_status = c.status;
        const auto release = check_for_update(settings, "0.1.0");
        ASSERT_TRUE(release) << c.why << ": " << release.error();
        EXPECT_FALSE(release->has_value()) << c.why;
    }
    // One request for each case shows that nothing was offered because of the answer, not because
    // the check gave up before asking.
    EXPECT_EQ(feed_request_count(), std::size(cases));
}

TEST_F(UpdateServiceTest, DoesNotAskTheNetworkWhereItCannotUpdate) {
    const struct {
        const char* why;
        void (*change)(UpdateSettings&);
    } cases[] = {
        {"no feed", [](UpdateSettings& s) { s.feed_url.clear(); }},
        {"no key", [](UpdateSettings& s) { s.public_key.clear(); }},
        {"not an install", [](UpdateSettings& s) { s.install_folder.clear(); }},
        {"system package", [](UpdateSettings& s) { s.install_folder = "/usr/lib/brenlo"; }},
        {"folder that cannot be replaced", [](UpdateSettings& s) { s.install_folder = "/nonexistent-brenlo/brenlo"; }},
    };
    // A newer version is on offer, so silence in the cases below can only come from the changed
    // setting.
    publish("0.2.0");
    for (const auto& c : cases) {
        // Each case alters its own copy, so changes do not pile up from one case to the next.
        UpdateSettings changed = settings;
        c.change(changed);
        const auto release = check_for_update(changed, "0.1.0");
        ASSERT_TRUE(release) << c.why << ": " << release.error();
        EXPECT_FALSE(release->has_value()) << c.why;
        // The release is made up by hand because the check offers none here; the install step has
        // to refuse on its own, without relying on an earlier check.
        EXPECT_FALSE(
            download_and_install(changed, Release{"0.2.0", {}, {}, server.url("/download/brenlo.tar.gz"), "x", {}}))
            << c.why;
    }
    EXPECT_EQ(feed_request_count(), 0u);
}

TEST_F(UpdateServiceTest, FailsWithTheFeedsTexts) {
    // The body is still empty here, and the status is reported before its content matters. A
    // redirect counts as a failure like the others.
    for (const int status : {301, 404, 500, 503}) {
        feed_status = status;
        const auto release = check_for_update(settings, "0.1.0");
        ASSERT_FALSE(release) << status;
        EXPECT_EQ(release.error(), "update endpoint did not respond with a successful status code");
    }
    feed_status = 200;
    // This feed has the fields at the top level instead of under "platforms". Each of the two
    // bodies lacks one field, and the error names it.
    feed_body = R"({"version":"0.2.0","signature":"c2ln"})";
    EXPECT_EQ(check_for_update(settings, "0.1.0").error(), "the `url` field was not set on the updater response");
    feed_body = R"({"version":"0.2.0","url":"https://127.0.0.1/u.tar.gz"})";
    EXPECT_EQ(check_for_update(settings, "0.1.0").error(), "the `signature` field was not set on the updater response");
    feed_body = "<html>";
    EXPECT_FALSE(check_for_update(settings, "0.1.0"));
    settings.public_key = "bm90IGEga2V5";
    EXPECT_FALSE(check_for_update(settings, "0.1.0"));
}

TEST_F(UpdateServiceTest, InstallsANewerSignedVersionInPlaceOfTheOldOne) {
    publish("0.2.0");
    const Release release = checked_release();
    EXPECT_EQ(release.version, "0.2.0");
    // The JSON form leaves out the download address and the signature. The texts are compared
    // whole, so the order of the keys counts as well.
    EXPECT_EQ(to_json(release).dump(), R"({"version":"0.2.0","notes":"What is new","pubDate":"2026-03-01T10:00:00Z"})");

    const auto installed = download_and_install(settings, release);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->version, "0.2.0");
    EXPECT_EQ(read_file(install / "bin/brenlo"), "new program 0.2.0");
    EXPECT_EQ(read_file(install / "share/readme"), "notes of 0.2.0");
    EXPECT_FALSE(fs::exists(install / "share/old-only"));
    // The folder now holds another version than the one running: a later
    // check in the same run offers nothing, without asking.
    const std::size_t asked = feed_request_count();
    const auto later = check_for_update(settings, "0.1.0");
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->has_value());
    EXPECT_EQ(feed_request_count(), asked);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(apps)) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"brenlo"});
}

TEST_F(UpdateServiceTest, RefusesWhatIsNotSignedForThisVersionAndKeepsTheOldInstall) {
    // A sound key, but not the one in the settings: what it signs is well formed and still
    // refused.
    testing::MinisignKey other_key;
    ASSERT_TRUE(other_key.ok());
    const struct {
        const char* why;
        // These are plain function pointers, so the lambdas cannot capture anything and receive
        // the other key as an argument.
        void (*spoil)(Publish& how, const testing::MinisignKey& other_key);
        // Part of the expected message. It ties each case to its own reason, so that a refusal for
        // some other cause does not pass.
        const char* error;
    } cases[] = {
        {"another key", [](Publish& how, const testing::MinisignKey& other) { how.signer = &other; },
         "signed with key"},
        {"legacy form", [](Publish& how, const testing::MinisignKey&) { how.form = SignatureForm::legacy; }, "legacy"},
        {"tampered archive", [](Publish& how, const testing::MinisignKey&) { how.spoil_archive_after_signing = "x"; },
         "does not match the downloaded file"},
        {"another version",
         [](Publish& how, const testing::MinisignKey&) { how.trusted_comment = "file:brenlo.tar.gz\tversion:0.1.5"; },
         "does not name version 0.2.0"},
        {"no version",
         [](Publish& how, const testing::MinisignKey&) {
             how.trusted_comment = "timestamp:1772000000\tfile:brenlo.tar.gz";
         },
         "does not name version 0.2.0"},
        {"not minisign",
         [](Publish& how, const testing::MinisignKey&) { how.signature_override = "bm90IGEgc2lnbmF0dXJl"; },
         "not a valid minisign signature"},
        {"signed but broken", [](Publish& how, const testing::MinisignKey&) { how.truncate_before_signing = true; },
         "the update archive"},
        {"without the program",
         [](Publish& how, const testing::MinisignKey&) {
             // The marker agrees with the files, so the missing program is the one thing wrong.
             how.entries = {tar_file("brenlo/share/readme", "x"),
                            tar_file("brenlo/share/brenlo/install.json", marker_text("0.2.0", {"share/readme"}))};
         },
         "does not hold the program"},
        {"without its marker",
         [](Publish& how, const testing::MinisignKey&) { how.entries = {tar_file("brenlo/bin/brenlo", "x", 0755)}; },
         "not a complete install folder"},
        {"a file its marker does not list",
         [](Publish& how, const testing::MinisignKey&) {
             how.entries = {tar_file("brenlo/bin/brenlo", "x", 0755), tar_file("brenlo/bin/extra", "x"),
                            tar_file("brenlo/share/brenlo/install.json", marker_text("0.2.0", {"bin/brenlo"}))};
         },
         "bin/extra"},
        {"a marker of another version",
         [](Publish& how, const testing::MinisignKey&) {
             // The default trusted comment still names 0.2.0 while the marker inside says 0.1.9,
             // so the signature passes and the contents give the mismatch away.
             how.entries = {tar_file("brenlo/bin/brenlo", "x", 0755),
                            tar_file("brenlo/share/brenlo/install.json", marker_text("0.1.9", {"bin/brenlo"}))};
         },
         "holds version 0.1.9"},
    };
    for (const auto& c : cases) {
        // A fresh Publish for each case keeps it to a single fault. The install is reused, because
        // every refusal has to leave it unchanged for the next case.
        Publish how;
        c.spoil(how, other_key);
        publish("0.2.0", how);
        // The check still offers these releases: the faults are found when installing, not when
        // reading the feed.
        const auto installed = download_and_install(settings, checked_release());
        ASSERT_FALSE(installed) << c.why;
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.why << ": " << installed.error();
        expect_old_install_intact();
    }

    // A signature for another file altogether.
    publish("0.2.0");
    Release release = checked_release();
    const fs::path other = temp.path() / "other";
    write_file(other, "other bytes");
    // The key is right and the comment names the right version, so the file's content is left as
    // the sole reason to refuse.
    release.signature = key.sign(other, "version:0.2.0");
    const auto installed = download_and_install(settings, release);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("does not match the downloaded file"), std::string::npos) << installed.error();
    expect_old_install_intact();
}

// A folder is replaced only when it is provably Brenlo's own install: one
// installed into a shared prefix (~/.local, say) holds other programs' files
// and people's data, and the update would remove them all.
TEST_F(UpdateServiceTest, NeverReplacesAFolderThatIsNotBrenlosOwn) {
    const std::string ours = marker_text("0.1.0", {"bin/brenlo", "share/old-only"});
    const struct {
        const char* why;
        void (*change)(const fs::path& install, const std::string& ours);
    } cases[] = {
        {"a shared prefix with other programs and data",
         [](const fs::path& install, const std::string&) {
             write_file(install / "bin/other-tool", "someone else's program");
             write_file(install / "share/app.brenlo/tuvio.json", "{\"the person's\":\"tasks\"}");
         }},
        {"an empty folder of someone else's",
         [](const fs::path& install, const std::string&) { fs::create_directories(install / "share/other-app"); }},
        {"a link the install did not make",
         [](const fs::path& install, const std::string&) { fs::create_symlink("/etc", install / "share/etc"); }},
        {"a listed file that is a link",
         [](const fs::path& install, const std::string&) {
             // The path stays listed in the marker but is no longer a regular file, so matching
             // names alone must not be enough.
             fs::remove(install / "share/old-only");
             fs::create_symlink("/etc/hostname", install / "share/old-only");
         }},
        {"no marker",
         [](const fs::path& install, const std::string&) { fs::remove(install / "share/brenlo/install.json"); }},
        {"another application's marker",
         [](const fs::path& install, const std::string&) {
             write_file(install / "share/brenlo/install.json",
                        marker_text("0.1.0", {"bin/brenlo", "share/old-only"}, "org.example.other"));
         }},
        {"a marker that is not JSON",
         [](const fs::path& install, const std::string&) { write_file(install / "share/brenlo/install.json", "{"); }},
        {"a marker listing a path out of the folder",
         [](const fs::path& install, const std::string&) {
             write_file(install / "share/brenlo/install.json", marker_text("0.1.0", {"bin/brenlo", "../apps"}));
         }},
    };
    publish("0.2.0");
    // Obtained while the folder is still in order, because the checks in the loop offer nothing.
    // It lets the install step be tried with a perfectly good release.
    const Release offered = checked_release();
    for (const auto& c : cases) {
        // remove_all deletes a link itself and not what it points to, so the links to /etc made by
        // earlier cases are cleared without touching their targets.
        fs::remove_all(install);
        write_file(install / "bin/brenlo", "old program");
        write_file(install / "share/old-only", "old");
        write_file(install / "share/brenlo/install.json", ours);
        c.change(install, ours);
        // Taken after the change, so that the foreign files, folders and links are part of what
        // has to survive.
        const auto before = snapshot(install);
        const std::size_t asked = feed_request_count();

        const auto release = check_for_update(settings, "0.1.0");
        ASSERT_TRUE(release) << c.why << ": " << release.error();
        EXPECT_FALSE(release->has_value()) << c.why;
        EXPECT_EQ(feed_request_count(), asked) << c.why << ": the feed is not even asked";
        const auto installed = download_and_install(settings, offered);
        ASSERT_FALSE(installed) << c.why;
        EXPECT_NE(installed.error().find("not updated by the program itself"), std::string::npos)
            << c.why << ": " << installed.error();
        EXPECT_EQ(snapshot(install), before) << c.why;
    }
}

TEST_F(UpdateServiceTest, AMarkerOfAnotherVersionOffersNothing) {
    publish("0.2.0");
    const Release offered = checked_release();
    // The running version stays 0.1.0 while the marker names the offered version or a higher one.
    // Either way the folder no longer matches the running program, and installing would repeat an
    // update or go back a version.
    for (const char* version : {"0.2.0", "0.3.0"}) {
        write_file(install / "share/brenlo/install.json", marker_text(version, {"bin/brenlo", "share/old-only"}));
        const auto release = check_for_update(settings, "0.1.0");
        ASSERT_TRUE(release) << version;
        EXPECT_FALSE(release->has_value()) << version;
        const auto installed = download_and_install(settings, offered);
        ASSERT_FALSE(installed) << version;
        EXPECT_NE(installed.error().find("already holds version"), std::string::npos) << installed.error();
        expect_old_install_intact();
    }
}

// Nothing from the network is read without end: the feed, the signature in
// it and the download each stop at a cap, the download at the size the feed
// states for it.
TEST_F(UpdateServiceTest, StopsReadingAtTheCaps) {
    // Trailing blanks are valid JSON, so the body is a proper feed that exceeds the cap by the
    // length of its text. Size is the only ground for refusing it.
    std::string padding(max_feed_bytes, ' ');
    feed_body = R"({"version":"0.2.0","url":"https://127.0.0.1/u","signature":"c2ln"})" + padding;
    auto release = check_for_update(settings, "0.1.0");
    ASSERT_FALSE(release);
    EXPECT_NE(release.error().find("larger than " + std::to_string(max_feed_bytes) + " bytes"), std::string::npos)
        << release.error();

    feed_body = R"({"version":"0.2.0","url":"https://127.0.0.1/u","signature":")" +
                std::string(max_signature_bytes + 1, 'A') + R"("})";
    release = check_for_update(settings, "0.1.0");
    ASSERT_FALSE(release);
    EXPECT_NE(release.error().find("`signature`"), std::string::npos) << release.error();

    // A stated size has to be a positive whole number. Zero, a negative, a number in quotes and a
    // fraction each fail at the check, before a download starts.
    for (const OrderedJson& size : {OrderedJson(0), OrderedJson(-5), OrderedJson("1000"), OrderedJson(1.5)}) {
        Publish how;
        how.stated_size = size;
        publish("0.2.0", how);
        release = check_for_update(settings, "0.1.0");
        ASSERT_FALSE(release) << size;
        EXPECT_NE(release.error().find("`size`"), std::string::npos) << release.error();
    }

    // Bytes that gzip cannot shrink, so the archive is about this large.
    std::string big_program(200000, '\0');
    // The fixed seed gives the same bytes on every run, as the standard defines this generator's
    // sequence.
    std::mt19937 random(12);
    for (char& byte : big_program) byte = static_cast<char>(random());
    const struct {
        const char* why;
        // Becomes max_archive_bytes: 256ull << 20 is 268,435,456 bytes, far above the archive, and
        // 10000 is far below it.
        std::uint64_t ceiling;
        bool states_size;
        // Added to the real size for the feed: -1 states one byte less than the server sends, so
        // the last byte is one too many.
        std::int64_t beyond_stated;
        bool installs;
    } cases[] = {
        {"as large as the feed says", 256ull << 20, true, 0, true},
        {"larger than the feed says", 256ull << 20, true, -1, false},
        {"larger than the ceiling, the feed silent", 10000, false, 0, false},
        {"the feed states more than the ceiling", 10000, true, 0, false},
    };
    for (const auto& c : cases) {
        // Rebuilt each time, because the first case really installs 0.2.0 and the next check would
        // then offer nothing.
        fs::remove_all(install);
        write_file(install / "bin/brenlo", "old program");
        write_file(install / "share/old-only", "old");
        write_file(install / "share/brenlo/install.json", marker_text("0.1.0", {"bin/brenlo", "share/old-only"}));
        Publish how;
        how.entries = {tar_file("brenlo/bin/brenlo", big_program, 0755),
                       tar_file("brenlo/share/brenlo/install.json", marker_text("0.2.0", {"bin/brenlo"}))};
        // Published once to learn the archive's size and, where a size is stated, again with it.
        // The case that matches exactly relies on both builds being equally long.
        publish("0.2.0", how);
        if (c.states_size) {
            how.stated_size = static_cast<std::int64_t>(archive_bytes.size()) + c.beyond_stated;
            publish("0.2.0", how);
        }
        settings.max_archive_bytes = c.ceiling;
        const auto installed = download_and_install(settings, checked_release());
        // The outcome may be wrong in either direction, so the message asks for an error only when
        // there is one.
        EXPECT_EQ(installed.ok(), c.installs) << c.why << ": " << (installed ? "" : installed.error());
        if (!c.installs && !installed) {
            EXPECT_NE(installed.error().find("reading stopped"), std::string::npos)
                << c.why << ": " << installed.error();
            expect_old_install_intact();
        }
    }
}

TEST_F(UpdateServiceTest, AFailedDownloadKeepsTheOldInstall) {
    publish("0.2.0");
    const Release release = checked_release();
    // Changed after the check, so the offer is sound and the failure falls in the download.
    download_status = 404;
    const auto installed = download_and_install(settings, release);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("successful status code"), std::string::npos) << installed.error();
    expect_old_install_intact();
}

} // namespace
} // namespace brenlo
