// The folders of this account alone that copies for other programs go into: where they are, and
// that each one the program makes is refused, never used, when it was there first and is not
// this account's alone.

#include "runtime/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Permission bits of the path itself: lstat does not follow a link, so a link reports its own mode
// and not its target's. The mask drops the file type but keeps the setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Acting as another account needs root; without it those cases are left out.
bool give_to_another_account(const fs::path& path) {
    // lchown changes a link rather than what it points to, which the row with another account's
    // link needs. The id must match the 65534 in the expected messages. A false result tells the
    // caller to leave the case out.
    return ::geteuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0;
}

// Gives each test its own temporary folder with a root of mode 0700, the state in which place() is
// accepted. Tests then spoil one thing at a time.
class PrivateFolders : public ::testing::Test {
protected:
    fs::path root() const { return tmp_.path() / "root"; }
    runtime::FolderPlace place() const { return {root(), "kel-desktop/opened"}; }
    void SetUp() override {
        fs::create_directory(root());
        // Set explicitly because the mode create_directory leaves depends on the umask.
        fs::permissions(root(), fs::perms::owner_all);
    }
    test_support::TempDir tmp_;
};

TEST_F(PrivateFolders, MadeFoldersAreTheAccountsAloneAndKeptWhenTheyPass) {
    auto made = runtime::make_private_folders(place());
    ASSERT_TRUE(made) << made.error().why;
    EXPECT_EQ(*made, root() / "kel-desktop/opened");
    // Both levels of the relative path must be private, not just the last one.
    EXPECT_EQ(mode_of(root() / "kel-desktop"), 0700u);
    EXPECT_EQ(mode_of(*made), 0700u);

    // The file shows that a second call accepts the existing folders and does not empty or
    // recreate them.
    std::ofstream(*made / "kept") << "x";
    ASSERT_TRUE(runtime::make_private_folders(place()));
    EXPECT_TRUE(fs::exists(*made / "kept"));

    auto fresh = runtime::make_fresh_private_folder(*made, "a1");
    ASSERT_TRUE(fresh) << fresh.error().why;
    EXPECT_EQ(*fresh, *made / "a1");
    EXPECT_EQ(mode_of(*fresh), 0700u);
    // A fresh folder is one that was not there, whoever made it.
    auto again = runtime::make_fresh_private_folder(*made, "a1");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().folder, *made / "a1");
    EXPECT_EQ(again.error().why, "File exists");
    // The folder is this account's own and private, so the refusal is only about it being there
    // already; not_ours keeps the two reasons apart.
    EXPECT_FALSE(again.error().not_ours);
}

TEST_F(PrivateFolders, AFolderThatWasThereAndIsNotOursAloneIsRefusedAndNothingIsMadeInIt) {
    // Private and owned by this account, so the link row can be refused only for being a link, not
    // for what it points to.
    const fs::path elsewhere = tmp_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    const fs::path first = root() / "kel-desktop";
    struct Row {
        const char* name;
        std::function<bool()> make;  // false: this account cannot make it
        fs::path refused;
        const char* why;
    };
    const Row rows[] = {
        {"a link to a folder of ours elsewhere",
         [&] {
             fs::create_directory_symlink(elsewhere, first);
             return true;
         },
         first, "a link, not a folder"},
        {"a file", [&] { return bool(std::ofstream(first)); }, first, "not a folder"},
        {"open to every account",
         [&] {
             fs::create_directory(first);
             fs::permissions(first, fs::perms::all);
             return true;
         },
         first, "mode 0777, not 0700"},
        {"readable by others",
         [&] {
             fs::create_directory(first);
             // 0700 with 0040, 0004, 0010 and 0001 added gives the 0755 in the expected message.
             fs::permissions(first, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                        fs::perms::group_exec | fs::perms::others_exec);
             return true;
         },
         first, "mode 0755, not 0700"},
        {"another account's",
         [&] {
             fs::create_directory(first);
             // Mode 0700 is right here, which leaves the owner as the only reason to refuse.
             fs::permissions(first, fs::perms::owner_all);
             return give_to_another_account(first);
         },
         first, "owned by account 65534"},
        {"another account's link",
         [&] {
             fs::create_directory_symlink(elsewhere, first);
             return give_to_another_account(first);
         },
         first, "a link, not a folder"},
        {"another account's folder inside ours",
         [&] {
             fs::create_directory(first);
             fs::permissions(first, fs::perms::owner_all);
             // The outer folder passes, so the refusal has to name the inner one: each level is
             // checked, not only the first.
             fs::create_directory(first / "opened");
             fs::permissions(first / "opened", fs::perms::owner_all);
             return give_to_another_account(first / "opened");
         },
         first / "opened", "owned by account 65534"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left, including one that was skipped halfway. remove_all
        // deletes a link without following it, so elsewhere survives.
        fs::remove_all(first);
        if (!row.make()) continue;
        // Taken before the call, to show afterwards that a refused folder keeps the mode it had.
        const mode_t before = mode_of(first);
        auto made = runtime::make_private_folders(place());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().folder, row.refused);
        EXPECT_EQ(made.error().why, row.why);
        EXPECT_TRUE(made.error().not_ours);
        // Nothing may be created through the link either.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        // symlink_status keeps a link from counting as a folder. The inner-folder row is left out
        // because its own setup put "opened" inside first.
        if (fs::is_directory(fs::symlink_status(first)) && row.refused == first) {
            EXPECT_TRUE(fs::is_empty(first)) << "nothing made in it";
        }
        EXPECT_EQ(mode_of(first), before) << "refused, not repaired";
    }
}

