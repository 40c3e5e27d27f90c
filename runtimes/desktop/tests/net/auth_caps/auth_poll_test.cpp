/*
 * Drives the polling rules by hand, without timers or a network. PollConfig::from_props turns a
 * node's properties into a configuration, or into nothing when they declare no usable poll. Before
 * a call, PollSession::begin_tick says whether to run, stop or apply effects; afterwards on_result
 * or on_error takes the answer and returns the effects and the wait before the next tick. The
 * session carries the attempts, errors, seen statuses and current argument between those calls, so
 * the order of the calls in a test matters. Time is passed in, which lets the tests step it freely
 * from t0.
 */
#include "net/auth_caps/auth_poll.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

using test_support::json;
using test_support::obj;

std::optional<PollConfig> config(std::string_view props) { return PollConfig::from_props("n1", obj(props)); }

// EXPECT_TRUE records a failure but does not return, so a default configuration stands in and the
// test can go on without dereferencing an empty optional.
PollConfig must(std::string_view props) {
    auto c = config(props);
    EXPECT_TRUE(c) << props;
    return c.value_or(PollConfig{});
}

// A fixed starting point; the tests use it only as a base for offsets.
const runtime::Instant t0{};

TEST(PollConfig, ReadsDeclaration) {
    // An interval of 199 ms is too short, while 200 is accepted further down. A number written as
    // text is refused, maxAttempts of 0 leaves the poll without a limit, and a service call has to
    // be named somewhere. In the fifth case the node does name one, but poll is not an object.
    struct Case {
        const char* props;
        bool present;
    } cases[] = {
        {R"({"poll":{"serviceCall":"/p","intervalMs":199,"maxAttempts":3}})", false},
        {R"({"poll":{"serviceCall":"/p","intervalMs":"500","maxAttempts":3}})", false},
        {R"({"poll":{"serviceCall":"/p","intervalMs":500,"maxAttempts":0}})", false},
        {R"({"poll":{"intervalMs":500,"maxAttempts":3}})", false},
        {R"({"poll":"x","serviceCall":"/p"})", false},
        {R"({"poll":{"serviceCall":"/p","intervalMs":500,"maxAttempts":3}})", true},
    };
    for (auto c : cases) EXPECT_EQ(config(c.props).has_value(), c.present) << c.props;

    auto c = must(R"({"poll":{"intervalMs":200.9,"maxAttempts":301,"maxDurationMs":60000,"args":{"x":1},"immediate":"no",
                     "until":5,"stopWhen":{"path":"a"},"redirectDelayMs":9000.5},
                     "serviceCall":"/node","args":{"y":2},"hrefOnSuccess":"/n","hrefOnSuccessFallback":"/f"})");
    // Fractions of a millisecond are cut off, so 200.9 becomes 200 and still meets the minimum.
    EXPECT_EQ(c.interval, 200ms);
    // 301 attempts is out of range and reads as 0; the declaration still holds because
    // maxDurationMs sets a limit.
    EXPECT_EQ(c.max_attempts, 0u);
    EXPECT_EQ(c.max_duration, 60000ms);
    EXPECT_EQ(c.service_call, json(R"("/node")"));
    // Both the node and its poll object have args here, and the node's are the ones used.
    EXPECT_EQ(core::JsonValue(c.args).to_string(), R"({"y":2})");
    // The text "no" is not a boolean, so the default of true stands; the declaration with a real
    // false below turns it off.
    EXPECT_TRUE(c.immediate);
    EXPECT_FALSE(c.until);  // a present `until` that is not an object hides `stopWhen`
    // 9000.5 is above the cap, so 5000 is used.
    EXPECT_EQ(c.redirect_delay_ms, 5000u);
    EXPECT_EQ(c.href_on_success, "/n");
    EXPECT_EQ(c.href_on_success_fallback, "/f");
    EXPECT_FALSE(must(R"({"poll":{"serviceCall":"/p","intervalMs":500,"maxAttempts":2.7,"immediate":false}})").immediate);
    // With no until present, stopWhen supplies the condition.
    EXPECT_EQ(must(R"({"poll":{"serviceCall":"/p","intervalMs":500,"maxAttempts":2.7,"stopWhen":{"path":"s"}}})").until,
              obj(R"({"path":"s"})"));
}

