/*
 * Checks the file side of an update: unpacking the downloaded archive, swapping the new folder in
 * for the installed one, and clearing away what earlier updates left behind. Each test works in
 * its own temporary folder, and the archives come from write_tar_gz(), which can build entries a
 * real release would not have. After a refusal, several tests also look at the files around it,
 * since an error alone does not show that nothing was touched.
 */
#include "core/update_install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "support/tar_maker.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::tar_file;
using testing::tar_folder;
using testing::tar_hardlink;
using testing::tar_symlink;
using testing::TarEntry;
using testing::TempFolder;
using testing::write_file;

class UpdateInstallTest : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it, and members are initialised in
    // the order of declaration.
    TempFolder temp;
    fs::path archive = temp.path() / "update.tar.gz";
    fs::path destination = temp.path() / "unpacked";

    void SetUp() override { fs::create_directory(destination); }

    // Writes the entries to the same archive path each time, replacing the one before, and unpacks
    // it into destination. A failure to write is reported separately, so it is not mistaken for a
    // refusal.
    Result<fs::path> unpack(const std::vector<TarEntry>& entries) {
        EXPECT_TRUE(testing::write_tar_gz(archive, entries));
        return unpack_update_archive(archive, destination);
    }
};

TEST_F(UpdateInstallTest, UnpacksTheOneFolderWithSafePermissions) {
    // Names with and without a leading ./ must count as the same folder, or this would look like
    // an archive with two.
    const auto folder = unpack({
        tar_folder("./brenlo/"),
        tar_file("./brenlo/bin/brenlo", "#!/bin/sh\n", 0775),
        tar_file("brenlo/share/readme", "hello", 0666),
    });
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, destination / "brenlo");
    EXPECT_EQ(read_file(destination / "brenlo/bin/brenlo"), "#!/bin/sh\n");
    // Executable bits stay; group and world write go.
    struct stat info {};
    ASSERT_EQ(::stat((destination / "brenlo/bin/brenlo").c_str(), &info), 0);
    // The mask leaves out the file type but keeps the set-user-id, set-group-id and sticky bits,
    // so those must be off too. Here 0775 becomes 0755, and below 0666 becomes 0644.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((destination / "brenlo/share/readme").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A release holds no links, so none is let in: links that each read as
// staying inside can still resolve outside when they are chained.
TEST_F(UpdateInstallTest, RefusesEveryLink) {
    const fs::path outside = temp.path() / "outside";
    fs::create_directory(outside);
    write_file(outside / "secret", "someone else's");
    // In the first case x leads to the destination, y through x to the folder above it, and z from
    // there to "outside", though no single target names a place outside. The second climbs from
    // brenlo/bin by three levels straight to the secret. The last two stay inside and are refused
    // all the same.
    const struct {
        const char* why;
        std::vector<TarEntry> entries;
    } cases[] = {
        {"a chain of links each read as inside",
         {tar_folder("brenlo/"), tar_symlink("brenlo/x", ".."), tar_symlink("brenlo/y", "x/.."),
          tar_symlink("brenlo/z", "y/outside"), tar_file("brenlo/bin/brenlo", "x")}},
        {"the program itself a link", {tar_symlink("brenlo/bin/brenlo", "../../../outside/secret")}},
        {"a link that stays inside", {tar_file("brenlo/bin/brenlo", "x"), tar_symlink("brenlo/bin/b", "brenlo")}},
        {"a hard link inside", {tar_file("brenlo/a", "a"), tar_hardlink("brenlo/b", "brenlo/a")}},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty destination, so what an earlier one left cannot decide
        // the result.
        fs::remove_all(destination);
        fs::create_directory(destination);
        const auto folder = unpack(c.entries);
        ASSERT_FALSE(folder) << c.why;
        // The text is checked so that a refusal for some other reason does not pass as this one.
        EXPECT_NE(folder.error().find("holds a link"), std::string::npos) << c.why << ": " << folder.error();
    }
    EXPECT_EQ(read_file(outside / "secret"), "someone else's");
}

