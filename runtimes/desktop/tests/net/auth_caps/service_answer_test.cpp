/*
 * Fixes how an HTTP status, an optional Retry-After text and a raw body turn into either a JSON
 * answer or a structured failure. Most cases are AnswerCase rows run through one parameterised
 * test, which compares serialised JSON, so the order of keys matters as well as their values. The
 * remaining tests cover the wallet links added on token paths, the payloads of a failure built
 * from a bare message, and the conversion of a JSON value into an error code. The wallet test has
 * to set the web origin before it makes its calls.
 */
#include "net/auth_caps/service_answer.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::json;

struct AnswerCase {
    const char* name;
    // When a failing body brings no message or code, this number supplies both: 500 with no body
    // gives "Request failed (500)" and code "500". A status inside the body takes precedence, and
    // 0 there removes the field from the payload, as the row with HTTP 400 shows.
    std::uint16_t status;
    // Raw header text, with {} meaning the header is absent. Surrounding blanks are tolerated, so
    // " 100000 " is still read as a number, while an HTTP date is ignored and leaves no
    // retryAfterSeconds in the payload.
    std::optional<std::string> retry_after;
    // Text that is neither an object nor an array is wrapped, so OK becomes {"message":"OK"} and 5
    // becomes {"message":5}. A body that opens like an object or array but does not parse is a
    // failure even with status 200, so a truncated answer cannot pass as plain text.
    const char* body;
    // When true, a top-level token stays in the answer; otherwise it is removed. Other credentials
    // such as refreshToken are removed even when this is true.
    bool token_path;
    // Success: the answer. Failure: the error payload plus the stripped body.
    bool ok;
    const char* expected;
    // Read only in the failure branch, so setting it on a success row would check nothing. Null
    // skips the comparison of the stripped body.
    const char* expected_body = nullptr;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, ReadsTheAnswer) {
    const auto& c = GetParam();
    auto result =
        auth_caps::interpret_service_response(c.status, c.retry_after, c.body, c.token_path);
    // This has to stop the test on a mismatch, because the code below reads the value or the error
    // according to c.ok, and reading the wrong side of the result is not valid.
    ASSERT_EQ(result.has_value(), c.ok) << c.name;
    if (c.ok) {
        // Both sides pass through the same serialiser, so spacing in the row's text has no effect
        // on the comparison.
        EXPECT_EQ(result->to_string(), json(c.expected).to_string()) << c.name;
    } else {
        EXPECT_EQ(core::JsonValue(result.error().error_payload()).to_string(),
                  json(c.expected).to_string())
            << c.name;
        if (c.expected_body) {
            EXPECT_EQ(result.error().body.to_string(), json(c.expected_body).to_string()) << c.name;
        }
    }
}

// Retry delays round up to whole seconds and stop at one day: 0.2 gives 1, 2.5 gives 3 and 100000
// gives 86400. A delay in the body beats the header, so 2.5 wins over 30. An error field of false,
// 0.0 or empty text does not make a call fail, but an empty array does. An ok or success of false
// fails the call despite status 200, though not when the object holding it sits inside an array. A
// numeric code becomes text, 12 to "12", and reason can serve as the code.
INSTANTIATE_TEST_SUITE_P(
    ServiceAnswers, AnswerTable,
    ::testing::Values(
        AnswerCase{"empty 204", 204, {}, "", false, true, "{}"},
        AnswerCase{"plain text", 200, {}, "OK", false, true, R"({"message":"OK"})"},
        AnswerCase{"bare number", 200, {}, "5", false, true, R"({"message":5})"},
        AnswerCase{
            "object cut short fails",
            200,
            {},
            R"( {"ok":true,"data":[{"id":"a)",
            false,
            false,
            R"j({"error":"Request failed (200): the answer is not valid JSON","message":"Request failed (200): the answer is not valid JSON","code":"200","status":200})j"},
        AnswerCase{
            "array cut short fails",
            200,
            {},
            R"([1,2)",
            false,
            false,
            R"j({"error":"Request failed (200): the answer is not valid JSON","message":"Request failed (200): the answer is not valid JSON","code":"200","status":200})j"},
        AnswerCase{"html page is a text answer",
                   200,
                   {},
                   "<html>proxy error</html>",
                   false,
                   true,
                   R"({"message":"<html>proxy error</html>"})"},
        AnswerCase{
            "bare 500",
            500,
            {},
            "",
            false,
            false,
            R"j({"error":"Request failed (500)","message":"Request failed (500)","code":"500","status":500})j"},
        AnswerCase{
            "ok false with error object",
            200,
            {},
            R"({"ok":false,"error":{"message":"Code expired","code":"EXPIRED","retryAfterSeconds":0.2}})",
            false,
            false,
            R"({"error":"Code expired","message":"Code expired","code":"EXPIRED","status":200,"retryAfterSeconds":1})"},
        AnswerCase{
            "retry-after header", 429, "30", R"({"message":"Slow down"})", false, false,
            R"({"error":"Slow down","message":"Slow down","code":"429","status":429,"retryAfterSeconds":30})"},
        AnswerCase{
            "retry-after clamped", 429, " 100000 ", R"({"message":"Slow down"})", false, false,
            R"({"error":"Slow down","message":"Slow down","code":"429","status":429,"retryAfterSeconds":86400})"},
        AnswerCase{
            "http-date retry-after ignored", 503, "Wed, 21 Oct 2026 07:28:00 GMT", "{}", false,
            false,
            R"j({"error":"Request failed (503)","message":"Request failed (503)","code":"503","status":503})j"},
        AnswerCase{
            "body retry-after wins over header", 429, "30", R"({"retryAfterSeconds":2.5})", false,
            false,
            R"j({"error":"Request failed (429)","message":"Request failed (429)","code":"429","status":429,"retryAfterSeconds":3})j"},
        AnswerCase{"empty error text is success",
                   200,
                   {},
                   R"({"error":"","data":{}})",
                   false,
                   true,
                   R"({"error":"","data":{}})"},
        AnswerCase{"false error is success",
                   200,
                   {},
                   R"({"error":false})",
                   false,
                   true,
                   R"({"error":false})"},
        AnswerCase{
            "zero error is success", 200, {}, R"({"error":0.0})", false, true, R"({"error":0.0})"},
        AnswerCase{
            "empty array error fails",
            200,
            {},
            R"({"error":[]})",
            false,
            false,
            R"j({"error":"Request failed (200)","message":"Request failed (200)","code":"200","status":200})j"},
        AnswerCase{
            "success false",
            200,
            {},
            R"({"success":false,"reason":"NOPE"})",
            false,
            false,
            R"j({"error":"Request failed (200)","message":"Request failed (200)","code":"NOPE","status":200})j"},
        AnswerCase{"body status 0 counts as none",
                   400,
                   {},
                   R"({"error":"bad","code":12,"status":0})",
                   false,
                   false,
                   R"({"error":"bad","message":"bad","code":"12"})"},
        AnswerCase{"array body fails only by status",
                   200,
                   {},
                   R"([{"ok":false}])",
                   false,
                   true,
                   R"([{"ok":false}])"},
        AnswerCase{
            "tokens stripped everywhere",
            200,
            {},
            R"({"sessionToken":"t","user":{"accessToken":"t","name":"A"},"items":[{"jwt":"t"}]})",
            false,
            true,
            R"({"user":{"name":"A"},"items":[{}]})"},
        AnswerCase{"token dropped off the token paths",
                   200,
                   {},
                   R"({"token":"t","a":1})",
                   false,
                   true,
                   R"({"a":1})"},
        AnswerCase{"token kept on a token path",
                   200,
                   {},
                   R"({"token":"t","refreshToken":"r"})",
                   true,
                   true,
                   R"({"token":"t"})"},
        AnswerCase{"failure body is stripped too",
                   401,
                   {},
                   R"({"error":{"message":"no","jwt":"x"},"idToken":"y"})",
                   false,
                   false,
                   R"({"error":"no","message":"no","code":"401","status":401})",
                   R"({"error":{"message":"no"}})"}));