TEST(PollSession, PlainPollStopsAtItsLimits) {
    // 2.7 attempts count as 2, so the first two ticks run and the third stops.
    auto c = must(R"({"poll":{"serviceCall":"/p","intervalMs":500,"maxAttempts":2.7}})");
    PollSession s;
    EXPECT_EQ(s.begin_tick(c, obj(R"({"a":1})"), t0).kind, PollTick::Kind::Run);
    auto second = s.begin_tick(c, obj(R"({"a":1})"), t0 + 1s);
    EXPECT_EQ(second.kind, PollTick::Kind::Run);
    EXPECT_EQ(core::JsonValue(second.arguments).to_string(), R"({"a":1})");
    EXPECT_EQ(s.begin_tick(c, {}, t0 + 2s).kind, PollTick::Kind::Stop);

    auto timed = must(R"({"poll":{"serviceCall":"/p","intervalMs":500,"maxDurationMs":1000}})");
    PollSession t;
    EXPECT_EQ(t.begin_tick(timed, {}, t0).kind, PollTick::Kind::Run);
    EXPECT_EQ(t.begin_tick(timed, {}, t0 + 999ms).kind, PollTick::Kind::Run);
    // The duration is counted from the first tick and its end is exclusive: 999 ms still runs,
    // 1000 ms stops.
    EXPECT_EQ(t.begin_tick(timed, {}, t0 + 1000ms).kind, PollTick::Kind::Stop);
}

TEST(PollSession, UntilConditions) {
    // The value is looked up inside data when the answer has that wrapper, otherwise at the top.
    // notEquals needs the value to be present, so {"other":1} does not match. With no comparison
    // the value must be truthy: 0 fails, an empty list passes. An "in" that is not a list is
    // ignored and equals decides. field is used when path is missing or not text, and "a..b" finds
    // nothing because of its empty middle part.
    struct Case {
        const char* until;
        const char* answer;
        bool matches;
    } cases[] = {
        {R"({"path":"status","in":["approved","done"]})", R"({"data":{"status":"done"}})", true},
        {R"({"path":"status","in":["approved","done"]})", R"({"data":{"status":"pending"}})", false},
        {R"({"path":"status","notEquals":"pending"})", R"({"status":"x"})", true},
        {R"({"path":"status","notEquals":"pending"})", R"({"status":"pending"})", false},
        {R"({"path":"status","notEquals":"pending"})", R"({"other":1})", false},
        {R"({"path":"status"})", R"({"status":0})", false},
        {R"({"path":"status"})", R"({"status":[]})", true},
        {R"({"path":"status","equals":{"a":1}})", R"({"status":{"a":1}})", true},
        {R"({"path":"status","in":"done","equals":"x"})", R"({"status":"x"})", true},
        {R"({"field":"a.b"})", R"({"a":{"b":"y"}})", true},
        {R"({"field":"a..b"})", R"({"a":{"b":"y"}})", false},
        {R"({"path":7,"field":"ok2"})", R"({"ok2":true})", true},
    };
    for (auto c : cases) {
        core::JsonObject props = obj(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":10,"matchApplyResult":["m"]}})");
        // The condition has to be in place before from_props reads the properties.
        props.find("poll")->as_object().insert_or_assign("until", json(c.until));
        PollConfig pc = *PollConfig::from_props("n", props);
        PollSession s;
        auto out = s.on_result(pc, json(c.answer));
        if (c.matches) {
            ASSERT_EQ(out.effects.size(), 2u) << c.until << " " << c.answer;
            // On a match the steps are applied first and the finish follows. Both get the whole
            // answer, including its data wrapper, and the missing delay ends the polling.
            EXPECT_EQ(out.effects[0], PollEffect::apply(json(R"(["m"])"), json(c.answer)));
            EXPECT_EQ(out.effects[1], PollEffect::finished(json(c.answer)));
            EXPECT_EQ(out.next_delay, std::nullopt);
        } else {
            EXPECT_TRUE(out.effects.empty()) << c.until << " " << c.answer;
            EXPECT_EQ(out.next_delay, 1000ms);
        }
    }
}

