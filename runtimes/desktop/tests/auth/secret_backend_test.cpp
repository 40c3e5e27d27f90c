/*
 * Exercises secret storage by running a generated shell script in place of the keychain program. A
 * test binds the script's path and a deadline into a runner, hands that to a KeychainBackend, and
 * then checks both the values that come back and the script's log of its arguments. Where the
 * tool's behaviour must be counted or forced, a lambda replaces the runner. The restart test works
 * through the store shared by auth_store(), so it installs a MemoryBackend as its last step and
 * later code does not reach for this script.
 */
#include "auth/credentials.hpp"
#include "auth/keychain_tool.hpp"
#include "auth/print_credentials.hpp"
#include "auth/secret_backend.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// A stand-in for the keychain tool: items are files in its directory, every call is logged.
class FakeKeychainTool {
public:
    // The positions in the script follow the argument order of the backend. A store call has its
    // label as $2, so service and account are $4 and $6; lookup and clear have no label, which
    // moves them to $3 and $5. Both forms must name the same item file. The echo after a lookup
    // adds the line feed that the backend has to trim.
    FakeKeychainTool() {
        path_ = dir_.path() / "fake-secret-tool";
        std::ofstream script(path_);
        script << "#!/bin/sh\n"
               << "dir='" << dir_.path().string() << "'\n"
               << "echo \"$@\" >> \"$dir/calls\"\n"
               << "case \"$1\" in\n"
               << "  store) cat > \"$dir/item.$4.$6\" ;;\n"
               << "  lookup) [ -f \"$dir/item.$3.$5\" ] || exit 1; cat \"$dir/item.$3.$5\"; echo ;;\n"
               << "  clear) rm -f \"$dir/item.$3.$5\" ;;\n"
               << "  fail) exit 44 ;;\n"
               << "  hang) exec sleep 30 ;;\n"
               << "  flood) head -c 1048576 /dev/zero | tr '\\0' 'a' ;;\n"
               << "esac\n";
        // Closing flushes the script and drops the write handle before it is run; Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        ::chmod(path_.c_str(), 0700);
    }
    // The callable holds its own copy of the path, not a pointer to this object, and applies the
    // deadline to each run separately.
    auth::KeychainToolRunner runner(std::chrono::milliseconds deadline = 5s) const {
        return [path = path_, deadline](const std::vector<std::string>& args, const std::optional<std::string>& input) {
            return auth::run_with_deadline(path, args, input, deadline);
        };
    }
    const std::filesystem::path& path() const { return path_; }
    // Before the first call there is no log file, and the result is then an empty string.
    std::string calls() const {
        std::ifstream in(dir_.path() / "calls");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    test_support::TempDir dir_;
    std::filesystem::path path_;
};

TEST(KeychainBackend, RecordsRoundTripThroughTheToolWithTheSecretOnStdinOnly) {
    FakeKeychainTool tool;
    auth::KeychainBackend backend("dev.kel.test", tool.runner());
    // Nothing is stored yet, so the script exits with 1, which load reports as no value.
    EXPECT_EQ(backend.load("localhost:4900"), std::nullopt);
    ASSERT_TRUE(backend.store("localhost:4900", "00ff7a"));
    ASSERT_TRUE(backend.store("[::1]:4900", "abcd"));
    EXPECT_EQ(backend.load("localhost:4900"), "00ff7a");
    // A second store under the same account replaces the first, while the bracketed IPv6 account
    // below keeps its own record.
    ASSERT_TRUE(backend.store("localhost:4900", "beef"));
    EXPECT_EQ(backend.load("localhost:4900"), "beef");
    EXPECT_EQ(backend.load("[::1]:4900"), "abcd");
    backend.remove("localhost:4900");
    EXPECT_EQ(backend.load("localhost:4900"), std::nullopt);

    std::string calls = tool.calls();
    EXPECT_NE(calls.find("store --label=KEL Desktop session service dev.kel.test account localhost:4900"),
              std::string::npos)
        << calls;
    // The script logs its arguments but not its input, so finding the secret here would mean it
    // had been passed as an argument, where other processes can read it.
    EXPECT_EQ(calls.find("00ff7a"), std::string::npos) << "secret leaked onto a command line";
    EXPECT_EQ(calls.find("beef"), std::string::npos);
}

TEST(KeychainBackend, UnsafeAccountsAndNonHexSecretsNeverStartTheTool) {
    int runs = 0;
    // This runner succeeds whenever it is called, so a rejection in this test can only come from
    // the backend's own checks, and the counter shows whether they ran first.
    auth::KeychainBackend backend("svc", [&](const std::vector<std::string>&, const std::optional<std::string>&)
                                             -> std::expected<std::string, std::string> {
        ++runs;
        return std::string("cafe\n");
    });
    for (std::string account : {std::string(256, 'a'), std::string(), std::string("a b"), std::string("a/b"),
                                std::string("a@b"), std::string("a\"b")}) {
        EXPECT_EQ(backend.load(account), std::nullopt);
        auto stored = backend.store(account, "00");
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "unsafe keychain account");
        // Removal gives no result to inspect; the counter below is what shows that it was refused
        // too.
        backend.remove(account);
    }
    EXPECT_EQ(runs, 0);
    for (std::string secret : {"abcg", "ab cd"}) {
        auto stored = backend.store("localhost:1", secret);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "keychain secret must be hex-encoded");
    }
    EXPECT_EQ(runs, 0);
    // 255 characters is the longest account accepted, one less than the rejected case above, and
    // an empty secret counts as valid hex.
    EXPECT_TRUE(backend.store(std::string(255, 'a'), ""));
    EXPECT_EQ(backend.load("[::1]:4900"), "cafe");  // trailing line feed trimmed
    // The two runs are the store and the load just above; the rejected calls added none.
    EXPECT_EQ(runs, 2);
}

