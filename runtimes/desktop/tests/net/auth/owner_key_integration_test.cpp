// The owner's key sign-in against the development daemon, and against a program on the port that
// does not hold the key.

#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/session.hpp"
#include "support/dev_daemon.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using SignInFailureKind = auth::OwnerSignInFailure::Kind;
// The development daemon runs as this account, as the program's own daemon does.
constexpr auto kOwn = auth::Listener::OwnAccount;

bool signed_in_as_owner(std::uint16_t port) {
    auto context = auth::fetch_session_ctx(port);
    if (!context) return false;
    const auto* owner = context->find("isOwner");
    return owner && owner->if_bool() && owner->as_bool();
}

class OwnerKeySignIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { daemon = new test_support::DevDaemon({}, test_support::DevDaemon::Access::SignedIn); }
    static void TearDownTestSuite() { delete daemon; }
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }

    static inline test_support::DevDaemon* daemon = nullptr;
    std::uint16_t port() const { return daemon->port(); }
    std::string key() const { return auth::read_access_key(daemon->home()).value_or(""); }
};

TEST_F(OwnerKeySignIn, AFreshProgramSignsInWithTheHomesKeyAndKeepsASessionThatStillHolds) {
    ASSERT_FALSE(signed_in_as_owner(port()));
    EXPECT_EQ(auth::ensure_owner_session(port(), daemon->home(), kOwn), std::nullopt);
    EXPECT_TRUE(signed_in_as_owner(port()));
    const auto first = auth::credentials(auth::login_origin(port()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, auth::CredentialKind::CookieSession);
    EXPECT_TRUE(first->refresh_token);

    // A second start with the session kept signs in no more.
    EXPECT_EQ(auth::ensure_owner_session(port(), daemon->home(), kOwn), std::nullopt);
    EXPECT_EQ(auth::credentials(auth::login_origin(port())), first);

    // A kept session the daemon no longer knows is replaced by a new sign-in.
    auth::set_credentials(auth::login_origin(port()), auth::Credentials::cookie_session(std::string(43, 'x'), std::nullopt));
    EXPECT_EQ(auth::ensure_owner_session(port(), daemon->home(), kOwn), std::nullopt);
    EXPECT_TRUE(signed_in_as_owner(port()));
    EXPECT_NE(auth::credentials(auth::login_origin(port()))->token, std::string(43, 'x'));
}

TEST_F(OwnerKeySignIn, AKeyFileThatCannotBeUsedLeavesTheProgramSignedOutWithTheReason) {
    test_support::TempDir home;
    const fs::path file = auth::access_key_file(home.path());
    fs::create_directories(file.parent_path());
    auto write_key = [&](const std::string& text, mode_t mode) {
        fs::remove(file);
        std::ofstream(file) << text;
        ::chmod(file.c_str(), mode);
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove(file); }, "There is no access key at"},
        {"readable by others", [&] { write_key(key(), 0644); }, "readable by other accounts"},
        {"not a key", [&] { write_key("hello", 0600); }, "does not hold an access key"},
        {"a folder", [&] { fs::remove(file); fs::create_directory(file); }, "is not a regular file"},
        {"a link to the real key",
         [&] {
             fs::remove(file);
             fs::create_symlink(auth::access_key_file(daemon->home()), file);
         },
         "could not be read"},
        {"another daemon's key", [&] { write_key(std::string(43, 'K'), 0600); }, std::string(auth::kWrongAccessKeyText)},
    };
    for (const auto& c : cases) {
        c.prepare();
        auto problem = auth::ensure_owner_session(port(), home.path(), kOwn);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_NE(problem->find(c.words), std::string::npos) << c.what << ": " << *problem;
        // The sign-in view of a Chinese page words the reason in Chinese.
        const std::string chinese = auth::owner_sign_in_text(*problem, "zh");
        EXPECT_EQ(chinese.find(c.words), std::string::npos) << c.what << ": " << chinese;
        EXPECT_EQ(auth::owner_sign_in_problem(port()), problem) << c.what;
        EXPECT_FALSE(auth::credentials(auth::login_origin(port()))) << c.what;
        fs::remove_all(file);
    }
    // A later success clears the reason.
    EXPECT_EQ(auth::ensure_owner_session(port(), daemon->home(), kOwn), std::nullopt);
    EXPECT_EQ(auth::owner_sign_in_problem(port()), std::nullopt);
}