TEST(PollSession, ErrorLikeAnswersBackOffAndGoodAnswersReset) {
    auto c = must(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":100},"applyResult":["a"]})");
    PollSession s;
    // An empty object counts as a good answer, so the wait stays at the interval.
    EXPECT_EQ(s.on_result(c, json("{}")).next_delay, 1000ms);
    EXPECT_EQ(s.on_result(c, json("{}")).next_delay, 1000ms);
    std::vector<std::chrono::milliseconds> waits;
    // An answer is error-like when success or ok is false, or when error holds something other
    // than null; false, 0 and empty text count too. Such answers do not run the applyResult steps.
    for (const char* bad : {R"({"success":false})", R"({"error":false})", R"({"ok":false})", R"({"error":""})", R"({"error":0})",
                            R"({"error":"x"})"}) {
        auto out = s.on_result(c, json(bad));
        EXPECT_TRUE(out.effects.empty()) << bad;
        waits.push_back(*out.next_delay);
    }
    // The wait doubles with each error in a row: 1000 becomes 2000, then 4000, 8000 and 16000. The
    // next would be 32000 and is held at 30000.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms}));
    auto good = s.on_result(c, json(R"({"error":null})"));
    // A null error is a good answer: it sets the wait back to the interval and runs applyResult
    // again.
    EXPECT_EQ(good.next_delay, 1000ms);
    EXPECT_EQ(good.effects, (std::vector{PollEffect::apply(json(R"(["a"])"), json(R"({"error":null})"))}));

    s.errors = 40;  // the exponent stops at 16 and the wait at 30 s
    EXPECT_EQ(s.on_error(c, ServiceCallError::from_message("x")).next_delay, 30000ms);
}

TEST(PollSession, StatusStepsRunOnce) {
    auto c = must(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":100,"statusApplyResult":{"pending":["p"]}}})");
    PollSession s;
    std::size_t applied = 0;
    for (int i = 0; i < 5; ++i) applied += s.on_result(c, json(R"({"data":{"status":"pending"}})")).effects.size();
    // The session remembers the statuses it has seen, so five equal answers apply the pending
    // steps once.
    EXPECT_EQ(applied, 1u);
    // `data` with a `status` key wins even when that is not a string.
    PollSession t;
    EXPECT_TRUE(t.on_result(c, json(R"({"data":{"status":1},"status":"pending"})")).effects.empty());
}

