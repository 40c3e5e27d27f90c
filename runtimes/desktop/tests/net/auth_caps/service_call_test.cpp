/*
 * Covers the steps around a service call that need no network: turning a declaration into a
 * request, and working out what happens after the answer. Preparing a call admits the path, reads
 * the method, resolves references in the arguments and places them in the query or the body. The
 * later tests cover the follow-up call, merging of two answers, the navigation target and the
 * resend cooldown. Each function gets its data as arguments, so these tests can run in any order.
 */
#include "net/auth_caps/service_call.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using auth_caps::CallMethod;

using test_support::json;
using test_support::obj;

struct PathCase {
    const char* path;
    bool allowed;
};

class Allowlist : public ::testing::TestWithParam<PathCase> {};

TEST_P(Allowlist, AcceptsOnlyListedPaths) {
    // The path is given as a bare string declaration, with an empty base object and context, so
    // the path alone decides the outcome.
    auto call = auth_caps::prepare_service_call(core::JsonValue(GetParam().path), {}, {});
    EXPECT_EQ(call.has_value(), GetParam().allowed) << GetParam().path;
    if (!call) {
        // Every refused row must give the same text, so a caller cannot tell a malformed path from
        // one that is merely not listed.
        EXPECT_EQ(call.error(), "Disallowed serviceCall path");
    }
}

// A query or fragment does not stop a listed path from matching, but case and a trailing slash do.
// The invitation id stands for exactly one segment and may not be . or .. there. Encoded dots, %ff
// and a broken escape such as %4 are refused in the path; the same %4 is accepted in the query.
// Dot segments are refused even in the query, as ?a=/../ shows.
INSTANTIATE_TEST_SUITE_P(
    ServicePaths, Allowlist,
    ::testing::Values(PathCase{"/.well-known/service/api/did/session", true},
                      PathCase{"/.well-known/service/api/did/session?x=1", true},
                      PathCase{"/.well-known/service/api/access-key/authorize#frag", true},
                      PathCase{"/_kel/security/first-owner/knock", true},
                      PathCase{"/.well-known/service/api/team/invitations/abc-1/info", true},
                      PathCase{"/.well-known/service/api/invitations/abc/accept", true},
                      PathCase{"/.well-known/service/api/did/session/", false},
                      PathCase{"/.well-known/service/api/did/Session", false},
                      PathCase{"/.well-known/service/api/%2e%2e/oauth/login", false},
                      PathCase{"/.well-known/service/api/did/%2E%2E/session", false},
                      PathCase{"/.well-known/service/api/did/session?x=%4", true},
                      PathCase{"/.well-known/service/api/did/session%4", false},
                      PathCase{"/.well-known/service/api/did/session%ff", false},
                      PathCase{"//host/path", false},
                      PathCase{" /.well-known/service/api/did/session", false},
                      PathCase{"/.well-known/service/api/did/\tsession", false},
                      PathCase{"/.well-known/service/api/did/session\\", false},
                      PathCase{"/.well-known/service/api/did/session?a=/../", false},
                      PathCase{"/.well-known/service/api/invitations/abc/decline", false},
                      PathCase{"/.well-known/service/api/invitations/../info", false},
                      PathCase{"/.well-known/service/api/invitations/./info", false},
                      PathCase{"/.well-known/service/oauth/token", false},
                      PathCase{"", false}));

TEST(ServiceCall, DeclarationShapes) {
    // A plain string is the short form of a declaration: it means POST with an empty JSON object
    // as the body.
    auto plain = auth_caps::prepare_service_call(json(R"("/.well-known/service/api/did/session")"), {}, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->method, CallMethod::Post);
    EXPECT_EQ(plain->body, "{}");
    EXPECT_FALSE(plain->token_path);

    // The method is compared without regard to case, and a value other than GET falls back to POST
    // instead of being refused, as GETS shows.
    for (auto [method, expected] : {std::pair{"get", CallMethod::Get}, std::pair{"Get", CallMethod::Get},
                                    std::pair{"GETS", CallMethod::Post}}) {
        core::JsonObject decl = obj(R"({"path":"/.well-known/service/api/did/login/token"})");
        decl.insert_or_assign("method", method);
        auto call = auth_caps::prepare_service_call(core::JsonValue(decl), {}, {});
        ASSERT_TRUE(call);
        EXPECT_EQ(call->method, expected) << method;
        // The flag follows from the path and not from the method, so it holds for the GET and the
        // POST variants alike.
        EXPECT_TRUE(call->token_path);
    }
    // A declaration must be a string or an object with a string path; a number in either place
    // yields no call.
    EXPECT_FALSE(auth_caps::prepare_service_call(json("5"), {}, {}));
    EXPECT_FALSE(auth_caps::prepare_service_call(json(R"({"path":7})"), {}, {}));
}

