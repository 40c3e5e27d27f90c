/*
 * Checks which cookies and login tokens are taken from server answers and which Cookie header is
 * built from them later. The tests go through free functions that share one process-wide store, so
 * the fixture gives it an empty memory backend before each test. Within a test the state builds
 * up: a capture call changes what the next header or credential lookup returns.
 */
#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/print_credentials.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

using auth::Credentials;

class Cookies : public ::testing::Test {
protected:
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    // Passes no login token and sets only the last flag, so the header shows just the ceremony
    // cookies held for the origin.
    std::optional<std::string> ceremony() {
        return auth::build_cookie_header(origin, {}, std::nullopt, false, true);
    }
    const std::string origin = "http://localhost:4900";
};

TEST_F(Cookies, SetCookiePairs) {
    using Pair = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(auth::cookie_pair_from_set_cookie(" a = \"\"v\"\" ; Path=/"), Pair({"a", "v"}));
    EXPECT_EQ(auth::cookie_pair_from_set_cookie("a="), Pair({"a", ""}));
    // The split is at the first equals sign, so the value may hold more of them.
    EXPECT_EQ(auth::cookie_pair_from_set_cookie("a=b=c"), Pair({"a", "b=c"}));
    EXPECT_EQ(auth::cookie_pair_from_set_cookie("novalue; a=b"), std::nullopt);
    EXPECT_EQ(auth::cookie_pair_from_set_cookie(" =x"), std::nullopt);
}

TEST_F(Cookies, NoCredentialsAndNoCeremonyMeansNoHeader) {
    EXPECT_EQ(auth::build_cookie_header(origin, {}, std::nullopt, true, true), std::nullopt);
    EXPECT_EQ(auth::build_cookie_header(origin, {}, "tok", false, false), std::nullopt);
}

TEST_F(Cookies, CeremonyCookiesFollowSetAndDeleteRules) {
    // Each step starts from the cookies the one before left behind. Max-Age=0 and an empty value
    // delete a cookie, while 00 and -1 do not; a name in other case is ignored, and a value with a
    // space or comma leaves the old one in place, as c4 shows.
    struct Step {
        std::vector<std::string> set_cookies;
        std::optional<std::string> header_after;
    } steps[] = {
        {{"kel_owner_claim=\"c1\"; Path=/", "kel_owner_bootstrap_session=b1"},
         "kel_owner_bootstrap_session=b1; kel_owner_claim=c1"},
        {{"kel_owner_claim=c2; max-AGE = 0"}, "kel_owner_bootstrap_session=b1"},
        {{"kel_owner_claim=c3; Max-Age=00", "Kel_Owner_Claim=zz"}, "kel_owner_bootstrap_session=b1; kel_owner_claim=c3"},
        {{"kel_owner_claim=c4; Max-Age=-1"}, "kel_owner_bootstrap_session=b1; kel_owner_claim=c4"},
        {{"kel_owner_claim=has space", "kel_owner_claim=a,b"}, "kel_owner_bootstrap_session=b1; kel_owner_claim=c4"},
        {{"kel_owner_bootstrap_session=; Path=/", "other=x"}, "kel_owner_claim=c4"},
        {{"kel_owner_claim=c5", "kel_owner_claim=c6"}, "kel_owner_claim=c6"},
    };
    for (const auto& step : steps) {
        auth::capture_ceremony_cookies(origin, {}, step.set_cookies);
        EXPECT_EQ(ceremony(), step.header_after) << step.set_cookies.front();
    }
    auth::build_cookie_header(origin, {}, "tok", true, true);
    // The second build still carries c6, so building a header does not use the cookies up.
    EXPECT_EQ(auth::build_cookie_header(origin, {}, "tok", true, true), "login_token=tok; kel_owner_claim=c6");
    EXPECT_EQ(auth::build_cookie_header("http://LOCALHOST:4900/x", {}, std::nullopt, false, true), "kel_owner_claim=c6");
}

TEST_F(Cookies, MeshPeerHeadersBlockCaptureAndSending) {
    auth::HeaderList peer{{"Host", "0m-box-0123456789abcdef.localhost:4900"}};
    auth::capture_ceremony_cookies(origin, peer, {"kel_owner_claim=p"});
    EXPECT_EQ(ceremony(), std::nullopt);
    // A cookie is now stored, so the missing header below comes from the peer Host and not from an
    // empty store.
    auth::capture_ceremony_cookies(origin, {}, {"kel_owner_claim=c"});
    EXPECT_EQ(auth::build_cookie_header(origin, peer, "tok", true, true), std::nullopt);
}

TEST_F(Cookies, LoginTokensAreCapturedFromBodyOrCookie) {
    auto json = [](std::string_view text) { return *core::JsonValue::parse(text); };
    // The rows run in order on one store: r1 from the first row stays when later answers bring no
    // refresh token. Token values with a space and a numeric sessionToken are passed over, so the
    // last row ends with c2 from the third cookie.
    struct Case {
        const char* body;
        std::vector<std::string> set_cookies;
        std::optional<Credentials> stored;
    } cases[] = {
        {R"({"sessionToken":"s1","refreshToken":"r1"})", {}, Credentials::cookie_session("s1", "r1")},
        {R"({"data":{"sessionToken":"s2"}})", {}, Credentials::cookie_session("s2", "r1")},
        {R"({"sessionToken":"bad token","data":{"sessionToken":"s3"}})", {"login_token=c1"},
         Credentials::cookie_session("c1", "r1")},
        {R"({"sessionToken":7})", {"other=x", "login_token=a b", "login_token=c2; HttpOnly"},
         Credentials::cookie_session("c2", "r1")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(auth::capture_login_tokens(origin, json(c.body), c.set_cookies)) << c.body;
        EXPECT_EQ(auth::credentials(origin), c.stored) << c.body;
    }
    EXPECT_FALSE(auth::capture_login_tokens(origin, json(R"({"sessionToken":7})"), {}));
    EXPECT_EQ(auth::credentials(origin), Credentials::cookie_session("c2", "r1"));

    // A previous OAuth login's refresh token does not carry over into a cookie session.
    auth::set_credentials(origin, Credentials::oauth("cid", std::nullopt, "a", "oauth-refresh"));
    EXPECT_TRUE(auth::capture_login_tokens(origin, json(R"({"sessionToken":"s9"})"), {}));
    EXPECT_EQ(auth::credentials(origin), Credentials::cookie_session("s9", std::nullopt));

    std::string peer = "http://0m-box-0123456789abcdef.localhost:4900";
    EXPECT_FALSE(auth::capture_login_tokens(peer, json(R"({"sessionToken":"s"})"), {}));
}

}  // namespace