TEST(PollSession, RequireArgFollowsTheArgument) {
    auto c = must(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":2,"requireArg":"code",
                     "statusApplyResult":{"forbidden":["f"],"timeout":["t"],"error":["e"]}}})");
    PollSession s;
    // A required argument that is missing or empty holds the poll back without stopping it, and no
    // session is tied to a key yet.
    EXPECT_EQ(s.begin_tick(c, {}, t0).kind, PollTick::Kind::Effects);
    EXPECT_EQ(s.begin_tick(c, obj(R"({"code":""})"), t0).kind, PollTick::Kind::Effects);
    EXPECT_FALSE(s.arg_key);

    EXPECT_EQ(s.begin_tick(c, obj(R"({"code":"a"})"), t0).kind, PollTick::Kind::Run);
    EXPECT_EQ(s.begin_tick(c, obj(R"({"code":"a"})"), t0 + 1s).kind, PollTick::Kind::Run);
    // Two attempts are used up. A plain poll would get Stop here; with requireArg the tick returns
    // the timeout steps instead, fed with an answer made up for the purpose.
    auto timeout = s.begin_tick(c, obj(R"({"code":"a"})"), t0 + 2s);
    EXPECT_EQ(timeout.kind, PollTick::Kind::Effects);
    EXPECT_EQ(timeout.effects, (std::vector{PollEffect::apply(json(R"(["t"])"), json(R"({"status":"timeout"})"))}));
    EXPECT_TRUE(s.done);
    // Once done, further ticks with the same argument bring no effects, so the timeout steps do
    // not run twice.
    EXPECT_TRUE(s.begin_tick(c, obj(R"({"code":"a"})"), t0 + 3s).effects.empty());

    // A new argument value starts over: attempts, seen statuses and start time are reset. The
    // number 7 is accepted and kept as the text "7".
    auto fresh = s.begin_tick(c, obj(R"({"code":7})"), t0 + 4s);
    EXPECT_EQ(fresh.kind, PollTick::Kind::Run);
    EXPECT_EQ(s.arg_key, "7");
    EXPECT_EQ(s.attempts, 1u);
    EXPECT_TRUE(s.seen_statuses.empty());
    EXPECT_EQ(s.started, t0 + 4s);
    EXPECT_EQ(s.begin_tick(c, obj(R"({"code":"a"})"), t0 + 5s).kind, PollTick::Kind::Run);  // back to "a": a new session
    EXPECT_EQ(s.attempts, 1u);

    auto forbidden = s.on_result(c, json(R"({"status":"forbidden"})"));
    EXPECT_TRUE(s.done);
    // The session is done, yet a delay is still returned: the ticks have to go on for a changed
    // argument to be noticed.
    EXPECT_EQ(forbidden.next_delay, 1000ms);
    EXPECT_EQ(forbidden.effects.size(), 1u);
}

TEST(PollSession, TerminalStatusWithoutStepsKeepsPolling) {
    auto c = must(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":5,"requireArg":"code"}})");
    PollSession s;
    s.begin_tick(c, obj(R"({"code":"a"})"), t0);
    auto out = s.on_result(c, json(R"({"status":"forbidden"})"));
    // The status ends the session only when statusApplyResult has steps for it; here there are
    // none, so polling goes on.
    EXPECT_FALSE(s.done);
    EXPECT_EQ(out.next_delay, 1000ms);
}

TEST(PollSession, FailedCallWithTerminalStatusEndsSession) {
    auto c = must(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":5,"requireArg":"code",
                     "statusApplyResult":{"error":["e"]}}})");
    PollSession s;
    s.begin_tick(c, obj(R"({"code":"a"})"), t0);
    ServiceCallError error;
    // The status is read from the body of the failed call, just as it is from a normal answer.
    error.body = json(R"({"status":"error"})");
    auto out = s.on_error(c, error);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(out.next_delay, 1000ms);
    EXPECT_EQ(out.effects, (std::vector{PollEffect::apply(json(R"(["e"])"), json(R"({"status":"error"})"))}));
    // The failure was handled as a final status, so it does not count as an error and the wait
    // above is not doubled.
    EXPECT_EQ(s.errors, 0u);

    PollSession plain;  // the same failure to a poll without requireArg backs off
    auto c2 = must(R"({"poll":{"serviceCall":"/p","intervalMs":1000,"maxAttempts":5,"statusApplyResult":{"error":["e"]}}})");
    auto backoff = plain.on_error(c2, error);
    EXPECT_FALSE(plain.done);
    EXPECT_EQ(backoff.next_delay, 2000ms);
    // The steps for the status run here too; what differs is that the session stays open and the
    // wait doubles from 1000 to 2000.
    EXPECT_EQ(backoff.effects.size(), 1u);
}

}  // namespace
