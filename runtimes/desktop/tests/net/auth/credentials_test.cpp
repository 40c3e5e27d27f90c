/*
 * Tests how login credentials and client ids are encoded, cached and written to a secret backend,
 * and how token responses become credentials. The fixture plugs a counting backend into the
 * process-wide store; calls such as set_credentials then go through the store's cache to that
 * backend. Tests look at both ends, the value the store returns and the raw record the backend
 * holds, and use the call counters to show when the backend was not asked. Records are the hex
 * text of a JSON object, filed under the lower-case host and port of the origin.
 */
#include "net/auth/credentials.hpp"
#include "net/auth/print_credentials.hpp"
#include "net/auth/text.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>

namespace {

using auth::Credentials;

// A memory backend that counts calls and can hold a load until the test lets it go.
class ProbeBackend final : public auth::SecretBackend {
public:
    // Announces itself before it waits at the gate, so a test can tell that a load is under way
    // while it is held. With the gate open, the wait returns at once.
    std::optional<std::string> load(const std::string& account) override {
        ++loads;
        std::unique_lock lock(gate_mutex_);
        load_started_ = true;
        started_.notify_all();
        gate_.wait(lock, [&] { return open_; });
        lock.unlock();
        return inner_.load(account);
    }
    std::expected<void, std::string> store(const std::string& account, const std::string& secret) override {
        ++stores;
        return inner_.store(account, secret);
    }
    void remove(const std::string& account) override {
        ++removes;
        inner_.remove(account);
    }
    // Writes the flag without the mutex, so it has to run before another thread can enter load.
    void hold_loads() { open_ = false; }
    void wait_for_load() {
        std::unique_lock lock(gate_mutex_);
        // The flag is not cleared again, so this marks only the first load in the backend's life.
        started_.wait(lock, [&] { return load_started_; });
    }
    void release_loads() {
        std::lock_guard lock(gate_mutex_);
        open_ = true;
        gate_.notify_all();
    }
    // This and put go straight to the inner store, past the gate and the counters, so preparing or
    // inspecting a record does not change the numbers a test checks.
    std::optional<std::string> raw(const std::string& account) { return inner_.load(account); }
    void put(const std::string& account, const std::string& secret) { (void)inner_.store(account, secret); }

    std::atomic<int> loads{0}, stores{0}, removes{0};

private:
    auth::MemoryBackend inner_;
    std::mutex gate_mutex_;
    std::condition_variable gate_, started_;
    bool open_ = true;
    bool load_started_ = false;
};

class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override { auth::auth_store().reset(backend); }
    // A new backend for each test, because gtest builds a new fixture object per test; its
    // counters start at zero.
    std::shared_ptr<ProbeBackend> backend = std::make_shared<ProbeBackend>();
    const std::string origin = "http://Box:4900";
    // The key the store derives from the origin above: no scheme, and the host in lower case.
    const std::string account = "box:4900";
};

std::string record(std::string_view json) { return auth::hex_encode(json); }

TEST_F(CredentialStore, DecodesStoredRecordsLeniently) {
    // A bad session token, broken hex or a kind other than the exact word oauth rejects the whole
    // record, as does oauth without a client id. Without a kind the record is a cookie session,
    // and c and e are ignored. Bad optional parts are dropped alone: a refresh token with a comma
    // or of 8193 characters, or an expiry of 1.5 or -1, leaves the rest usable.
    struct Case {
        std::string secret;
        std::optional<Credentials> expected;
    } cases[] = {
        {record(R"({"s":"tok","r":"ref"})"), Credentials::cookie_session("tok", "ref")},
        {"  " + record(R"({"s":"tok","r":null})") + "\n", Credentials::cookie_session("tok", std::nullopt)},
        {"7B978A5A2C1658355CFBD0", Credentials::cookie_session("tok", std::nullopt)},  // upper-case hex
        {record(R"({"s":"tok"})").substr(1), std::nullopt},                           // odd length
        {record(R"({"s":"tok"})") + "zz", std::nullopt},
        {record(R"({"s":"tok","c":"cid","e":5})"), Credentials::cookie_session("tok", std::nullopt)},
        {record(R"({"s":"tok","k":"OAuth","c":"cid"})"), std::nullopt},
        {record(R"({"s":"tok","k":"other","c":"cid"})"), std::nullopt},
        {record(R"({"s":"tok","k":"oauth"})"), std::nullopt},
        {record(R"({"s":"tok","r":"a,b"})"), Credentials::cookie_session("tok", std::nullopt)},
        {record(R"({"s":"tok","r":")" + std::string(8193, 'r') + "\"}"), Credentials::cookie_session("tok", std::nullopt)},
        {record(R"({"s":"tok","k":"oauth","c":"cid","e":1.5})"), Credentials::oauth("cid", std::nullopt, "tok", std::nullopt)},
        {record(R"({"s":"tok","k":"oauth","c":"cid","e":-1})"), Credentials::oauth("cid", std::nullopt, "tok", std::nullopt)},
        {record(R"({"s":"tok","r":"rt","k":"oauth","c":"cid","e":99})"), Credentials::oauth("cid", 99, "tok", "rt")},
        {record(R"({"s":"has space"})"), std::nullopt},
        {record(R"(["s"])"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auth::decode_credential_record(c.secret), c.expected) << c.secret;
    }
}

