/*
 * Checks a sign-in in which daemon and client each prove they hold the same access key without
 * sending it. A challenge trades a client nonce for a daemon nonce and the daemon's proof; the
 * login then sends that daemon nonce back with the client's proof and gets session tokens. The
 * fixture starts the daemon, reads its key from disk and computes both proofs itself, so the tests
 * can vary one part at a time. A login needs a challenge first, and each attempt uses up its
 * daemon nonce.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "sign_in_support.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

const std::string kChallengePath = "/.well-known/service/api/owner/challenge";
const std::string kLoginPath = "/.well-known/service/api/owner/login";

// Worked out here with OpenSSL directly rather than through the daemon's own helper.
std::string hmac_b64url(const std::string& key, const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 fills 32 of the buffer's bytes and sets length to 32, which unpadded base64url turns
    // into 43 characters.
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    // The explicit length matters: a digest may hold zero bytes, and the bytes past it are
    // uninitialized.
    return base64url(std::string(reinterpret_cast<const char*>(digest), length));
}

// GoogleTest builds a new fixture for each test, so nonces and sign-ins don't carry over between
// tests.
class OwnerKeyLogin : public ::testing::Test {
public:  // the table's cases reach in through the fixture
    DevDaemon daemon{{}, DevDaemon::Access::SignedIn};
    // Shared by all challenges a test makes through checked_challenge, so only the daemon nonce
    // tells their proofs apart.
    const std::string client_nonce = random_token();

    // Keeps the 43 characters of the key and drops whatever follows, such as a line end, which
    // would change every HMAC.
    std::string key() const { return slurp(daemon.home() / ".hox/access-key").substr(0, 43); }

    Answer challenge(const Json& body) { return post(daemon, kChallengePath, body); }
    // A fresh challenge whose daemon proof has been checked; returns the daemon nonce.
    std::string checked_challenge() {
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value; after a failure the caller still goes on with the nonce it got.
        auto a = challenge(Json{{"clientNonce", client_nonce}});
        EXPECT_EQ(a.status, 200) << a.raw;
        const std::string daemon_nonce = a.body.value("daemonNonce", "");
        EXPECT_EQ(daemon_nonce.size(), 43u);
        EXPECT_EQ(a.body.value("daemonProof", ""), hmac_b64url(key(), "daemon:" + client_nonce + daemon_nonce));
        return daemon_nonce;
    }
    std::string client_proof(const std::string& daemon_nonce, const std::string& with_key) {
        // The prefix and the nonce order both differ from the daemon's proof, so one side's proof
        // never serves as the other's.
        return hmac_b64url(with_key, "client:" + daemon_nonce + client_nonce);
    }
    Answer login(const std::string& daemon_nonce, const std::string& proof) {
        return post(daemon, kLoginPath, Json{{"daemonNonce", daemon_nonce}, {"clientProof", proof}});
    }
};

TEST_F(OwnerKeyLogin, BothSidesProveTheKeyAndTheOwnerGetsTheTokensOfAnySignIn) {
    const std::string nonce = checked_challenge();
    auto a = login(nonce, client_proof(nonce, key()));
    ASSERT_EQ(a.status, 200) << a.raw;
    const std::string session = a.body.value("sessionToken", "");
    EXPECT_EQ(session.size(), 43u);
    EXPECT_EQ(a.body.value("refreshToken", "").size(), 43u);
    EXPECT_EQ(set_cookie_value(a, "login_token"), session);
    auto who = get(daemon, "/.well-known/service/api/did/session", bearer(session));
    EXPECT_EQ(who.body["authenticated"], true);
    EXPECT_EQ(who.body["role"], "owner");
    EXPECT_EQ(gated_status(daemon, bearer(session)), 200);
    // The refresh token rotates like any other sign-in's.
    auto refreshed = post(daemon, "/.well-known/service/api/did/refreshSession", Json::object(),
                          bearer(a.body.value("refreshToken", "")));
    EXPECT_EQ(refreshed.status, 200) << refreshed.raw;
    // Neither answer carries the key.
    EXPECT_EQ(a.raw.find(key()), std::string::npos);
    // The owner's sign-in claims the daemon.
    EXPECT_EQ(get(daemon, "/_kel/security/first-owner/knock").body["claimed"], true);
}

TEST_F(OwnerKeyLogin, RefusesEachBadRequestWithItsOwnStatus) {
    struct Case {
        const char* what;
        std::function<Answer(OwnerKeyLogin&)> send;
        int status;
    };
    // The padded nonce is 42 letters plus "=", 43 characters in all, so its length is right and
    // only its alphabet is wrong.
    const std::vector<Case> cases = {
        {"no client nonce", [](OwnerKeyLogin& t) { return t.challenge(Json::object()); }, 400},
        {"short client nonce", [](OwnerKeyLogin& t) { return t.challenge(Json{{"clientNonce", "abc"}}); }, 400},
        {"client nonce not base64url",
         [](OwnerKeyLogin& t) { return t.challenge(Json{{"clientNonce", std::string(42, 'a') + "="}}); }, 400},
        {"body not JSON",
         [](OwnerKeyLogin& t) {
             // Posts the raw text directly, since the post helper takes a Json value.
             auto client = client_for(t.daemon);
             return to_answer(client.Post(kChallengePath, "nonce", "application/json"));
         },
         400},
        {"missing proof",
         [](OwnerKeyLogin& t) {
             return post(t.daemon, kLoginPath, Json{{"daemonNonce", t.checked_challenge()}});
         },
         400},
        {"missing nonce",
         [](OwnerKeyLogin& t) { return post(t.daemon, kLoginPath, Json{{"clientProof", std::string(43, 'A')}}); },
         400},
        {"unknown nonce", [](OwnerKeyLogin& t) { return t.login(random_token(), std::string(43, 'A')); }, 403},
        {"proof made with another key",
         [](OwnerKeyLogin& t) {
             auto nonce = t.checked_challenge();
             return t.login(nonce, t.client_proof(nonce, random_token()));
         },
         403},
        {"the daemon's own proof sent back",
         [](OwnerKeyLogin& t) {
             auto nonce = t.checked_challenge();
             // Rebuilds the very value checked_challenge compared with daemonProof: the right key
             // and nonces, but the daemon's label and order.
             return t.login(nonce, hmac_b64url(t.key(), "daemon:" + t.client_nonce + nonce));
         },
         403},
    };
    // All cases run against one daemon, so a refusal must not disturb the challenges of later
    // cases.
    for (const auto& c : cases) {
        auto a = c.send(*this);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
        EXPECT_FALSE(a.body.contains("sessionToken")) << c.what;
    }
}

TEST_F(OwnerKeyLogin, ANonceServesOneAttemptOnly) {
    const std::string nonce = checked_challenge();
    const std::string proof = client_proof(nonce, key());
    ASSERT_EQ(login(nonce, proof).status, 200);
    auto replay = login(nonce, proof);
    EXPECT_EQ(replay.status, 403) << replay.raw;
    EXPECT_FALSE(replay.body.contains("sessionToken"));

    // A wrong proof spends the nonce too: the right proof cannot follow it on the same one.
    const std::string second = checked_challenge();
    // The first login must fail with 403 here, or the second refusal would only repeat the replay
    // check above.
    ASSERT_EQ(login(second, client_proof(second, random_token())).status, 403);
    EXPECT_EQ(login(second, client_proof(second, key())).status, 403);
}

// Anyone may send wrong proofs, so they count against no one: after many of them in a row the
// owner's right proof still signs in at once.
TEST_F(OwnerKeyLogin, WrongProofsNeverLockOutTheRightOne) {
    for (int i = 0; i < 30; ++i) {
        // Each round needs its own challenge; on a reused nonce the 403 could come from the spent
        // nonce instead of the wrong proof.
        const std::string nonce = checked_challenge();
        auto wrong = login(nonce, client_proof(nonce, random_token()));
        ASSERT_EQ(wrong.status, 403) << i << ": " << wrong.raw;
    }
    const std::string nonce = checked_challenge();
    auto right = login(nonce, client_proof(nonce, key()));
    EXPECT_EQ(right.status, 200) << right.raw;
    EXPECT_EQ(right.body.value("sessionToken", "").size(), 43u);
}

}  // namespace
}  // namespace kel::testing
