// Where sessions are kept: the private file when no Secret Service answers, and a real Secret
// Service (a private D-Bus session with its own keyring daemon) when one does.

#include "net/auth/credentials.hpp"
#include "net/auth/secret_backend.hpp"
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
#include <map>
#include <optional>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOrigin = "http://localhost:4911";

mode_t session_file_mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Sets an environment variable for one scope, restoring what was there.
class ScopedSessionEnv {
public:
    ScopedSessionEnv(const char* name, std::optional<std::string> value) : name_(name) {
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
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SessionFile, KeepsSecretsInOnePrivateFileAndForgetsThemOnRemove) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "state" / "kel-desktop" / "sessions";
    auth::FileBackend backend(file);
    EXPECT_EQ(backend.load("localhost:1"), std::nullopt);
    ASSERT_TRUE(backend.store("localhost:1", "00aa"));
    ASSERT_TRUE(backend.store("localhost:2", "00bb"));
    ASSERT_TRUE(backend.store("localhost:1", "00cc"));
    EXPECT_EQ(session_file_mode(file), 0600u);
    EXPECT_EQ(session_file_mode(file.parent_path()), 0700u);

    auth::FileBackend reopened(file);
    EXPECT_EQ(reopened.load("localhost:1"), "00cc");
    EXPECT_EQ(reopened.load("localhost:2"), "00bb");
    reopened.remove("localhost:1");
    EXPECT_EQ(auth::FileBackend(file).load("localhost:1"), std::nullopt);
    EXPECT_EQ(auth::FileBackend(file).load("localhost:2"), "00bb");

    // Nothing but hex secrets under safe account names goes in, so a line cannot be forged.
    EXPECT_FALSE(backend.store("localhost:3", "00\n"));
    EXPECT_FALSE(backend.store("a\tb", "00"));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "localhost:2\t00bb\n");
}

TEST(SessionFile, AFileOthersMayReadIsNeitherReadNorWritten) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "sessions";
    std::ofstream(file) << "localhost:1\t00aa\n";
    ::chmod(file.c_str(), 0644);
    auth::FileBackend backend(file);
    ::testing::internal::CaptureStderr();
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
    ScopedSessionEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ::testing::internal::CaptureStderr();
    auto backend = auth::default_backend();
    const std::string notice = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::dynamic_pointer_cast<auth::FileBackend>(backend));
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
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
    }
    ~SecretServiceChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A private session bus and a Secret Service on it: gnome-keyring with a home of its own. The
// login keyring is made, and unlocked, only when a password is given; `relock` starts the keyring
// again without one, so the login keyring it made stays locked, as after a log-in that did not
// unlock it.
class PrivateSecretService {
public:
    PrivateSecretService() {
        home_ = dir_.path() / "home";
        runtime_ = dir_.path() / "run";
        fs::create_directories(home_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        address_ = "unix:path=" + (runtime_ / "bus").string();
        env_ = {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_.string(),
                "XDG_DATA_HOME=" + (home_ / "data").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_,
                "PATH=/usr/bin:/bin"};
        // A bus that starts no service on demand: with the system's session setup, the first call
        // for the secrets name could start a second, locked keyring that answers before ours, and
        // a prompt could reach a real prompter.
        const fs::path bus_config = dir_.path() / "bus.conf";
        std::ofstream(bus_config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" << address_ << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        bus_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + bus_config.string(),
                                              "--nofork", "--nopidfile"},
                     env_, "");
        for (int i = 0; i < 100 && !fs::exists(runtime_ / "bus"); ++i) std::this_thread::sleep_for(20ms);
    }

    static bool installed() {
        return fs::exists("/usr/bin/dbus-daemon") && fs::exists("/usr/bin/gnome-keyring-daemon");
    }
    bool bus_up() const { return bus_->started() && fs::exists(runtime_ / "bus"); }
    const std::string& address() const { return address_; }
    fs::path login_keyring() const { return home_ / "data" / "keyrings" / "login.keyring"; }

    // The secrets component, with the login keyring made and unlocked by `password` when given.
    void start_keyring(std::optional<std::string> password) {
        keyring_.reset();
        std::vector<std::string> argv = {"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets"};
        if (password) argv.insert(argv.begin() + 2, "--unlock");
        keyring_.emplace(argv, env_, password.value_or(""));
    }
    bool keyring_started() const { return keyring_ && keyring_->started(); }