TEST(KeychainBackend, BlankOutputOrAFailedRunReadsAsNoSecret) {
    auth::KeychainBackend blank("svc", [](const std::vector<std::string>&, const std::optional<std::string>&)
                                           -> std::expected<std::string, std::string> { return std::string(" \n\t"); });
    EXPECT_EQ(blank.load("a"), std::nullopt);
    auth::KeychainBackend failing("svc", [](const std::vector<std::string>&, const std::optional<std::string>&)
                                             -> std::expected<std::string, std::string> {
        return std::unexpected("secret-tool exited with exit status: 1");
    });
    EXPECT_EQ(failing.load("a"), std::nullopt);
    // Unlike load, which turns a failure into no value, store hands the runner's error text on
    // unchanged.
    auto stored = failing.store("a", "00");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "secret-tool exited with exit status: 1");
}

TEST(KeychainTool, ReportsExitStatusTimeoutAndMissingProgram) {
    FakeKeychainTool tool;
    // Error messages begin with the program's file name, not its full path.
    std::string label = tool.path().filename().string();

    auto failed = auth::run_with_deadline(tool.path(), {"fail"}, std::nullopt, 5s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), label + " exited with exit status: 44");

    auto start = std::chrono::steady_clock::now();
    // The script uses exec for its sleep, so the sleep takes over the started process and no
    // separate child is left holding the output pipe.
    auto hung = auth::run_with_deadline(tool.path(), {"hang"}, std::nullopt, 1s);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), label + " timed out after 1s");
    // The bound leaves two seconds of slack for a slow machine yet stays far below the 30 seconds
    // the script would sleep.
    EXPECT_LT(took, 3s);

    auto missing = auth::run_with_deadline("/nonexistent/tool", {}, std::nullopt, 1s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "tool: No such file or directory");
}

// The script writes 1 MiB, more than a pipe normally holds. A runner that waited for the exit
// before reading would block the writer until the deadline, so output has to be drained while the
// program runs.
TEST(KeychainTool, OutputLargerThanAPipeBufferStillFinishes) {
    FakeKeychainTool tool;
    auto out = auth::run_with_deadline(tool.path(), {"flood"}, std::nullopt, 5s);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), 1048576u);
}

TEST(KeychainTool, TheStoredRecordSurvivesATimedOutLoad) {
    FakeKeychainTool tool;
    auth::KeychainBackend backend("svc", tool.runner());
    ASSERT_TRUE(backend.store("acct", "0a0b"));
    // The backend's own arguments are dropped and the hanging command is run instead, which makes
    // the load time out without touching the stored item.
    auth::KeychainBackend impatient("svc", [&](const std::vector<std::string>&, const std::optional<std::string>& in) {
        return auth::run_with_deadline(tool.path(), {"hang"}, in, 1s);
    });
    EXPECT_EQ(impatient.load("acct"), std::nullopt);
    EXPECT_EQ(backend.load("acct"), "0a0b");
}

TEST(KeychainBackend, CredentialsAndClientIdsSurviveARestartOfTheStore) {
    FakeKeychainTool tool;
    auto login = auth::Credentials::oauth("client-7", 1700000000, "access", "refresh");
    auth::auth_store().reset(std::make_shared<auth::KeychainBackend>("svc", tool.runner()));
    auth::set_credentials("http://localhost:4900", login);
    auth::write_client_id("http://localhost:4900", "client-7");

    // A new process: nothing cached, everything read back through the tool.
    auth::auth_store().reset(std::make_shared<auth::KeychainBackend>("svc", tool.runner()));
    // The upper-case host must find the record saved under the lower-case one.
    EXPECT_EQ(auth::credentials("http://LOCALHOST:4900"), login);
    EXPECT_EQ(auth::oauth_client_id("http://localhost:4900"), "client-7");
    EXPECT_EQ(tool.calls().find("access"), std::string::npos);

    auth::clear_credentials("http://localhost:4900");
    // A fresh backend makes the missing value come from the tool, which shows that clearing
    // reached the stored item.
    auth::auth_store().reset(std::make_shared<auth::KeychainBackend>("svc", tool.runner()));
    EXPECT_EQ(auth::credentials("http://localhost:4900"), std::nullopt);
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

TEST(MemoryBackend, StoresReplacesAndRemoves) {
    auth::MemoryBackend backend;
    EXPECT_EQ(backend.load("a"), std::nullopt);
    ASSERT_TRUE(backend.store("a", "not hex is fine here"));
    ASSERT_TRUE(backend.store("a", "second"));
    EXPECT_EQ(backend.load("a"), "second");
    backend.remove("a");
    // Removing an account that is already gone must be harmless.
    backend.remove("a");
    EXPECT_EQ(backend.load("a"), std::nullopt);
}

}  // namespace
