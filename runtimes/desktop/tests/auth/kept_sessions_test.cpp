// Where sessions are kept: the private file when no Secret Service answers, and a real Secret
// Service (a private D-Bus session with its own keyring daemon) when one does.

#include "auth/credentials.hpp"
#include "auth/secret_backend.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// Checks where sessions are kept and that they outlast a restart. The file tests use FileBackend
// in a temporary folder, or set the environment and let default_backend choose. The Secret Service
// test starts a bus and a keyring daemon of its own, waits until they answer, and goes through the
// same steps of signing in, restarting and signing out. A restart is played by resetting the
// shared auth store with a new backend object, so a session can come back only from what was kept
// outside the process's store.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOrigin = "http://localhost:4911";

mode_t session_file_mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits, so the result compares directly with 0600 or 0700. If
    // stat fails, the zeroed struct gives 0.
    return st.st_mode & 0777;
}

// Sets an environment variable for one scope, restoring what was there.
class ScopedSessionEnv {
public:
    ScopedSessionEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string at once, because the pointer getenv returns may not outlast the
        // setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedSessionEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Held as a pointer and used again in the destructor, so the name must live as long as the
    // object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SessionFile, KeepsSecretsInOnePrivateFileAndForgetsThemOnRemove) {
    test_support::TempDir dir;
    // Neither `state` nor `kel-desktop` exists yet. The first store has to make them, and the
    // folder holding the file must come out as 0700.
    const fs::path file = dir.path() / "state" / "kel-desktop" / "sessions";
    auth::FileBackend backend(file);
    EXPECT_EQ(backend.load("localhost:1"), std::nullopt);
    ASSERT_TRUE(backend.store("localhost:1", "00aa"));
    ASSERT_TRUE(backend.store("localhost:2", "00bb"));
    // The same account a second time: the later secret replaces the earlier one instead of adding
    // a line.
    ASSERT_TRUE(backend.store("localhost:1", "00cc"));
    EXPECT_EQ(session_file_mode(file), 0600u);
    EXPECT_EQ(session_file_mode(file.parent_path()), 0700u);

    auth::FileBackend reopened(file);
    EXPECT_EQ(reopened.load("localhost:1"), "00cc");
    EXPECT_EQ(reopened.load("localhost:2"), "00bb");
    reopened.remove("localhost:1");
    // A new backend for each look, so the answer comes from the file and not from what an open
    // backend remembers.
    EXPECT_EQ(auth::FileBackend(file).load("localhost:1"), std::nullopt);
    EXPECT_EQ(auth::FileBackend(file).load("localhost:2"), "00bb");

    // Nothing but hex secrets under safe account names goes in, so a line cannot be forged.
    EXPECT_FALSE(backend.store("localhost:3", "00\n"));
    EXPECT_FALSE(backend.store("a\tb", "00"));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole file is compared: the first account went with the remove, and the two refused
    // stores left no trace.
    EXPECT_EQ(text, "localhost:2\t00bb\n");
}

TEST(SessionFile, AFileOthersMayReadIsNeitherReadNorWritten) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "sessions";
    std::ofstream(file) << "localhost:1\t00aa\n";
    ::chmod(file.c_str(), 0644);
    auth::FileBackend backend(file);
    ::testing::internal::CaptureStderr();
    // The line in the file is well formed, so finding nothing is due to the mode 0644 alone.
    EXPECT_EQ(backend.load("localhost:1"), std::nullopt);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("may be read by other accounts"), std::string::npos) << said;
    EXPECT_FALSE(backend.store("localhost:1", "00bb"));
}

TEST(SessionFile, TheStateFolderFollowsTheXdgVariableThenHome) {
    {
        ScopedSessionEnv state("XDG_STATE_HOME", "/x/state");
        ScopedSessionEnv home("HOME", "/x/home");
        EXPECT_EQ(auth::session_file_path(), fs::path("/x/state/kel-desktop/sessions"));
    }
    {
        // A relative XDG_STATE_HOME is passed over, as the XDG base directory rules ask, and the
        // path is built from HOME.
        ScopedSessionEnv state("XDG_STATE_HOME", "relative/state");
        ScopedSessionEnv home("HOME", "/x/home");
        EXPECT_EQ(auth::session_file_path(), fs::path("/x/home/.local/state/kel-desktop/sessions"));
    }
    ScopedSessionEnv state("XDG_STATE_HOME", std::nullopt);
    ScopedSessionEnv home("HOME", std::nullopt);
    EXPECT_EQ(auth::session_file_path(), std::nullopt);
}

