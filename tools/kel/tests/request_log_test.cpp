#include <gtest/gtest.h>

#include <fstream>

#include "daemon_client.hpp"
#include "request_log.hpp"

namespace kel {
namespace {

// Secrets in a logged request target are replaced by their length.
TEST(RequestLog, RedactsSecretQueryItems) {
    struct Case {
        std::string target;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"/api/hox/raw?path=%2Fa.png&thumb=1", "/api/hox/raw?path=%2Fa.png&thumb=1"},
        {"/.well-known/service/oauth/authorize?response_type=code&client_id=abcd&state=s",
         "/.well-known/service/oauth/authorize?response_type=code&client_id=<redacted:4>&state=s"},
        {"/cb?code=xyz", "/cb?code=<redacted:3>"},
        {"/w?token=12345&x=", "/w?token=<redacted:5>&x="},
        {"/login?consent=t1&return_to=%2F", "/login?consent=<redacted:2>&return_to=%2F"},
        {"/x?access_key=k3y&a=1", "/x?access_key=<redacted:3>&a=1"},
        {"/x?ACCESS%5FKEY=k3y", "/x?ACCESS%5FKEY=<redacted:3>"},
        {"/x?code_challenge=abcd&user=ann", "/x?code_challenge=<redacted:4>&user=ann"},
        {"/plain", "/plain"},
        {"/plain?code=", "/plain?code=<redacted:0>"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_target(c.target), c.logged) << c.target;
}

// Any member whose name holds key, token, secret, password, code, cookie or proof, in any case and
// at any depth, is written as its length; other members stay.
TEST(RequestLog, RedactsSecretMembersOfJsonBodies) {
    const Json body = Json::parse(
        R"({"AccessKey":"abc","nested":{"clientSecret":"s3","list":[{"Password":"pw12"}]},)"
        R"("daemonNonce":"n","clientProof":"p1","x-cookie-jar":{"a":1},"authCode":7,"ok":true})");
    EXPECT_EQ(dump_json(redact_secrets(body)),
              R"({"AccessKey":"<redacted:3>","nested":{"clientSecret":"<redacted:2>",)"
              R"("list":[{"Password":"<redacted:4>"}]},"daemonNonce":"n","clientProof":"<redacted:2>",)"
              R"("x-cookie-jar":"<redacted:7>","authCode":"<redacted:1>","ok":true})");
}

// Text that is not JSON (a form, JSON cut short, a header-like line) is redacted by its pairs.
TEST(RequestLog, RedactsSecretPairsInOtherText) {
    struct Case {
        std::string text, logged;
    } cases[] = {
        {R"({"accessKey":"abcdef","path":"/a")", R"({"accessKey":"<redacted:6>","path":"/a")"},
        {R"({"accessKey": "abc)", R"({"accessKey": "<redacted:3>)"},
        {"password=hunter2&user=ann", "password=<redacted:7>&user=ann"},
        {"clientSecret: s3cr3t\nnext: 1", "clientSecret: <redacted:6>\nnext: 1"},
        {"{'refresh_token': 'r-1', 'n': 2", "{'refresh_token': '<redacted:3>', 'n': 2"},
        {"Cookie=login_token=abc; theme=dark", "Cookie=<redacted:15>; theme=dark"},
        {R"({"a":"my key is here"})", R"({"a":"my key is here"})"},
        {"no pairs at all", "no pairs at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_text(c.text), c.logged) << c.text;
}

// The log file stays within 16 MiB: once full, its older half goes, and it stays JSON lines
// holding the newest requests.
TEST(RequestLog, TheFileIsCappedAndKeepsTheNewestRequests) {
    test_support::TempDir dir;
    const auto file = dir.path() / "requests.jsonl";
    test_support::DevDaemon daemon({"--request-log", file.string()});
    auto client = testing::client_for(daemon);
    const std::string padding(60'000, 'p');
    for (int i = 0; i < 320; ++i) {
        const std::string body = dump_json(Json{{"n", i}, {"pad", padding}});
        auto res = client.Post("/api/desktop-workspace/ensure-primary-mesh", body, "application/json");
        ASSERT_TRUE(res) << i;
    }
    const auto size = std::filesystem::file_size(file);
    std::cout << "request log: " << size << " bytes after 320 requests of 60 KB\n";
    EXPECT_LE(size, 16u << 20);
    EXPECT_GT(size, 8u << 20);
    std::ifstream in(file);
    std::string line, last;
    size_t lines = 0;
    while (std::getline(in, line)) {
        ASSERT_TRUE(parse_json(line)) << line.substr(0, 100);
        last = line;
        ++lines;
    }
    EXPECT_LT(lines, 320u);
    EXPECT_NE(last.find(R"(\"n\":319)"), std::string::npos) << last.substr(0, 100);
}

}  // namespace
}  // namespace kel