TEST(ServiceCall, GetQueryFromArguments) {
    // GET arguments are appended to the query the path already has, in their given order: x=1 is
    // followed by &q=a%20b&n=2. Null and empty values are left out, and there is no body.
    auto call = auth_caps::prepare_service_call(
        json(R"({"path":"/.well-known/service/api/did/login/status?x=1","method":"GET","args":{"q":"a b","n":2,"e":"","z":null}})"),
        {}, {});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->path, "/.well-known/service/api/did/login/status?x=1&q=a%20b&n=2");
    EXPECT_EQ(call->body, std::nullopt);
    // With no arguments the path stays as it is, without a dangling question mark.
    auto bare = auth_caps::prepare_service_call(json(R"({"path":"/.well-known/service/api/did/login/status","method":"GET"})"),
                                                {}, {});
    EXPECT_EQ(bare->path, "/.well-known/service/api/did/login/status");
}

TEST(ServiceCall, InvitationRewriteAndPopupArgument) {
    struct Case {
        const char* id;
        const char* path;
    } cases[] = {{"team-7", "/.well-known/service/api/invitations/team-7/info"},
                 {"..", "/.well-known/service/api/invitations/default/info"},
                 {"a/b", "/.well-known/service/api/invitations/default/info"}};
    // An id argument takes the place of the default segment only if it is usable as a single
    // segment. team-7 is inserted, whereas .. and a/b would change the shape of the path, so
    // default stays.
    for (auto c : cases) {
        core::JsonObject args;
        args.insert_or_assign("id", c.id);
        core::JsonObject decl{{"path", "/.well-known/service/api/invitations/default/info"}, {"args", args}};
        auto call = auth_caps::prepare_service_call(core::JsonValue(decl), {}, {});
        ASSERT_TRUE(call) << c.id;
        EXPECT_EQ(call->path, c.path);
    }
    // The _popup argument is for resolving references only and must not reach the service.
    auto one = auth_caps::prepare_service_call(
        json(R"({"path":"/.well-known/service/api/email/send","args":{"_popup":{"x":1},"a":1}})"), {}, {});
    EXPECT_EQ(one->body, R"({"a":1})");
    // Removing _popup moves the last entry into its place, so _popup, a, b becomes b, a. The text
    // comparison depends on that order.
    auto two = auth_caps::prepare_service_call(
        json(R"({"path":"/.well-known/service/api/email/send","args":{"_popup":{},"a":1,"b":2}})"), {}, {});
    EXPECT_EQ(two->body, R"({"b":2,"a":1})");
}

TEST(ServiceCall, ReferencesResolve) {
    // The first object answers $input references and the second $urlParams.
    auth_caps::ServiceCallContext context{obj(R"({"email":5,"name":"Ann","none":null})"), obj(R"({"next":"/x","n":3})")};
    // The base object serves three kinds of reference: $result reads its keys, $popup reads inside
    // its _popup entry, and $input turns to it for a key the input lacks, as with code.
    core::JsonObject base = obj(R"({"code":"A1","flag":true,"_popup":{"pick":[1]}})");
    // An $input value becomes text, so 5 gives "5", while $result and $popup keep the JSON type,
    // so true and [1] come through unchanged. Missing or null values become empty text, and so
    // does a URL parameter that is not a string. Arrays are walked too, and $input without a key
    // is left as literal text.
    auto resolved = auth_caps::resolve_service_arg_value(
        json(R"({"a":"$input.email","b":"$input.code","c":"$input.missing","d":"$input.none","e":"$urlParams.next",
                 "f":"$urlParams.n","g":"$popup.pick","h":"$result.flag","i":"$result.gone","j":["$input.name",1],
                 "k":"$input","l":"plain"})"),
        base, context);
    EXPECT_EQ(resolved.to_string(),
              R"({"a":"5","b":"A1","c":"","d":"","e":"/x","f":"","g":[1],"h":true,"i":"","j":["Ann",1],"k":"$input","l":"plain"})");
    // Without args in the declaration the base object becomes the body, and the context's own
    // email of 5 is not mixed in.
    auto from_base = auth_caps::prepare_service_call(json(R"({"path":"/.well-known/service/api/email/send"})"),
                                                     obj(R"({"email":"a@b"})"), context);
    EXPECT_EQ(from_base->body, R"({"email":"a@b"})");
}

TEST(ServiceCall, AfterSuccessAndMerge) {
    // Both forms of a follow-up are normalised to a path and an args object, so code that uses the
    // result need not handle the short form. Args of another type, such as 3, are replaced by an
    // empty object.
    EXPECT_EQ(core::JsonValue(*auth_caps::after_success_spec(json(R"("/p")"))).to_string(), R"({"path":"/p","args":{}})");
    EXPECT_EQ(core::JsonValue(*auth_caps::after_success_spec(json(R"({"path":"/p","args":3})"))).to_string(),
              R"({"path":"/p","args":{}})");
    EXPECT_FALSE(auth_caps::after_success_spec(json("3")));
    // On a duplicate key the second object's value wins but the key keeps its first position,
    // giving a, b, c with b as 3.
    EXPECT_EQ(core::JsonValue(auth_caps::merge_objects(json(R"({"a":1,"b":2})"), json(R"({"b":3,"c":4})"))).to_string(),
              R"({"a":1,"b":3,"c":4})");
    // A side that is not an object counts as empty instead of making the merge fail.
    EXPECT_EQ(core::JsonValue(auth_caps::merge_objects(json("[1]"), json(R"({"c":4})"))).to_string(), R"({"c":4})");
}