TEST(SessionFile, WithoutASecretServiceARestartStaysSignedInAndSignOutRemovesTheSession) {
    test_support::TempDir dir;
    ScopedSessionEnv state("XDG_STATE_HOME", dir.path().string());
    ScopedSessionEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // Taking away the bus address is not enough, since D-Bus clients can also find the session bus
    // as a socket in the runtime folder.
    ScopedSessionEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ::testing::internal::CaptureStderr();
    auto backend = auth::default_backend();
    const std::string notice = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::dynamic_pointer_cast<auth::FileBackend>(backend));
    // One newline means one line of notice, and it has to name the file the sessions go to.
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1) << notice;
    EXPECT_NE(notice.find((dir.path() / "kel-desktop" / "sessions").string()), std::string::npos) << notice;

    const auto session = auth::Credentials::cookie_session("session-token", "refresh-token");
    auth::auth_store().reset(backend);
    auth::set_credentials(kOrigin, session);
    auth::auth_store().reset(auth::default_backend());  // the next start
    EXPECT_EQ(auth::credentials(kOrigin), session);
    auth::clear_credentials(kOrigin);
    auth::auth_store().reset(auth::default_backend());
    EXPECT_EQ(auth::credentials(kOrigin), std::nullopt);
    // Leaves the shared store on memory, so later tests do not reach into the temporary folder
    // once it is removed.
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

// A child process, ended by its id when the test is done.
class SecretServiceChild {
public:
    SecretServiceChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input) {
        int in[2];
        if (::pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        // The child must not keep the writing end; while it did, its standard input would not end
        // when the parent closes its own copy.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::vector<char*> args, envp;
        // The arrays point into the caller's strings, which live until the spawn has returned, and
        // both end with a null as exec expects.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // posix_spawn reports failure through its return value and may leave the id unset, so it
        // is put back to -1 for started() and the destructor.
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        // The input is a few bytes, which the pipe holds, so the write need not wait for the child
        // to read.
        if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
    }
    ~SecretServiceChild() {
        // For kill, 0 means the caller's whole process group and -1 every process it may signal,
        // so neither may reach the call.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST(SecretServiceSessions, APrivateSecretServiceKeepsTheSessionAcrossARestart) {
    if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh)";
    test_support::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path runtime = dir.path() / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    // Owner-only access is what the XDG rules ask of a runtime folder.
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string address = "unix:path=" + (runtime / "bus").string();
    // The children get exactly these variables and nothing from the test's own environment, so the
    // keyring keeps its data in the temporary home.
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(),
                                          "DBUS_SESSION_BUS_ADDRESS=" + address, "PATH=/usr/bin:/bin"};
    // A bus that starts no service on demand: with the system's session setup, the first call for
    // the secrets name could start a second, locked keyring that answers before ours.
    const fs::path bus_config = dir.path() / "bus.conf";
    {
        // Written in a scope of its own, so the file is closed before the daemon reads it.
        std::ofstream out(bus_config);
        out << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" << address << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    }
    SecretServiceChild bus(
        {"/usr/bin/dbus-daemon", "--config-file=" + bus_config.string(), "--nofork", "--nopidfile"}, env, "");
    ASSERT_TRUE(bus.started());
    // Waits for the socket for up to 100 turns of 20 ms, about two seconds; the keyring needs a
    // bus to connect to.
    for (int i = 0; i < 100 && !fs::exists(runtime / "bus"); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(runtime / "bus"));
    // The keyring is made, and unlocked, with the password on standard input.
    SecretServiceChild keyring({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
                  "test-password");
    ASSERT_TRUE(keyring.started());

    ScopedSessionEnv bus_env("DBUS_SESSION_BUS_ADDRESS", address);
    // Begins as an error so that the loop probes at least once. The keyring may take a while to
    // claim its name, so up to 50 probes are made with 100 ms between them.
    std::expected<void, std::string> answered = std::unexpected("not asked");
    for (int i = 0; i < 50 && !answered; ++i) {
        answered = auth::LibsecretBackend::probe(2s);
        if (!answered) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(answered) << answered.error();
    auto backend = auth::default_backend();
    // With the private bus answering, the default must be the Secret Service and not the file.
    ASSERT_TRUE(std::dynamic_pointer_cast<auth::LibsecretBackend>(backend));

    const auto session = auth::Credentials::cookie_session("session-token", "refresh-token");
    auth::auth_store().reset(backend);
    auth::set_credentials(kOrigin, session);
    // A new object with the same service name plays the next start, so the session has to come
    // from the keyring.
    auth::auth_store().reset(std::make_shared<auth::LibsecretBackend>(auth::kKeychainService));
    EXPECT_EQ(auth::credentials(kOrigin), session);
    auth::clear_credentials(kOrigin);
    auth::auth_store().reset(std::make_shared<auth::LibsecretBackend>(auth::kKeychainService));
    EXPECT_EQ(auth::credentials(kOrigin), std::nullopt);
    // The keyring and the bus end with this test, in that order as locals are destroyed in
    // reverse, so the shared store must not go on using them.
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

}  // namespace