TEST_F(CredentialStore, WritesRecordsInKeyOrder) {
    auth::set_credentials(origin, Credentials::oauth("cid", std::nullopt, "tok", std::nullopt));
    // The text is compared byte for byte, so key order counts, and missing OAuth parts are written
    // as null. A cookie session leaves out k, c and e.
    EXPECT_EQ(backend->raw(account), record(R"({"s":"tok","r":null,"k":"oauth","c":"cid","e":null})"));
    auth::set_credentials(origin, Credentials::cookie_session("tok", "ref"));
    EXPECT_EQ(backend->raw(account), record(R"({"s":"tok","r":"ref"})"));
    // The largest 64-bit value has to come back exactly, which it could not if it went through a
    // double.
    auth::set_credentials(origin, Credentials::oauth("cid", std::numeric_limits<std::uint64_t>::max(), "t", "r"));
    auto back = auth::decode_credential_record(*backend->raw(account));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->expires_at, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(CredentialStore, LoadsEachAccountOnceAndCachesAbsence) {
    backend->put(account, record(R"({"s":"tok","r":null})"));
    EXPECT_EQ(auth::credentials(origin), Credentials::cookie_session("tok", std::nullopt));
    EXPECT_EQ(auth::credentials("https://BOX:4900/path"), Credentials::cookie_session("tok", std::nullopt));
    EXPECT_EQ(auth::credentials("http://other:1"), std::nullopt);
    EXPECT_EQ(auth::credentials("http://other:1"), std::nullopt);
    // Four reads but two loads: the first two origins map to the same account, and the missing one
    // is asked for once.
    EXPECT_EQ(backend->loads, 2);
}

TEST_F(CredentialStore, AWriteDuringASlowLoadWins) {
    backend->put(account, record(R"({"s":"old","r":null})"));
    backend->hold_loads();
    // The async policy forces a thread of its own; a deferred call would not start before get, and
    // wait_for_load would never return.
    auto reader = std::async(std::launch::async, [&] { return auth::credentials(origin); });
    backend->wait_for_load();
    // This write has to finish while the load is still held: if set_credentials waited for the
    // load, the gate below would never open.
    auth::set_credentials(origin, Credentials::cookie_session("new", std::nullopt));
    backend->release_loads();
    EXPECT_EQ(reader.get(), Credentials::cookie_session("new", std::nullopt));
    EXPECT_EQ(auth::credentials(origin), Credentials::cookie_session("new", std::nullopt));
}

TEST_F(CredentialStore, MeshPeerOriginsNeverHoldCredentials) {
    std::string peer = "http://0m-box-0123456789abcdef.localhost:4900";
    ::testing::internal::CaptureStderr();
    auth::set_credentials(peer, Credentials::cookie_session("tok", std::nullopt));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kel-desktop: refusing to store a credential for a mesh peer origin\n");
    EXPECT_EQ(backend->stores, 0);
    EXPECT_EQ(auth::credentials(peer), std::nullopt);
    EXPECT_EQ(backend->loads, 0);
}

TEST_F(CredentialStore, CompareAndReplaceNeedsAnExactMatch) {
    auto stored = Credentials::oauth("cid", 100, "tok", "ref");
    auth::set_credentials(origin, stored);
    int stores_before = backend->stores;
    // Only the expiry differs, 101 against 100, and that is enough to refuse the swap without a
    // write.
    EXPECT_FALSE(auth::replace_credentials_if(origin, Credentials::oauth("cid", 101, "tok", "ref"),
                                              Credentials::cookie_session("x", std::nullopt)));
    EXPECT_EQ(backend->stores, stores_before);
    EXPECT_EQ(auth::credentials(origin), stored);
    EXPECT_TRUE(auth::replace_credentials_if(origin, stored, Credentials::cookie_session("x", std::nullopt)));
    EXPECT_EQ(auth::credentials(origin), Credentials::cookie_session("x", std::nullopt));
    EXPECT_EQ(backend->raw(account), record(R"({"s":"x","r":null})"));
}

TEST_F(CredentialStore, ClearDropsCeremonyCookiesButReplacingWithNoneKeepsThem) {
    auto session = Credentials::cookie_session("tok", std::nullopt);
    auto& store = auth::auth_store();
    auto seed_cookie = [&] {
        std::lock_guard lock(store.store_lock());
        store.ceremony_cookies[account]["kel_owner_claim"] = "c";
    };
    auto has_cookie = [&] {
        std::lock_guard lock(store.store_lock());
        return store.ceremony_cookies.count(account) > 0;
    };
    auth::set_credentials(origin, session);
    seed_cookie();
    // Replacing with none deletes the stored record as clearing does, but leaves the ceremony
    // cookies of the account.
    EXPECT_TRUE(auth::replace_credentials_if(origin, session, std::nullopt));
    EXPECT_TRUE(has_cookie());
    EXPECT_EQ(backend->raw(account), std::nullopt);
    auth::set_credentials(origin, session);
    auth::clear_credentials(origin);
    EXPECT_FALSE(has_cookie());
    EXPECT_EQ(auth::credentials(origin), std::nullopt);
    EXPECT_EQ(backend->raw(account), std::nullopt);
}

TEST_F(CredentialStore, ClientIdsPersistAsHexAndBadRecordsReadAsNone) {
    auth::write_client_id(origin, "client-1");
    EXPECT_EQ(backend->raw("oauth-client." + account), auth::hex_encode("client-1"));
    auth::auth_store().reset(backend);  // forget the cache: read from the backend again
    EXPECT_EQ(auth::oauth_client_id(origin), "client-1");
    // The hex is valid here; the space in the decoded id makes it unusable.
    backend->put("oauth-client.x:1", auth::hex_encode("bad id"));
    EXPECT_EQ(auth::oauth_client_id("http://x:1"), std::nullopt);
    auth::write_client_id(origin, std::nullopt);
    EXPECT_EQ(backend->raw("oauth-client." + account), std::nullopt);
    EXPECT_EQ(auth::oauth_client_id(origin), std::nullopt);
}

TEST_F(CredentialStore, FailedPersistKeepsTheValueInMemoryAndSaysSo) {
    // Load finds nothing and store fails, so the value read back at the end can only come from the
    // store's memory.
    class Refusing final : public auth::SecretBackend {
        std::optional<std::string> load(const std::string&) override { return std::nullopt; }
        std::expected<void, std::string> store(const std::string&, const std::string&) override {
            return std::unexpected("no keyring");
        }
        void remove(const std::string&) override {}
    };
    auth::auth_store().reset(std::make_shared<Refusing>());
    ::testing::internal::CaptureStderr();
    auth::set_credentials(origin, Credentials::cookie_session("tok", std::nullopt));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kel-desktop: could not persist the login session for box:4900: no keyring\n");
    EXPECT_EQ(auth::credentials(origin), Credentials::cookie_session("tok", std::nullopt));
}

TEST(TokenResponse, BuildsOAuthCredentialsOnlyFromCompleteAnswers) {
    auto parse = [](std::string_view text) { return *core::JsonValue::parse(text); };
    // The expiry is the given time plus expires_in: 1000 + 3600 = 4600.
    EXPECT_EQ(auth::credentials_from_token_response(
                  parse(R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"refresh_token":"r"})"), "cid", 1000),
              Credentials::oauth("cid", 4600, "a", "r"));
    EXPECT_EQ(auth::credentials_from_token_response(parse(R"({"access_token":"a","token_type":"bearer","refresh_token":7})"),
                                                    "cid", 1000),
              Credentials::oauth("cid", std::nullopt, "a", std::nullopt));
    EXPECT_EQ(auth::credentials_from_token_response(parse(R"({"access_token":"a","token_type":"bearer","expires_in":1.5})"),
                                                    "cid", 1000),
              Credentials::oauth("cid", std::nullopt, "a", std::nullopt));
    // Adding 10 to the maximum less 3 would wrap around to 6; the sum stops at the maximum
    // instead.
    EXPECT_EQ(auth::credentials_from_token_response(parse(R"({"access_token":"a","token_type":"bearer","expires_in":10})"),
                                                    "cid", std::numeric_limits<std::uint64_t>::max() - 3)
                  ->expires_at,
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(auth::credentials_from_token_response(parse(R"({"access_token":"a","token_type":"mac"})"), "cid", 0));
    EXPECT_FALSE(auth::credentials_from_token_response(parse(R"({"token_type":"bearer"})"), "cid", 0));
    EXPECT_FALSE(auth::credentials_from_token_response(parse(R"({"access_token":"a","token_type":"bearer"})"), "c d", 0));
}

TEST_F(CredentialStore, PortZeroHasNoCookieSessionAndTouchesNothing) {
    EXPECT_FALSE(auth::has_cookie_session_credentials(0));
    EXPECT_EQ(backend->loads, 0);
}

}  // namespace