    // Waits until the service answers on the bus, whatever state its keyrings are in.
    bool answers() {
        ScopedSessionEnv bus("DBUS_SESSION_BUS_ADDRESS", address_);
        for (int i = 0; i < 50; ++i) {
            auto probed = auth::LibsecretBackend::probe(2s);
            if (probed || probed.error() == "there is no default keyring" ||
                probed.error() == "the default keyring is locked")
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    test_support::TempDir dir_;
    fs::path home_, runtime_;
    std::string address_;
    std::vector<std::string> env_;
    std::optional<SecretServiceChild> bus_;
    std::optional<SecretServiceChild> keyring_;
};

TEST(SecretServiceSessions, APrivateSecretServiceKeepsTheSessionAcrossARestart) {
    if (!PrivateSecretService::installed())
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh)";
    PrivateSecretService secrets;
    ASSERT_TRUE(secrets.bus_up());
    secrets.start_keyring("test-password");
    ASSERT_TRUE(secrets.keyring_started());

    test_support::TempDir state_dir;
    ScopedSessionEnv state("XDG_STATE_HOME", state_dir.path().string());
    ScopedSessionEnv bus_env("DBUS_SESSION_BUS_ADDRESS", secrets.address());
    std::expected<void, std::string> answered = std::unexpected("not asked");
    for (int i = 0; i < 50 && !answered; ++i) {
        answered = auth::LibsecretBackend::probe(2s);
        if (!answered) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(answered) << answered.error();
    ::testing::internal::CaptureStderr();
    auto backend = auth::default_backend();
    const std::string notice = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(notice.find("kel-desktop: sessions are kept in the Secret Service"), 0u) << notice;
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1) << notice;

    const auto session = auth::Credentials::cookie_session("session-token", "refresh-token");
    auth::auth_store().reset(backend);
    auth::set_credentials(kOrigin, session);
    // Kept by the service alone: the file stays unwritten.
    EXPECT_FALSE(fs::exists(state_dir.path() / "kel-desktop" / "sessions"));
    auth::auth_store().reset(std::make_shared<auth::LibsecretBackend>(auth::kKeychainService));
    EXPECT_EQ(auth::credentials(kOrigin), session);
    auth::clear_credentials(kOrigin);
    auth::auth_store().reset(std::make_shared<auth::LibsecretBackend>(auth::kKeychainService));
    EXPECT_EQ(auth::credentials(kOrigin), std::nullopt);
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

// With a Secret Service whose login keyring is missing or locked, writing to it would ask for a
// password ("Choose password for new keyring", "Unlock Login Keyring") and hold the start until
// someone answered; the session goes to the file instead, at once, and is there after a restart.
// The session bus is the process's for good once libsecret has reached it, so each keyring state
// is a suite (a process) of its own.
void expect_the_file_keeps_the_session(bool locked) {
    if (!PrivateSecretService::installed())
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh)";
    PrivateSecretService secrets;
    ASSERT_TRUE(secrets.bus_up());
    if (locked) {
        secrets.start_keyring("test-password");
        for (int i = 0; i < 100 && !fs::exists(secrets.login_keyring()); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(secrets.login_keyring()));
    }
    secrets.start_keyring(std::nullopt);
    ASSERT_TRUE(secrets.keyring_started());
    ASSERT_TRUE(secrets.answers());

    test_support::TempDir state_dir;
    const fs::path file = state_dir.path() / "kel-desktop" / "sessions";
    ScopedSessionEnv state("XDG_STATE_HOME", state_dir.path().string());
    ScopedSessionEnv bus_env("DBUS_SESSION_BUS_ADDRESS", secrets.address());
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());  // the process's own store made first
    const auto began = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    auth::auth_store().reset(auth::default_backend());
    const auto session = auth::Credentials::cookie_session("session-token", "refresh-token");
    auth::set_credentials(kOrigin, session);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // One line names the store; nothing failed on the way.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(locked ? "the default keyring is locked" : "there is no default keyring"), std::string::npos)
        << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(said.find("could not persist"), std::string::npos) << said;
    EXPECT_EQ(session_file_mode(file), 0600u);

    ::testing::internal::CaptureStderr();
    auth::auth_store().reset(auth::default_backend());  // the next start
    EXPECT_EQ(auth::credentials(kOrigin), session);
    (void)::testing::internal::GetCapturedStderr();
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

TEST(SecretServiceWithoutKeyring, AsksNothingAndTheFileKeepsTheSession) {
    expect_the_file_keeps_the_session(false);
}

TEST(SecretServiceWithLockedKeyring, AsksNothingAndTheFileKeepsTheSession) {
    expect_the_file_keeps_the_session(true);
}

// A keyring that refuses a write (a prompt cancelled, a call failing) behind one that answered.
class RefusingService final : public auth::SecretBackend {
public:
    std::optional<std::string> load(const std::string& account) override {
        auto it = kept.find(account);
        return it == kept.end() ? std::nullopt : std::optional(it->second);
    }
    std::expected<void, std::string> store(const std::string& account, const std::string& secret) override {
        if (refuse) return std::unexpected("Prompt was dismissed");
        kept[account] = secret;
        return {};
    }
    void remove(const std::string& account) override { kept.erase(account); }

    bool refuse = true;
    std::map<std::string, std::string> kept;
};

TEST(KeptSessions, WhatTheServiceRefusesTheFileKeepsAndTheNewerCopyIsRead) {
    test_support::TempDir dir;
    const fs::path path = dir.path() / "kel-desktop" / "sessions";
    auto service = std::make_shared<RefusingService>();
    service->kept["localhost:1"] = "0a";  // an older session the service still holds
    auto file = std::make_shared<auth::FileBackend>(path);
    auth::KeptSessionsBackend backend(service, file);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(backend.store("localhost:1", "0b"));
    ASSERT_TRUE(backend.store("localhost:2", "0c"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("Prompt was dismissed"), std::string::npos) << said;
    EXPECT_NE(said.find(path.string()), std::string::npos) << said;
    EXPECT_EQ(session_file_mode(path), 0600u);
    EXPECT_EQ(backend.load("localhost:1"), "0b");
    EXPECT_EQ(backend.load("localhost:2"), "0c");

    // Once the service keeps a session again, the file's copy goes, so an older one never wins.
    service->refuse = false;
    ASSERT_TRUE(backend.store("localhost:1", "0d"));
    EXPECT_EQ(file->load("localhost:1"), std::nullopt);
    EXPECT_EQ(backend.load("localhost:1"), "0d");
    backend.remove("localhost:2");
    backend.remove("localhost:1");
    EXPECT_EQ(backend.load("localhost:1"), std::nullopt);
    EXPECT_EQ(backend.load("localhost:2"), std::nullopt);
    EXPECT_TRUE(service->kept.empty());
}

}  // namespace