TEST(ServiceAnswer, TokenPathAddsWalletLinks) {
    // Both webWalletUrl values expected below begin with this origin, so it must be set before the
    // first call.
    auth_caps::set_wallet_web_origin("https://wallet.example");
    auto result =
        auth_caps::interpret_service_response(200, {}, R"({"url":"HTTPS://a.b/c?d=1"})", true);
    ASSERT_TRUE(result);
    EXPECT_EQ(
        result->to_string(),
        R"({"url":"HTTPS://a.b/c?d=1","deepLinkUrl":"pyx://a.b/c?d=1","webWalletUrl":"https://wallet.example/?action=requestAuth&url=HTTPS%3A%2F%2Fa.b%2Fc%3Fd%3D1"})");

    // A deepLinkUrl that the service already sent is not overwritten. The web wallet link is still
    // added, and it does not require an https address.
    auto kept = auth_caps::interpret_service_response(
        200, {}, R"({"deepLinkUrl":"x","url":"ftp://z"})", true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->find("deepLinkUrl")->as_string(), "x");
    EXPECT_EQ(kept->find("webWalletUrl")->as_string(),
              "https://wallet.example/?action=requestAuth&url=ftp%3A%2F%2Fz");

    // Off the token paths the same kind of url is passed through with no links added.
    auto other = auth_caps::interpret_service_response(200, {}, R"({"url":"https://a"})", false);
    EXPECT_EQ(other->to_string(), R"({"url":"https://a"})");
}

TEST(ServiceAnswer, PayloadsOfFailuresWithoutAnswer) {
    // An error made from a message alone has no code or status, and the payload leaves those keys
    // out instead of writing null.
    auto e = ServiceCallError::from_message("m");
    EXPECT_EQ(core::JsonValue(e.error_payload()).to_string(), R"({"error":"m","message":"m"})");
    e.code = "FORBIDDEN";
    EXPECT_EQ(core::JsonValue(e.poll_failure_payload()).to_string(),
              R"({"code":"FORBIDDEN","forbidden":true,"generic":false})");
    // A code that is only a status number counts as generic, unlike the named code FORBIDDEN
    // above, which sets forbidden and clears generic.
    e.code = "401";
    EXPECT_EQ(core::JsonValue(e.poll_failure_payload()).to_string(),
              R"({"code":"401","forbidden":false,"generic":true})");
}

// Numbers turn into their text and strings lose their quotes. Booleans and empty strings give no
// code at all, which differs from giving an empty one.
TEST(ServiceAnswer, ValueAsCode) {
    EXPECT_EQ(auth_caps::value_as_code(json("12")), "12");
    EXPECT_EQ(auth_caps::value_as_code(json("\"X\"")), "X");
    EXPECT_EQ(auth_caps::value_as_code(json("\"\"")), std::nullopt);
    EXPECT_EQ(auth_caps::value_as_code(json("true")), std::nullopt);
}

}  // namespace