// A wrong key is found out from the daemon's own proof, so the program sends nothing the daemon
// could count. A daemon that asks the program to wait is said to do so, with no session kept.
// Guesses sent by another program count against no one: the owner's right key still signs in after
// them. Its own daemon, so its fault rule stays out of the other tests.
TEST(OwnerKeySignInLimit, AWrongKeyIsNamedAWaitIsSaidAndGuessesElsewhereCostTheOwnerNothing) {
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    test_support::DevDaemon daemon({test_support::DevDaemon::kControlApi},
                                   test_support::DevDaemon::Access::SignedIn);
    auto wrong = auth::sign_in_with_access_key(daemon.port(), std::string(43, 'a'), kOwn);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, SignInFailureKind::WrongKey);
    EXPECT_EQ(wrong.error().text, auth::kWrongAccessKeyText);

    httplib::Client guesser("127.0.0.1", daemon.port());
    auto rule = guesser.Post("/_standin/faults", {{"x-standin-control", daemon.control_token()}},
                             R"([{"match":{"path":")" + std::string(auth::kOwnerLoginPath) +
                                 R"("},"times":1,"status":429,"headers":{"Retry-After":"30"},)"
                                 R"("body":{"ok":false,"error":{"message":"slow down","code":"RATE_LIMITED"}}}])",
                             "application/json");
    ASSERT_TRUE(rule);
    ASSERT_EQ(rule->status, 200) << rule->body;
    auto limited = auth::sign_in_with_access_key(daemon.port(), auth::read_access_key(daemon.home()).value(), kOwn);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, SignInFailureKind::TooManyTries);
    EXPECT_NE(limited.error().text.find("wait"), std::string::npos) << limited.error().text;
    EXPECT_FALSE(auth::credentials(auth::login_origin(daemon.port())));

    for (int i = 0; i < 10; ++i) {
        auto challenge = guesser.Post(std::string(auth::kOwnerChallengePath),
                                      R"({"clientNonce":"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq"})", "application/json");
        ASSERT_TRUE(challenge);
        auto nonce = core::JsonValue::parse(challenge->body).value().find("daemonNonce")->as_string();
        auto guess = guesser.Post(std::string(auth::kOwnerLoginPath),
                                  R"({"daemonNonce":")" + nonce + R"(","clientProof":"guess"})", "application/json");
        ASSERT_TRUE(guess);
        EXPECT_EQ(guess->status, 403);
    }
    auto right = auth::sign_in_with_access_key(daemon.port(), auth::read_access_key(daemon.home()).value(), kOwn);
    if (!right) ADD_FAILURE() << right.error().text;
    EXPECT_TRUE(auth::credentials(auth::login_origin(daemon.port())));
}

// A program on the port that does not hold the key: it is asked for its proof and gets nothing
// that depends on the key, and never the client's proof.
TEST(OwnerKeySignInImpostor, AProgramWithoutTheKeyIsFoundOutBeforeTheProgramProvesAnything) {
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    test_support::TempDir home;
    const fs::path file = auth::access_key_file(home.path());
    fs::create_directories(file.parent_path());
    const std::string key = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
    std::ofstream(file) << key << "\n";
    ::chmod(file.c_str(), 0600);

    httplib::Server impostor;
    std::atomic<int> logins{0};
    std::string bodies;
    std::mutex bodies_mutex;
    impostor.Post(std::string(auth::kOwnerChallengePath), [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(bodies_mutex);
        bodies += req.body;
        res.set_content(R"({"daemonNonce":"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq","daemonProof":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
                        "application/json");
    });
    impostor.Post(std::string(auth::kOwnerLoginPath), [&](const httplib::Request&, httplib::Response& res) {
        ++logins;
        res.set_content(R"({"ok":true,"sessionToken":"stolen","refreshToken":"stolen"})", "application/json");
    });
    const int port = impostor.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { impostor.listen_after_bind(); });
    while (!impostor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto problem = auth::ensure_owner_session(std::uint16_t(port), home.path(), auth::Listener::Unknown);
    impostor.stop();
    serving.join();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("did not prove it holds this home's access key"), std::string::npos) << *problem;
    EXPECT_NE(problem->find(std::to_string(port)), std::string::npos);
    EXPECT_EQ(logins.load(), 0);
    EXPECT_EQ(bodies.find(key), std::string::npos);
    EXPECT_FALSE(auth::credentials(auth::login_origin(std::uint16_t(port))));
}

}  // namespace
