#include <gtest/gtest.h>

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
        {"/plain", "/plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_target(c.target), c.logged) << c.target;
}

}  // namespace
}  // namespace kel