TEST_F(PrivateFolders, ARootOthersMayRenameInIsRefused) {
    struct Row {
        fs::perms perms;
        bool refused;
    };
    // Write access for others lets them rename entries, whoever owns those. The sticky bit limits
    // that to the owner of the entry, the owner of the folder or root, so 1777 is accepted where
    // 0777 is not.
    const Row rows[] = {
        {fs::perms::all, true},                           // 0777: anyone may swap our folders
        {fs::perms::all | fs::perms::sticky_bit, false},  // 1777, as /tmp
        {fs::perms::owner_all, false},
    };
    for (const Row& row : rows) {
        // A new root for each row, so that a kel-desktop made by an accepted row cannot upset the
        // check that a refused one made nothing.
        fs::remove_all(root());
        fs::create_directory(root());
        fs::permissions(root(), row.perms);
        auto made = runtime::make_private_folders(place());
        EXPECT_EQ(!made, row.refused) << unsigned(row.perms);
        if (!made) {
            EXPECT_EQ(made.error().folder, root());
            EXPECT_EQ(made.error().why, "mode 0777: others may rename what is in it");
            EXPECT_FALSE(fs::exists(root() / "kel-desktop"));
        }
    }
    fs::permissions(root(), fs::perms::owner_all);
    // Runs only as root; the mode was just set to 0700, so the owner is the one thing wrong.
    if (give_to_another_account(root())) {
        auto made = runtime::make_private_folders(place());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().why, "owned by account 65534");
    }
}

TEST(OpenedCopiesPlace, IsInThePrivateRuntimeFolderElseInTheTemporaryFolderUnderTheAccount) {
    test_support::TempDir tmp;
    const fs::path runtime_dir = tmp.path() / "run";
    const fs::path loose = tmp.path() / "loose";
    const fs::path temp = tmp.path() / "temp";
    for (const fs::path& dir : {runtime_dir, loose, temp}) fs::create_directory(dir);
    fs::permissions(runtime_dir, fs::perms::owner_all);
    // Mode 0701: a single extra bit for others is enough to rule the folder out.
    fs::permissions(loose, fs::perms::owner_all | fs::perms::others_exec);
    fs::create_directory_symlink(runtime_dir, tmp.path() / "link");
    const test_support::ScopedEnv temp_env("TMPDIR", temp.string());
    // The temporary folder may be shared between accounts, so the name carries the user id: for id
    // 1000, kel-desktop-1000/opened.
    const fs::path in_temp = fs::path("kel-desktop-" + std::to_string(::geteuid())) / "opened";
    struct Row {
        std::optional<std::string> runtime;
        fs::path root;
        fs::path relative;
    };
    // Only the first value is used as the root; the others fall back to the temporary folder. The
    // link leads to that same accepted folder, so being a link is what rules it out, and "none" is
    // never created.
    const Row rows[] = {
        {runtime_dir.string(), runtime_dir, "kel-desktop/opened"},
        {std::nullopt, temp, in_temp},
        {"", temp, in_temp},
        {"run", temp, in_temp},  // not a full path
        {loose.string(), temp, in_temp},
        {(tmp.path() / "link").string(), temp, in_temp},
        {(tmp.path() / "none").string(), temp, in_temp},
    };
    for (const Row& row : rows) {
        // Lives for one pass of the loop and must be set before the place is asked for.
        const test_support::ScopedEnv runtime_env("XDG_RUNTIME_DIR", row.runtime);
        const runtime::FolderPlace place = runtime::opened_copies_place();
        EXPECT_EQ(place.root, row.root) << row.runtime.value_or("(unset)");
        EXPECT_EQ(place.relative, row.relative) << row.runtime.value_or("(unset)");
    }
}

}  // namespace
