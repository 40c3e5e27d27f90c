/*
 * Drives a daemon's file service through JSON requests (stat, list, read, write, batchRead, exec)
 * and checks the answers together with what is left on disk. A test typically lays out files with
 * put under daemon.root(), sends a request with rpc, and compares status and body. Tests that
 * change files then look at the disk directly, so a wrong answer and a wrong effect show up
 * separately. Request paths start at the served root: /docs/readme.md is
 * daemon.root()/docs/readme.md. Steps inside a test often build on each other, so their order
 * matters.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "daemon_client.hpp"
#include "hox_rpc.hpp"
#include "other_account.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;



// GoogleTest constructs a new fixture object for each TEST_F, so each of those tests gets a
// DevDaemon object of its own. Tests that need special switches, or no daemon at all, use plain
// TEST instead.
class FileService : public ::testing::Test {
protected:
    test_support::DevDaemon daemon;
};

TEST_F(FileService, StatDescribesFilesAndFolders) {
    put(daemon.root() / "docs/readme.md", "hello");
    put(daemon.root() / "docs/img/a.png", "png");

    auto file = rpc(daemon, {{"type", "stat"}, {"path", "/docs/readme.md"}});
    ASSERT_EQ(file.status, 200) << file.raw;
    EXPECT_EQ(file.body["ok"], true);
    EXPECT_EQ(file.body["data"]["id"], "readme.md");
    EXPECT_EQ(file.body["data"]["path"], "/docs/readme.md");
    const Json& meta = file.body["data"]["meta"];
    EXPECT_EQ(meta["isDirectory"], false);
    EXPECT_EQ(meta["kind"], "fs:file");
    // "hello" is five bytes; size counts the bytes of the content.
    EXPECT_EQ(meta["size"], 5);
    EXPECT_EQ(meta["mimeType"], "text/markdown");
    EXPECT_FALSE(meta.contains("childrenCount")) << "files never carry childrenCount";
    EXPECT_TRUE(meta["updatedAt"].is_string());

    auto dir = rpc(daemon, {{"type", "stat"}, {"path", "/docs"}});
    ASSERT_EQ(dir.status, 200);
    EXPECT_EQ(dir.body["data"]["meta"]["kind"], "fs:dir");
    // Counts direct children only: readme.md and img make 2, while img/a.png one level down is
    // left out.
    EXPECT_EQ(dir.body["data"]["meta"]["childrenCount"], 2);
}

// What cannot be opened as its kind says is told apart, the kinds themselves unchanged: a link back
// to itself, a fifo, and names the file service refuses.
TEST_F(FileService, EntriesSayWhyTheyCannotBeOpened) {
    const fs::path dir = daemon.root() / "odd";
    put(dir / "plain.txt", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The link target is relative and resolves from the folder that holds the link, so "loop"
    // leads to itself. The same rule makes "link" below reach plain.txt beside it.
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink("plain.txt", dir / "link");
    // Linux accepts any byte but NUL and "/" in a file name, so both of these names can exist on
    // disk although a JSON path cannot address them: one has a control character, the other a byte
    // that is never valid UTF-8.
    put(dir / "two\nlines", "x");
    put(dir / "not-utf8-\xff", "x");

    auto listed = rpc(daemon, {{"type", "list"}, {"path", "/odd"}, {"options", {{"showHidden", true}}}});
    ASSERT_EQ(listed.status, 200) << listed.raw;
    // Keyed by file name so that the comparison does not depend on listing order. An entry without
    // a "problem" key is recorded with an empty string, which is how the expected table marks
    // entries that open normally.
    std::map<std::string, std::pair<std::string, std::string>> seen;  // file name: kind, problem
    for (const Json& entry : listed.body["data"])
        seen[entry["meta"]["fileName"].get<std::string>()] = {entry["meta"]["kind"], entry["meta"].value("problem", "")};
    // The byte \xff cannot stand in JSON text, so the listing shows the replacement character
    // U+FFFD, whose UTF-8 form is ef bf bd. The link loop keeps the kind fs:symlink; only its
    // problem sets it apart from the working link.
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"plain.txt", {"fs:file", ""}},       {"pipe", {"fs:file", "not-regular"}},
        {"loop", {"fs:symlink", "link-loop"}}, {"link", {"fs:symlink", ""}},
        {"two\nlines", {"fs:file", "bad-name"}}, {"not-utf8-\xef\xbf\xbd", {"fs:file", "bad-name"}}};
    EXPECT_EQ(seen, expected);

    auto pipe = rpc(daemon, {{"type", "stat"}, {"path", "/odd/pipe"}});
    ASSERT_EQ(pipe.status, 200) << pipe.raw;
    EXPECT_EQ(pipe.body["data"]["meta"]["problem"], "not-regular");
    EXPECT_EQ(pipe.body["data"]["meta"]["size"], 0) << "a fifo has no size of its own";
    // An entry that can be opened has no problem key at all, rather than an empty or null one. The
    // map above cannot tell these apart, because it turns a missing key into an empty string.
    EXPECT_FALSE(rpc(daemon, {{"type", "stat"}, {"path", "/odd/plain.txt"}}).body["data"]["meta"].contains("problem"));
    // Listing the folder still shows the loop as an entry, but asking for it by path must follow
    // it, and that is refused with 403.
    auto loop = rpc(daemon, {{"type", "stat"}, {"path", "/odd/loop"}});
    EXPECT_EQ(loop.status, 403);
    EXPECT_EQ(loop.body["error"]["message"], "path is a link that points to itself");
}

// A folder the daemon's account may not read is refused, not listed as empty. Root reads any
// folder, so the listing runs in a child that has become another account.
TEST(FileServiceAccess, AnUnreadableFolderIsRefusedNotEmpty) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    test_support::TempDir dir;
    // The other account has to pass through the temporary folder to reach the two folders inside
    // it, so the outer folder is opened to everyone. Without this both listings could fail for the
    // wrong reason.
    fs::permissions(dir.path(), fs::perms::all);
    put(dir.path() / "locked/secret.txt", "x");
    put(dir.path() / "open/seen.txt", "x");
    fs::permissions(dir.path() / "open", fs::perms::all);
    // "locked" loses its permissions while "open" gains them, so the two differ only in access.
    // The second listing proves that the child can list at all, which keeps a general failure from
    // passing as the expected refusal.
    fs::permissions(dir.path() / "locked", fs::perms::none);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The account is changed in a child because giving up root cannot be undone, and the tests
    // that follow in this process still need their own account.
    const pid_t child = ::fork();
    // The child reports only through the pipe and leaves with _exit, so it runs neither the
    // destructors of objects copied by fork, such as dir, nor the rest of the test program.
    if (child == 0) {
        ::close(out[0]);
        std::string answers;
        // Groups go first and the user last: once setuid has given up root, the process may no
        // longer change its groups. If any step fails nothing is listed, the answers stay empty,
        // and the parent's line count fails.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherAccount) == 0 && ::setuid(kOtherAccount) == 0) {
            const HoxTree tree{.root = dir.path()};
            for (const char* path : {"/locked", "/open"}) {
                // hox_list is called directly rather than through a daemon, so that the listing
                // runs under the child's new account.
                Reply reply = hox_list(tree, Json{{"type", "list"}, {"path", path}});
                answers += std::to_string(reply.status) + " " + dump_json(reply.body) + "\n";
            }
        }
        (void)!::write(out[1], answers.data(), answers.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answers;
    char buffer[4096];
    // Reading ends when every write end of the pipe is closed, which is why the parent closes its
    // own copy first; otherwise read would wait forever. The pipe is drained before waitpid, so a
    // child with more to say than the pipe holds cannot block while the parent waits for it.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, size_t(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    // Owner access is given back before the assertions below, since a failing ASSERT leaves the
    // test at once.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    std::vector<std::string> lines;
    // Each round appends an empty string and reads a line into it, so the failed last read leaves
    // one empty element behind. Two answers give three elements; no answers give one, which the
    // size check below rejects before lines[1] is touched.
    for (std::istringstream in(answers); std::getline(in, lines.emplace_back());) {}
    ASSERT_GE(lines.size(), 2u) << answers;
    // The message names the folder as the request did, /locked, and not by its real place on disk.
    EXPECT_EQ(lines[0], "403 " + dump_json(hox_failure(forbidden("folder /locked may not be read (permission denied)"))));
    EXPECT_TRUE(lines[1].starts_with("200 ")) << lines[1];
    EXPECT_NE(lines[1].find("/open/seen.txt"), std::string::npos) << lines[1];
}

TEST_F(FileService, ListSortsHidesPagesAndRecurses) {
    for (const char* name : {"b.txt", "a.txt", "C.txt", ".hidden", "sub/inner.txt"}) put(daemon.root() / "d" / name, "x");

    auto names = [](const Json& data) {
        std::vector<std::string> out;
        for (const auto& e : data) out.push_back(e["path"].get<std::string>());
        return out;
    };
    auto plain = rpc(daemon, {{"type", "list"}, {"path", "/d"}});
    ASSERT_EQ(plain.status, 200) << plain.raw;
    // Names sort by byte value, so "C" (0x43) comes before "a" (0x61), and folders are mixed in
    // with files instead of being grouped. The hidden file is left out unless asked for.
    EXPECT_EQ(names(plain.body["data"]), (std::vector<std::string>{"/d/C.txt", "/d/a.txt", "/d/b.txt", "/d/sub"}));
    EXPECT_EQ(plain.body["data"][3]["meta"]["childrenCount"], 1);
    EXPECT_FALSE(plain.body["data"][0]["meta"].contains("childrenCount"));
    EXPECT_EQ(plain.body["data"][0]["id"], "C.txt");

    auto hidden = rpc(daemon, {{"type", "list"}, {"path", "/d"}, {"options", {{"showHidden", true}}}});
    // The dot (0x2e) sorts below letters, so the hidden file takes the first place once it is
    // shown.
    EXPECT_EQ(names(hidden.body["data"]).front(), "/d/.hidden");

    auto paged = rpc(daemon, {{"type", "list"}, {"path", "/d"}, {"options", {{"offset", 1}, {"limit", 2}}}});
    // Offset 1 skips C.txt and limit 2 takes the next two names; the page is cut from the sorted
    // list of visible entries.
    EXPECT_EQ(names(paged.body["data"]), (std::vector<std::string>{"/d/a.txt", "/d/b.txt"}));

    auto deep = rpc(daemon, {{"type", "list"}, {"path", "/d"}, {"options", {{"maxDepth", 2}}}});
    // Depth 1 is the folder itself, as in the plain listing; depth 2 adds the contents of sub,
    // each under its full path and after the folder it belongs to.
    EXPECT_EQ(names(deep.body["data"]),
              (std::vector<std::string>{"/d/C.txt", "/d/a.txt", "/d/b.txt", "/d/sub", "/d/sub/inner.txt"}));
}

// Keeps the order of the answer, so callers can compare order as well as content.
std::vector<std::string> listed_paths(const Json& data) {
    std::vector<std::string> out;
    for (const auto& e : data) out.push_back(e["path"].get<std::string>());
    return out;
}

// Checks the status with EXPECT because GoogleTest's ASSERT macros return without a value and so
// do not compile in a function that returns one. A failed page is reported here, and the caller's
// comparison goes on.
std::vector<std::string> list_page(test_support::DevDaemon& daemon, const std::string& path, int offset, int limit) {
    auto answer = rpc(daemon, {{"type", "list"}, {"path", path}, {"options", {{"offset", offset}, {"limit", limit}}}});
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return listed_paths(answer.body["data"]);
}

// Pads to four digits by adding 10000 and dropping the leading 1: 7 becomes 10007, then "0007",
// giving f0007.txt. Equal width makes byte order match number order. This holds for 0 to 9999;
// 10000 would give f0000.txt again.
std::string numbered(int n) { return "f" + std::to_string(10000 + n).substr(1) + ".txt"; }

// The step 389 shares no factor with 1000, so the loop writes each of the 1000 names exactly once,
// in the order 0, 389, 778, 167 and so on. Each file holds its loop counter, not the number in its
// name.
TEST_F(FileService, PagesOfABigFolderFollowOneAnotherInByteOrder) {
    // Written out of order, so the folder's own order is not the names'.
    for (int i = 0; i < 1000; ++i) put(daemon.root() / "big" / numbered((i * 389) % 1000), std::to_string(i));
    put(daemon.root() / "big" / "Upper.txt", "x");

    auto whole = rpc(daemon, {{"type", "list"}, {"path", "/big"}});
    // Without a limit the answer holds the whole folder: 1000 numbered files and Upper.txt. This
    // full list is what the joined pages are measured against.
    ASSERT_EQ(whole.body["data"].size(), 1001u);
    std::vector<std::string> paged;
    // Offsets run from 0 to 960, making eleven pages. The first ten hold 96 entries and the last
    // holds the remaining 41, which is what the min below works out.
    for (int offset = 0; offset < 1001; offset += 96) {
        auto page = list_page(daemon, "/big", offset, 96);
        EXPECT_EQ(page.size(), size_t(std::min(96, 1001 - offset)));
        paged.insert(paged.end(), page.begin(), page.end());
    }
    // Comparing the joined pages with the full list catches an entry that is repeated or skipped
    // at a page border, which the page sizes alone would not show.
    EXPECT_EQ(paged, listed_paths(whole.body["data"]));
    EXPECT_EQ(paged.front(), "/big/Upper.txt") << "byte order: capitals first";
    EXPECT_EQ(paged[1], "/big/f0000.txt");
    EXPECT_EQ(paged.back(), "/big/f0999.txt");
    // An offset equal to the number of entries is a valid request with an empty page: list_page
    // also expects status 200 here.
    EXPECT_TRUE(list_page(daemon, "/big", 1001, 96).empty());

    auto first = rpc(daemon, {{"type", "list"}, {"path", "/big"}, {"options", {{"limit", 1}, {"offset", 1}}}});
    const Json& entry = first.body["data"][0];
    EXPECT_EQ(entry["id"], "f0000.txt");
    EXPECT_EQ(entry["meta"]["size"], 1) << "f0000.txt was written first, holding \"0\"";
    EXPECT_EQ(entry["meta"]["mimeType"], "text/plain");
    EXPECT_TRUE(entry["updatedAt"].is_string());
}

TEST_F(FileService, AListingFollowsEveryChangeToTheFolder) {
    for (const char* name : {"b.txt", "d.txt", "sub/x.txt"}) put(daemon.root() / "f" / name, "x");
    // Old enough that the daemon keeps its listing, so what follows proves it notices changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Asks the daemon anew on each call, so every comparison below sees a fresh answer rather than
    // a stored one.
    auto now = [&] { return list_page(daemon, "/f", 0, 96); };
    ASSERT_EQ(now(), (std::vector<std::string>{"/f/b.txt", "/f/d.txt", "/f/sub"}));
    // The same question twice: the second answer may come from a kept listing and must equal the
    // first.
    ASSERT_EQ(now(), (std::vector<std::string>{"/f/b.txt", "/f/d.txt", "/f/sub"}));

    // One step of a running sequence: make changes the folder, and then is the full listing
    // expected afterwards. The steps add up, so each expectation depends on the ones before it and
    // they cannot be reordered.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> then;
    };
    const fs::path f = daemon.root() / "f";
    const std::vector<Change> changes = {
        {"a file added", [&] { put(f / "a.txt", "x"); }, {"/f/a.txt", "/f/b.txt", "/f/d.txt", "/f/sub"}},
        {"a file removed", [&] { fs::remove(f / "d.txt"); }, {"/f/a.txt", "/f/b.txt", "/f/sub"}},
        {"a file renamed", [&] { fs::rename(f / "a.txt", f / "c.txt"); }, {"/f/b.txt", "/f/c.txt", "/f/sub"}},
        {"the folder replaced", [&] {
             // Moving the folder away and writing into the same path creates a different folder
             // under the old name. A listing remembered by path alone would still show the old
             // files.
             fs::rename(f, daemon.root() / "old-f");
             put(f / "e.txt", "x");
         }, {"/f/e.txt"}},
    };
    for (const auto& change : changes) {
        change.make();
        EXPECT_EQ(now(), change.then) << change.what;
        // The first check comes right after the change, the second once the folder has been quiet
        // again, so a new listing that is kept must be right as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(now(), change.then) << change.what << ", listed again";
    }

    // A file's own change moves nothing in the folder, yet the page shows its size of now.
    put(f / "e.txt", "twelve bytes");
    auto page = rpc(daemon, {{"type", "list"}, {"path", "/f"}, {"options", {{"limit", 1}}}});
    // "twelve bytes" is itself 12 bytes long, against the single byte written before. Replacing
    // the content adds or removes no name, so a size remembered with the listing would be out of
    // date.
    EXPECT_EQ(page.body["data"][0]["meta"]["size"], 12);
}

TEST_F(FileService, ReadGivesTextOrBase64) {
    put(daemon.root() / "t.txt", "héllo");
    // The length is given explicitly because the second byte is zero, and building the string from
    // a plain literal would stop there.
    put(daemon.root() / "b.bin", std::string("\xff\x00\x01", 3));
    auto text = rpc(daemon, {{"type", "read"}, {"path", "/t.txt"}});
    EXPECT_EQ(text.body["data"]["content"], "héllo");
    EXPECT_FALSE(text.body["data"].contains("encoding"));
    auto bin = rpc(daemon, {{"type", "read"}, {"path", "/b.bin"}});
    // The bytes ff 00 01 split into the six-bit groups 63, 48, 0 and 1, which base64 writes as
    // "/wAB". A byte ff is never valid UTF-8, so this content cannot travel as text; the accented
    // text above can, and its answer carries no encoding key.
    EXPECT_EQ(bin.body["data"]["content"], "/wAB");
    EXPECT_EQ(bin.body["data"]["encoding"], "base64");
}

TEST_F(FileService, WriteCreatesParentsAndStoresDecodedBytes) {
    auto written = rpc(daemon, {{"type", "write"}, {"path", "/new/deep/f.bin"}, {"content", base64_encode("a\nb")}, {"encoding", "base64"}});
    ASSERT_EQ(written.status, 200) << written.raw;
    // Size and version describe the decoded bytes: 3 for "a\nb", not the 4 characters of its
    // base64 form. The version is the SHA-256 of the content in hex.
    EXPECT_EQ(written.body["data"], (Json{{"path", "/new/deep/f.bin"}, {"size", 3}, {"version", sha256_hex("a\nb")}}));
    EXPECT_EQ(slurp(daemon.root() / "new/deep/f.bin"), "a\nb");
    // A newly written file is readable and writable by its owner alone (0600). The mask drops bits
    // outside the ordinary permission bits before comparing.
    EXPECT_EQ(fs::status(daemon.root() / "new/deep/f.bin").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A new folder is a write of <dir>/.keep with empty content.
    auto folder = rpc(daemon, {{"type", "write"}, {"path", "/made/.keep"}, {"content", ""}, {"encoding", "base64"}});
    ASSERT_EQ(folder.status, 200);
    EXPECT_TRUE(fs::is_directory(daemon.root() / "made"));

    // The space and the exclamation mark are not in the base64 alphabet. The content must be
    // refused before anything is created, so the file may not exist afterwards, not even empty.
    auto bad = rpc(daemon, {{"type", "write"}, {"path", "/x.bin"}, {"content", "not base64!"}, {"encoding", "base64"}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["code"], "HOX_BAD_REQUEST");
    EXPECT_FALSE(fs::exists(daemon.root() / "x.bin"));
}

// A save that must not replace what it has not seen: `ifNoneMatch` writes only where no file is,
// `ifMatch` only over the version it read (a read names it); anything else is a conflict that
// names the version held now and leaves the file as it was.
TEST_F(FileService, AConditionalWriteReplacesOnlyTheVersionItRead) {
    put(daemon.root() / "Notes/Welcome.md", "welcome text");
    auto read = rpc(daemon, {{"type", "read"}, {"path", "/Notes/Welcome.md"}});
    ASSERT_EQ(read.status, 200) << read.raw;
    const std::string seen = read.body["data"]["version"];
    // A version depends on the content alone, so the test can work out expected versions itself,
    // including one for text that was never stored.
    EXPECT_EQ(seen, sha256_hex("welcome text"));

    struct Case {
        const char* name;
        Json condition;
        const char* path;
        int status;
        Json held_version;  // in a conflict's answer
        const char* left;   // what the file holds afterwards
    };
    // The cases share one folder and run in order. "over the version read" replaces Welcome.md,
    // and the next case sends the same version again and must now meet the hash of "mine". A null
    // held_version goes with a conflict where no file exists, and a null left means that no file
    // may be there afterwards.
    const Case cases[] = {
        {"a new note under a taken name", {{"ifNoneMatch", "*"}}, "/Notes/Welcome.md", 409, sha256_hex("welcome text"), "welcome text"},
        {"a new note under a free name", {{"ifNoneMatch", "*"}}, "/Notes/Fresh.md", 200, nullptr, "mine"},
        {"over a version nobody has", {{"ifMatch", sha256_hex("older text")}}, "/Notes/Welcome.md", 409, sha256_hex("welcome text"), "welcome text"},
        {"over a file that is gone", {{"ifMatch", seen}}, "/Notes/Gone.md", 409, nullptr, nullptr},
        {"over the version read", {{"ifMatch", seen}}, "/Notes/Welcome.md", 200, nullptr, "mine"},
        {"again over that same version, now replaced", {{"ifMatch", seen}}, "/Notes/Welcome.md", 409, sha256_hex("mine"), "mine"},
        {"both conditions at once", {{"ifMatch", seen}, {"ifNoneMatch", "*"}}, "/Notes/Other.md", 400, nullptr, nullptr},
        {"an empty version", {{"ifMatch", ""}}, "/Notes/Other.md", 400, nullptr, nullptr},
        {"a listed version", {{"ifNoneMatch", "v1"}}, "/Notes/Other.md", 400, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json request = {{"type", "write"}, {"path", c.path}, {"content", "mine"}};
        // Merges the condition's keys into the request, so one case can send either condition or
        // both.
        request.update(c.condition);
        auto answer = rpc(daemon, request);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        if (c.status == 409) {
            EXPECT_EQ(answer.body["code"], "HOX_CONFLICT");
            EXPECT_EQ(answer.body["error"]["version"], c.held_version);
            EXPECT_NE(answer.body["error"]["message"].get<std::string>().find(c.path), std::string::npos) << answer.raw;
        }
        if (c.status == 200) EXPECT_EQ(answer.body["data"]["version"], sha256_hex("mine"));
        // The leading slash is cut off before joining, because std::filesystem replaces the left
        // side when the right side is an absolute path: root / "/Notes/x" would be just /Notes/x.
        if (c.left)
            EXPECT_EQ(slurp(daemon.root() / std::string(c.path).substr(1)), c.left);
        else
            EXPECT_FALSE(fs::exists(daemon.root() / std::string(c.path).substr(1)));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(daemon.root() / "Notes")) names.push_back(entry.path().filename());
    // A directory iterator gives names in no particular order, so they are sorted before
    // comparing. The expected pair also shows that the refused writes to Gone.md and Other.md
    // created nothing.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Fresh.md", "Welcome.md"})) << "no piece is left beside the notes";
}

// Many saves of one version at once: exactly one replaces it, the others are told of the conflict.
TEST_F(FileService, OfManySavesOverOneVersionExactlyOneLands) {
    put(daemon.root() / "Notes/Shared.md", "start");
    const std::string seen = sha256_hex("start");
    // Sized before the threads start, so the vector never moves its elements and each thread
    // writes only its own one. The values are read after the joins, which makes them visible here
    // without a lock.
    std::vector<int> statuses(8);
    std::vector<std::thread> savers;
    for (std::size_t i = 0; i < statuses.size(); ++i)
        savers.emplace_back([&, i] {
            statuses[i] = rpc(daemon, {{"type", "write"}, {"path", "/Notes/Shared.md"}, {"content", "from " + std::to_string(i)}, {"ifMatch", seen}}).status;
        });
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(std::ranges::count(statuses, 200), 1);
    EXPECT_EQ(std::ranges::count(statuses, 409), 7);
    // The position of the single 200 is the number of the thread that won, and that thread wrote
    // the same number: a 200 at index 3 means that the file must hold "from 3". This ties the
    // reported success to the bytes that really landed.
    const auto winner = std::size_t(std::ranges::find(statuses, 200) - statuses.begin());
    EXPECT_EQ(slurp(daemon.root() / "Notes/Shared.md"), "from " + std::to_string(winner));
}

// A disk that fills up in the middle of a write: the answer names the reason, the file keeps its
// old bytes and no temporary piece is left beside it; with space again the write goes through.
TEST(FileServiceDiskFull, AWriteThatRunsOutOfSpaceChangesNothingAndSaysWhy) {
    test_support::DevDaemon daemon({test_support::DevDaemon::kControlApi});
    // Requests to the control paths carry the daemon's own token in this header; the daemon is
    // started with kControlApi to offer them.
    const httplib::Headers control = {{"x-standin-control", daemon.control_token()}};
    put(daemon.root() / "notes/a.md", "old text");
    // Three free bytes are fewer than the 19 of the new text, so the write below cannot finish.
    ASSERT_EQ(post(daemon, "/_standin/disk", Json{{"freeBytes", 3}}, control).status, 200);

    auto full = rpc(daemon, {{"type", "write"}, {"path", "/notes/a.md"}, {"content", "new and longer text"}});
    EXPECT_EQ(full.status, 500) << full.raw;
    EXPECT_NE(full.raw.find("No space left on device"), std::string::npos) << full.raw;
    EXPECT_EQ(slurp(daemon.root() / "notes/a.md"), "old text");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(daemon.root() / "notes")) names.push_back(entry.path().filename());
    // A leftover temporary piece would appear as a second name, hidden or not, because the folder
    // is read directly instead of through the daemon's listing.
    EXPECT_EQ(names, std::vector<std::string>{"a.md"});

    EXPECT_EQ(post(daemon, "/_standin/disk", Json{{"freeBytes", "lots"}}, control).status, 400);
    // A null lifts the limit again, while a value that is not a number, as just above, is refused.
    // The write that failed is then repeated unchanged.
    ASSERT_EQ(post(daemon, "/_standin/disk", Json{{"freeBytes", nullptr}}, control).status, 200);
    auto roomy = rpc(daemon, {{"type", "write"}, {"path", "/notes/a.md"}, {"content", "new and longer text"}});
    EXPECT_EQ(roomy.status, 200) << roomy.raw;
    EXPECT_EQ(slurp(daemon.root() / "notes/a.md"), "new and longer text");
}

TEST_F(FileService, BatchReadKeepsOrderAndReportsEachFailure) {
    put(daemon.root() / "one.txt", "1");
    put(daemon.root() / "two.txt", "22");
    auto batch = rpc(daemon, {{"type", "batchRead"},
                              {"entries", Json::array({{{"path", "/two.txt"}}, {{"path", "/missing.txt"}}, {{"path", "/one.txt"}}})}});
    // The batch as a whole succeeds although one entry fails; each result says for itself whether
    // it worked, at the same position as its request.
    ASSERT_EQ(batch.status, 200);
    const Json& r = batch.body["results"];
    ASSERT_EQ(r.size(), 3u);
    // In a batch even plain text comes back as base64, unlike a single read, which returns text as
    // it is.
    EXPECT_EQ(r[0]["data"]["content"], base64_encode("22"));
    EXPECT_EQ(r[0]["data"]["encoding"], "base64");
    EXPECT_EQ(r[1]["ok"], false);
    // A failed batch entry carries its error as a plain string, whereas a failed single request
    // carries an object with code and message.
    EXPECT_NE(r[1]["error"].get<std::string>().find("not found"), std::string::npos);
    EXPECT_EQ(r[2]["data"]["content"], base64_encode("1"));
}

TEST_F(FileService, ErrorsCarryStatusAndCode) {
    struct Case {
        Json request;
        int status;
        std::string code;
    };
    // The limit of 97 lies just past the page size of 96 that the paging tests use successfully,
    // so together they fix the border. The last case shows that an unknown session is answered
    // with 401 even for a path that exists.
    const std::vector<Case> cases = {
        {{{"type", "stat"}, {"path", "/nope"}}, 404, "HOX_NOT_FOUND"},
        {{{"type", "read"}, {"path", "relative"}}, 400, "HOX_BAD_REQUEST"},
        {{{"type", "read"}, {"path", "/a\\b"}}, 400, "HOX_BAD_REQUEST"},
        {{{"type", "read"}, {"path", "/a\nb"}}, 400, "HOX_BAD_REQUEST"},
        {{{"type", "frobnicate"}, {"path", "/"}}, 400, "HOX_BAD_REQUEST"},
        {{{"type", "list"}, {"path", "/"}, {"options", {{"limit", 97}}}}, 400, "HOX_BAD_REQUEST"},
        {{{"type", "exec"}, {"path", "/no/.actions/such"}}, 404, "HOX_NOT_FOUND"},
        {{{"type", "stat"}, {"path", "/"}, {"sessionId", "unknown"}}, 401, "HOX_SESSION_INVALID"},
    };
    for (const auto& c : cases) {
        auto a = rpc(daemon, c.request);
        EXPECT_EQ(a.status, c.status) << dump_json(c.request);
        EXPECT_EQ(a.body["ok"], false);
        EXPECT_EQ(a.body["code"], c.code) << dump_json(c.request);
        // The code appears twice, at the top level and inside error, and both must agree.
        EXPECT_EQ(a.body["error"]["code"], c.code);
        EXPECT_TRUE(a.body["error"]["message"].is_string());
    }
    auto unknown_action = rpc(daemon, {{"type", "exec"}, {"path", "/no/.actions/such"}});
    EXPECT_EQ(unknown_action.body["error"]["message"], "action /no/.actions/such not found");
}

TEST_F(FileService, MalformedBodiesAreRefusedClearly) {
    auto client = client_for(daemon);
    // The bodies are sent as raw text because a Json value could not hold the broken ones. The
    // object with only a path is valid JSON but names no type, and the 200 nested arrays are also
    // well formed but deeper than the 128 levels the daemon's reader accepts.
    for (const std::string& body : std::vector<std::string>{"{", "[1,2]", "\"text\"", "{\"path\":\"/\"}", std::string(200, '[') + std::string(200, ']')}) {
        auto a = to_answer(client.Post("/api/hox/rpc", body, "application/json"));
        EXPECT_EQ(a.status, 400) << body.substr(0, 20);
        EXPECT_EQ(a.body["code"], "HOX_BAD_REQUEST") << body.substr(0, 20);
    }
}

// Escapes through "..", symlinks (as the last component or on the way), and the fixtures folder are all
// refused, and nothing lands outside the served root.
TEST_F(FileService, ConfinesEveryPathToTheRoot) {
    test_support::TempDir outside;
    put(outside.path() / "secret.txt", "secret");
    fs::create_directory_symlink(outside.path(), daemon.root() / "escape");
    fs::create_symlink(outside.path() / "secret.txt", daemon.root() / "link.txt");
    // This file lies inside the root, so staying within the root does not explain its refusal; the
    // folder is closed by a rule of its own.
    put(daemon.root() / ".daemon/script.json", "{}");

    struct Case {
        Json request;
        std::string code;
    };
    const std::string outside_b64 = base64_encode("pwned");
    // /escape/sub/new.txt names a parent that does not exist yet. Since a write creates missing
    // parents, the link has to be noticed before any folder is made; otherwise "sub" would appear
    // outside, and the entry count at the end would catch it.
    const std::vector<Case> cases = {
        {{{"type", "read"}, {"path", "/../secret.txt"}}, "HOX_BAD_REQUEST"},
        {{{"type", "write"}, {"path", "/a/../../x"}, {"content", outside_b64}, {"encoding", "base64"}}, "HOX_BAD_REQUEST"},
        {{{"type", "read"}, {"path", "/escape/secret.txt"}}, "HOX_FORBIDDEN"},
        {{{"type", "list"}, {"path", "/escape"}}, "HOX_FORBIDDEN"},
        {{{"type", "write"}, {"path", "/escape/new.txt"}, {"content", outside_b64}, {"encoding", "base64"}}, "HOX_FORBIDDEN"},
        {{{"type", "write"}, {"path", "/escape/sub/new.txt"}, {"content", outside_b64}, {"encoding", "base64"}}, "HOX_FORBIDDEN"},
        {{{"type", "read"}, {"path", "/link.txt"}}, "HOX_FORBIDDEN"},
        {{{"type", "write"}, {"path", "/link.txt"}, {"content", outside_b64}, {"encoding", "base64"}}, "HOX_FORBIDDEN"},
        {{{"type", "read"}, {"path", "/.daemon/script.json"}}, "HOX_FORBIDDEN"},
        {{{"type", "write"}, {"path", "/.daemon/script.json"}, {"content", outside_b64}, {"encoding", "base64"}}, "HOX_FORBIDDEN"},
    };
    for (const auto& c : cases) {
        auto a = rpc(daemon, c.request);
        EXPECT_EQ(a.body["code"], c.code) << dump_json(c.request) << " → " << a.raw;
        EXPECT_NE(a.status, 200);
    }
    // Hidden entries are asked for, because .daemon starts with a dot and would be missing from an
    // ordinary listing anyway.
    auto listed = rpc(daemon, {{"type", "list"}, {"path", "/"}, {"options", {{"showHidden", true}}}});
    for (const auto& e : listed.body["data"]) EXPECT_NE(e["path"], "/.daemon") << "the fixtures folder is never listed";
    auto batch = rpc(daemon, {{"type", "batchRead"}, {"entries", Json::array({{{"path", "/escape/secret.txt"}}})}});
    EXPECT_EQ(batch.body["results"][0]["ok"], false);

    EXPECT_EQ(slurp(outside.path() / "secret.txt"), "secret");
    // The distance from a fresh iterator to the end iterator counts the entries; it must still be
    // just secret.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(slurp(daemon.root() / ".daemon/script.json"), "{}");
}

TEST_F(FileService, PackagePathsMapToTheTinketFolder) {
    // The request path /packages/.vop/app.json does not say which package is meant. The tinket
    // name supplies it, so with "notes" the path leads to tinkets/notes/.vop/app.json.
    put(daemon.root() / "tinkets/notes/.vop/app.json", "{\"name\":\"notes\"}");
    auto read = rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.json"}, {"tinket", "notes"}});
    EXPECT_EQ(read.body["data"]["content"], "{\"name\":\"notes\"}");
    // A package host scopes the call when the body names no tinket.
    auto by_host = rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.json"}},
                       {{"Host", "notes.localhost:" + std::to_string(daemon.port())}});
    EXPECT_EQ(by_host.body["data"]["content"], "{\"name\":\"notes\"}");
    auto missing = rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.json"}, {"tinket", "other"}});
    EXPECT_EQ(missing.body["code"], "HOX_NOT_FOUND");
    // A tinket name becomes part of a path, so ".." would climb out of the tinkets folder; it is
    // refused as a bad request rather than reported as not found.
    auto escape = rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.json"}, {"tinket", ".."}});
    EXPECT_EQ(escape.body["code"], "HOX_BAD_REQUEST");
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

// Runs the delete action as an exec request on its path under /Notes. The args go through
// untouched, so tests can also send names that are empty or not text.
Answer delete_note(const test_support::DevDaemon& daemon, const Json& args) {
    return rpc(daemon, {{"type", "exec"}, {"path", "/Notes/.actions/delete-file"}, {"args", args}});
}

TEST_F(FileService, TheNotesDeleteActionRemovesOneNoteAndNothingElse) {
    put(daemon.root() / "Notes/Groceries.md", "eggs");
    put(daemon.root() / "Notes/Plan.MD", "plan");
    put(daemon.root() / "Notes/.keep", "");
    put(daemon.root() / "Notes/Old/inside.md", "x");
    put(daemon.root() / "Documents/secret.md", "keep me");
    test_support::TempDir outside;
    put(outside.path() / "far.md", "far");
    fs::create_symlink(daemon.root() / "Documents/secret.md", daemon.root() / "Notes/Link.md");
    fs::create_symlink(outside.path() / "far.md", daemon.root() / "Notes/Far.md");

    // The subject gets the extension unless it already has it, in any case.
    auto deleted = delete_note(daemon, {{"name", " Groceries "}, {"extension", ".md"}});
    ASSERT_EQ(deleted.status, 200) << deleted.raw;
    EXPECT_EQ(deleted.body["data"]["path"], "/Notes/Groceries.md");
    EXPECT_FALSE(fs::exists(daemon.root() / "Notes/Groceries.md"));
    EXPECT_EQ(delete_note(daemon, {{"name", "Plan.MD"}, {"extension", ".md"}}).status, 200);
    EXPECT_FALSE(fs::exists(daemon.root() / "Notes/Plan.MD"));

    struct Case {
        Json args;
        int status;
    };
    // The statuses keep three reasons apart: 400 for a name that is missing or not text, 404 for
    // an acceptable name with no file behind it, and 403 for a name that leads elsewhere or to
    // something other than an ordinary visible note. The first case relies on Groceries.md having
    // been deleted above.
    const Case refused[] = {
        {{{"name", "Groceries"}, {"extension", ".md"}}, 404},           // gone already
        {{{"name", ""}}, 400},                                            // no name
        {{{"name", 7}}, 400},                                             // not a text
        {{{"name", "../Documents/secret"}, {"extension", ".md"}}, 403},  // another folder
        {{{"name", ".."}}, 403},
        {{{"name", "Old/inside.md"}}, 403},
        {{{"name", "a\\b.md"}}, 403},
        {{{"name", ".keep"}}, 403},                                       // hidden
        {{{"name", "Old"}}, 403},                                         // a folder
        {{{"name", "Link.md"}}, 403},                                     // a link inside the root
        {{{"name", "Far.md"}}, 403},                                      // a link out of it
    };
    for (const Case& c : refused) {
        auto answer = delete_note(daemon, c.args);
        EXPECT_EQ(answer.status, c.status) << c.args.dump() << " " << answer.raw;
        EXPECT_EQ(answer.body["ok"], false) << c.args.dump();
    }
    // Status codes alone would not show a deletion that happened before the refusal, so the link
    // targets, the nested note and the hidden file are looked up on disk.
    EXPECT_TRUE(fs::exists(daemon.root() / "Documents/secret.md"));
    EXPECT_TRUE(fs::exists(outside.path() / "far.md"));
    EXPECT_TRUE(fs::exists(daemon.root() / "Notes/Old/inside.md"));
    EXPECT_TRUE(fs::exists(daemon.root() / "Notes/.keep"));
}

TEST(NotesDelete, ANotesFolderThatIsALinkIsNeverEmptied) {
    test_support::DevDaemon daemon;
    put(daemon.root() / "Documents/report.md", "keep me");
    // Here the link is the notes folder itself. report.md is an ordinary file with an acceptable
    // name, so checking only the last component would let the delete reach into Documents.
    fs::create_directory_symlink(daemon.root() / "Documents", daemon.root() / "Notes");
    auto answer = delete_note(daemon, {{"name", "report.md"}});
    EXPECT_EQ(answer.body["ok"], false) << answer.raw;
    EXPECT_TRUE(fs::exists(daemon.root() / "Documents/report.md"));
}

}  // namespace
}  // namespace kel::testing