struct HrefCase {
    const char* href;
    std::optional<std::string> fallback;
    const char* answer;
    const char* url_params;
    // An empty optional means no navigation takes place, which is different from going to "/".
    std::optional<std::string> expected;
};

class HrefOnSuccess : public ::testing::TestWithParam<HrefCase> {};

TEST_P(HrefOnSuccess, ResolvesTarget) {
    const auto& c = GetParam();
    EXPECT_EQ(auth_caps::resolve_href_on_success(c.href, c.fallback, json(c.answer), obj(c.url_params)), c.expected)
        << c.href;
}

// A placeholder inside a longer target is percent-encoded, so "a b" becomes a%20b, but a target
// that is one whole reference is used unchanged. Result keys are found at the top level or under
// data. A missing URL parameter leads to the fallback, or to "/" without one, while a missing
// result value or an unclosed placeholder leads nowhere. The check on the final target covers the
// fallback as well, so javascript: is dropped there too.
INSTANTIATE_TEST_SUITE_P(
    Targets, HrefOnSuccess,
    ::testing::Values(
        HrefCase{"/done?id=${result.id}", {}, R"({"data":{"id":"a b"}})", "{}", "/done?id=a%20b"},
        HrefCase{"${result.next}", {}, R"({"next":"/welcome?a=b"})", "{}", "/welcome?a=b"},
        HrefCase{"/done", {}, R"({"skippedNavigate":true})", "{}", std::nullopt},
        HrefCase{"", {}, "{}", "{}", std::nullopt},
        HrefCase{"$urlParams.next", {}, "{}", "{}", "/"},
        HrefCase{"$urlParams.next", "/fallback", "{}", "{}", "/fallback"},
        HrefCase{"$urlParams.next", {}, "{}", R"({"next":"/my/files"})", "/my/files"},
        HrefCase{"$result.to", {}, R"({"data":{"to":"/space"}})", "{}", "/space"},
        HrefCase{"$result.to", {}, R"({"data":{"to":""}})", "{}", std::nullopt},
        HrefCase{"/x/${result.missing}", {}, "{}", "{}", std::nullopt},
        HrefCase{"/x/${result.open", {}, R"({"open":"a"})", "{}", std::nullopt},
        HrefCase{"  /plain  ", {}, "{}", "{}", "/plain"},
        // Targets that would leave the app are dropped.
        HrefCase{"$urlParams.next", {}, "{}", R"({"next":"https://evil.example/"})", std::nullopt},
        HrefCase{"$urlParams.next", {}, "{}", R"({"next":"//evil.example/"})", std::nullopt},
        HrefCase{"$urlParams.next", "javascript:alert(1)", "{}", "{}", std::nullopt},
        HrefCase{"${result.next}", {}, R"({"next":"//evil.example"})", "{}", std::nullopt},
        HrefCase{"$result.next", {}, R"({"next":"/a/../../b"})", "{}", std::nullopt},
        HrefCase{"$result.next", {}, R"({"next":"/a\\b"})", "{}", std::nullopt}));

TEST(ServiceCall, Cooldowns) {
    // Fractions are cut off here, so 0.5 gives 0 and 7.9 gives 7, whereas retry delays in service
    // answers round up.
    EXPECT_EQ(auth_caps::cooldown_seconds_for(obj(R"({"cooldownSeconds":0.5})"), 0), 0u);
    EXPECT_EQ(auth_caps::cooldown_seconds_for(obj(R"({"cooldownSeconds":90000})"), 0), 86400u);
    // A non-zero second argument replaces the declared cooldown even when it is shorter. The cap
    // of 86400 applies to either source.
    EXPECT_EQ(auth_caps::cooldown_seconds_for(obj(R"({"cooldownSeconds":60})"), 5), 5u);
    // Text such as "9" is not accepted as a number, so the value nested under serviceCall is used
    // next.
    EXPECT_EQ(auth_caps::cooldown_seconds_for(obj(R"({"cooldownSeconds":"9","serviceCall":{"cooldownSeconds":7.9}})"), 0), 7u);
    EXPECT_EQ(auth_caps::cooldown_seconds_for(obj("{}"), 100000), 86400u);
    EXPECT_EQ(auth_caps::cooldown_label("Resend in {seconds}s", "Send", 12), "Resend in 12s");
    // A template without {seconds} could not show the countdown, so the second label is used with
    // the time added. With neither label only the time remains.
    EXPECT_EQ(auth_caps::cooldown_label("Wait", "Send", 12), "Send (12s)");
    EXPECT_EQ(auth_caps::cooldown_label(std::nullopt, std::nullopt, 12), "12s");
}

}  // namespace