TEST_F(UpdateInstallTest, RefusesArchivesThatReachOutOfTheirFolder) {
    // Besides paths and links that lead out, these cover a pipe, which is neither file nor folder,
    // and the rule that an archive holds exactly one folder at its top: two folders, a lone file,
    // a lone link and an empty archive all break it.
    const struct {
        const char* why;
        std::vector<TarEntry> entries;
    } cases[] = {
        {"absolute path", {tar_file("brenlo/a", "a"), tar_file("/tmp/brenlo-escape", "x")}},
        {"dot-dot path", {tar_file("brenlo/../../brenlo-escape", "x")}},
        {"dot-dot inside", {tar_file("brenlo/a/../../../brenlo-escape", "x")}},
        {"absolute symlink", {tar_symlink("brenlo/etc", "/etc")}},
        {"symlink climbing out", {tar_symlink("brenlo/bin/up", "../../..")}},
        {"write through a symlink", {tar_symlink("brenlo/here", "."), tar_file("brenlo/here/x", "x")}},
        {"hard link out", {tar_hardlink("brenlo/passwd", "../../../../etc/passwd")}},
        {"hard link absolute", {tar_hardlink("brenlo/passwd", "/etc/passwd")}},
        {"pipe", {tar_file("brenlo/a", "a"), {"brenlo/fifo", TarEntry::Kind::fifo, {}, 0644}}},
        {"two folders", {tar_file("brenlo/a", "a"), tar_file("other/b", "b")}},
        {"a file, not a folder", {tar_file("brenlo", "a")}},
        {"a symlink, not a folder", {tar_symlink("brenlo", ".")}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        fs::remove_all(destination);
        fs::create_directory(destination);
        const auto folder = unpack(c.entries);
        EXPECT_FALSE(folder) << c.why;
    }
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "brenlo-escape"));
    EXPECT_FALSE(fs::exists("/tmp/brenlo-escape"));
}

TEST_F(UpdateInstallTest, RefusesACorruptArchive) {
    // A whole archive is made first so that half of it still begins as valid gzip and fails only
    // when the data runs out. The plain text further down fails as no archive at all.
    ASSERT_TRUE(testing::write_tar_gz(archive, {tar_file("brenlo/bin/brenlo", std::string(100000, 'x'))}));
    const std::string whole = read_file(archive);
    write_file(archive, whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(unpack_update_archive(archive, destination));
    write_file(archive, "not an archive at all");
    EXPECT_FALSE(unpack_update_archive(archive, destination));
}

TEST_F(UpdateInstallTest, ReplacesTheInstallFolderOnlyWithACompleteOne) {
    const fs::path install = temp.path() / "apps" / "brenlo";
    write_file(install / "bin/brenlo", "old");
    write_file(install / "share/old-only", "old");

    // Both new folders lie beside the installed one, under the same parent. This one lacks
    // bin/brenlo, the path given as the third argument, and that is what makes it incomplete.
    const fs::path incomplete = temp.path() / "apps" / ".brenlo.new-1";
    write_file(incomplete / "share/readme", "new");
    const auto refused = replace_install_folder(install, incomplete, "bin/brenlo");
    ASSERT_FALSE(refused);
    // A refusal must leave the installed program in place.
    EXPECT_EQ(read_file(install / "bin/brenlo"), "old");

    const fs::path complete = temp.path() / "apps" / ".brenlo.new-2";
    write_file(complete / "bin/brenlo", "new");
    const auto replaced = replace_install_folder(install, complete, "bin/brenlo");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_file(install / "bin/brenlo"), "new");
    // The folder is replaced as a whole and not merged, so a file only the old version had is
    // gone.
    EXPECT_FALSE(fs::exists(install / "share/old-only"));
    // The new folder was moved into place, so its former name no longer exists.
    EXPECT_FALSE(fs::exists(complete));
    // Nothing of the old install is left beside the new one.
    for (const auto& sibling : fs::directory_iterator(install.parent_path())) {
        EXPECT_FALSE(sibling.path().filename().string().starts_with(".brenlo.old-")) << sibling.path();
    }
}

TEST_F(UpdateInstallTest, RemovesOnlyItsOwnLeftovers) {
    const fs::path apps = temp.path() / "apps";
    // The three leftovers are a download, a half-unpacked folder and an old install, named
    // .brenlo. and then download-, new- or old-. The other two hidden names only resemble them:
    // one has a dash where the dot should be, the other belongs to a different program.
    write_file(apps / "brenlo/bin/brenlo", "running");
    write_file(apps / ".brenlo.download-abc", "partial");
    write_file(apps / ".brenlo.new-abc/brenlo/bin/brenlo", "partial");
    write_file(apps / ".brenlo.old-abc/bin/brenlo", "older");
    write_file(apps / ".brenlo-notes", "someone else's");
    write_file(apps / ".other.old-abc", "someone else's");
    remove_update_leftovers(apps / "brenlo");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(apps)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".brenlo-notes", ".other.old-abc", "brenlo"}));
}

} // namespace
} // namespace brenlo
