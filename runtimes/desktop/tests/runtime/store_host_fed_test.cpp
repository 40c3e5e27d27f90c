/*
 * Checks what a store lists for its host to fetch: auth polls, prop bindings and acquire-from
 * requests. Each test builds its own store from a bundle, brings the page session into some state
 * (session context, daemon page, locale, URL parameters), then compares the collected entries,
 * order included. Changing a prop, the session or the file cache and collecting again shows that
 * the lists follow the current state.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace {

using namespace store_tests;

// Applies an authenticated session context, because prop bindings come back empty once that flag
// is false.
VopRuntimeStore signed_in_store() {
    VopRuntimeStore store(bundle_fixture("host_fed"));
    store.page_session().apply_session_ctx(
        *core::JsonValue::parse(R"({"authenticated":true})")->if_object());
    return store;
}

TEST(HostFedSpecs, AuthPollsNeedCapabilitiesAndStopAtThree) {
    auto store = signed_in_store();
    // Being signed in is not enough: no poll is listed until the page has been opened as a daemon
    // page.
    EXPECT_TRUE(store.collect_auth_polls().empty());
    store.page_session().open_as_daemon_page(DaemonPageSession{}, {}, true, std::nullopt,
                                             std::nullopt);
    std::vector<std::string> ids;
    for (const auto& poll : store.collect_auth_polls()) ids.push_back(poll.node_id);
    // Hidden nodes count; ill-formed polls and empty ids do not.
    EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "p3"}));
}

// A poll's settings set at run time are those polled, on a node with no props of its own too.
TEST(HostFedSpecs, AuthPollsTakeTheSettingsSetAtRunTime) {
    VopRuntimeStore store(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m"}}},
        "pages":{"main":{"id":"root","type":"page","children":[
          {"id":"bare","type":"auto-fire"},
          {"id":"own","type":"auto-fire",
           "props":{"poll":{"serviceCall":"/s","intervalMs":500,"maxAttempts":3}}}]}}})"));
    store.page_session().apply_session_ctx(
        *core::JsonValue::parse(R"({"authenticated":true})")->if_object());
    store.page_session().open_as_daemon_page(DaemonPageSession{}, {}, true, std::nullopt,
                                             std::nullopt);
    // Collects anew on each call, so the same lambda shows the polls before and after the
    // overrides. The interval count is widened to long long to match the pair type.
    auto polled = [&] {
        std::vector<std::pair<std::string, long long>> out;
        for (const auto& poll : store.collect_auth_polls())
            out.emplace_back(poll.node_id, static_cast<long long>(poll.interval.count()));
        return out;
    };
    using Polled = std::vector<std::pair<std::string, long long>>;
    EXPECT_EQ(polled(), (Polled{{"own", 500}}));
    store.node_states().override_prop(
        "bare", "poll", json(R"({"serviceCall":"/s","intervalMs":800,"maxAttempts":2})"));
    // Too short an interval set at run time stops the node's own poll.
    store.node_states().override_prop(
        "own", "poll", json(R"({"serviceCall":"/s","intervalMs":100,"maxAttempts":3})"));
    // An override is not merged with the bundle's value: "own" drops out at 100 rather than
    // falling back to its earlier 500.
    EXPECT_EQ(polled(), (Polled{{"bare", 800}}));
}

TEST(HostFedSpecs, PropBindings) {
    auto store = signed_in_store();
    auto specs = store.collect_prop_bind_specs();
    EXPECT_EQ(specs, (std::vector<PropBindSpec>{{"bound", "title", "/t.txt"}, {"bound", "__src_text", "/notes/a.txt"}}));
    store.page_session().apply_session_ctx(
        *core::JsonValue::parse(R"({"authenticated":false})")->if_object());
    EXPECT_TRUE(store.collect_prop_bind_specs().empty());
    EXPECT_TRUE(store.collect_uncached_acquire_from_specs().empty());
}

TEST(HostFedSpecs, AcquireFrom) {
    auto store = signed_in_store();
    store.page_session().set_locale("en");
    // The padded value must come out trimmed, as "peer-1". The value of "other" holds a line break
    // and appears in no spec.
    store.page_session().open_with_url_params(
        *core::JsonValue::parse(R"({"from":"  peer-1 ","other":"a\nb"})")->if_object());
    auto specs = store.collect_uncached_acquire_from_specs();
    EXPECT_EQ(specs, (std::vector<AcquireFromSpec>{{"/act/a|from|peer-1|en", "/act/a", "from", "peer-1"}}));

    // The key joins action, parameter, value and locale with bars. Requesting the fetch is enough
    // to take the spec off the list; no result has to arrive first.
    store.file_cache().request_fetch("/act/a|from|peer-1|en", store.env().now());
    EXPECT_TRUE(store.collect_uncached_acquire_from_specs().empty());
    // The locale is part of the key, so under "fr" the same action has not been requested yet and
    // is listed again.
    store.page_session().set_locale("fr");
    ASSERT_EQ(store.collect_uncached_acquire_from_specs().size(), 1u);
    EXPECT_EQ(store.collect_uncached_acquire_from_specs()[0].key, "/act/a|from|peer-1|fr");
}

// What a bare node acquires, and under which action, are the props set for it at run time.
TEST(HostFedSpecs, AcquireFromTakesItsPropsSetAtRunTime) {
    VopRuntimeStore store(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m"}}},
        "pages":{"main":{"id":"root","type":"page","children":[
          {"id":"bare","type":"acquire-from"}]}}})"));
    store.page_session().set_locale("en");
    store.page_session().open_with_url_params(
        *core::JsonValue::parse(R"({"from":"peer-1","other":"peer-2"})")->if_object());
    // With no props, the node falls back to the parameter "from" and a default action path.
    EXPECT_EQ(store.collect_uncached_acquire_from_specs(),
              (std::vector<AcquireFromSpec>{{"/dev/web/.actions/acquire-from|from|peer-1|en",
                                             "/dev/web/.actions/acquire-from", "from", "peer-1"}}));
    // The parameter name is trimmed before the lookup, so " other " finds "peer-2", and the key is
    // rebuilt from the new action, name and value.
    store.node_states().override_prop("bare", "param", json(R"(" other ")"));
    store.node_states().override_prop("bare", "action", json(R"("/act/b")"));
    EXPECT_EQ(store.collect_uncached_acquire_from_specs(),
              (std::vector<AcquireFromSpec>{{"/act/b|other|peer-2|en", "/act/b", "other", "peer-2"}}));
}

}  // namespace
