/*
 * Checks what a store holds right after it is built and how it answers questions about its page:
 * the start page, locale, theme, node lookup, effective state, props and sources. Most tests build
 * a small bundle from JSON text or load the "model" fixture, change one part of the store through
 * its accessors and read the result back. Several are tables of cases, with SCOPED_TRACE naming
 * the row that fails. Time comes from a fake world or a fixed start instant, so the cooldown and
 * label limits can be tested to the millisecond.
 */
#include <gtest/gtest.h>

#include "runtime/prop_reader.hpp"
#include "store_fixture.hpp"

namespace {

using namespace store_tests;

TEST(StoreStart, PicksTheStartPageByTheFallbackOrder) {
    struct Case {
        std::string pages;
        std::string default_page;
        std::optional<std::string> requested;
        std::string expected;
    };
    // The order is the requested page, the manifest default, a page named "files", then the
    // smallest name. The smallest is found by comparing bytes, not by position in the text: "a"
    // beats the earlier "ab", and "Zeta" beats "alpha" because capitals sort first. With no pages
    // at all the default name is kept, although nothing exists under it.
    const std::vector<Case> cases = {
        {R"({"a":{},"b":{}})", "b", "a", "a"},
        {R"({"a":{},"b":{}})", "b", "zzz", "b"},
        {R"({"b":{},"files":{}})", "gone", "zzz", "files"},
        {R"({"ab":{},"a":{},"b":{}})", "gone", std::nullopt, "a"},
        {R"({"Zeta":{},"alpha":{}})", "gone", std::nullopt, "Zeta"},
        {R"({})", "missing", "zzz", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        std::string text =
            R"({"manifest":{"defaultPage":")" + c.default_page + R"("},"pages":)" + c.pages + "}";
        auto store = make_store(text, c.requested);
        EXPECT_EQ(store.page_session().current_page(), c.expected);
    }
}

// The current page is only a name and may point at no tree, so callers must be ready for a null
// root.
TEST(StoreStart, WithoutPageTreesThereIsNoActiveRoot) {
    auto store = make_store(R"({"manifest":{"defaultPage":"home"}})");
    EXPECT_EQ(store.page_session().current_page(), "home");
    EXPECT_EQ(store.active_page_root(), nullptr);
}

TEST(StoreStart, SeedsLocaleSessionThemeAndDockChannel) {
    FakeWorld world;
    VopRuntimeStore store(bundle_fixture("model"), std::nullopt, world.env());
    EXPECT_EQ(store.page_session().current_page(), "home");
    EXPECT_EQ(store.page_session().locale(), "de");
    // The session is seeded with the locale and a signed-out flag even though no session has been
    // received, which is why session_known() is still false below.
    EXPECT_EQ(core::JsonValue(store.page_session().session()).to_string(),
              R"({"authenticated":false,"locale":"de"})");
    EXPECT_TRUE(store.page_chrome().dark());
    EXPECT_EQ(store.chat_dock().channel(), "home-talk");
    // The size counts bytes, and the middle dot takes two in UTF-8. The prefix checked on the next
    // line is 28 bytes long, which leaves five for the rest.
    EXPECT_EQ(store.page_chrome().status().size(), 33u);
    EXPECT_TRUE(store.page_chrome().status().starts_with("Ready \u00b7 Native VOP Engine ("));
    EXPECT_EQ(world.scroll_handles_made, 1);  // the page body's handle
    EXPECT_FALSE(store.page_session().session_known());

    // A manifest without a locale or a dock channel falls back to "en" and "feedback".
    auto plain = make_store(R"({"manifest":{"defaultPage":"x"}})");
    EXPECT_EQ(plain.page_session().locale(), "en");
    EXPECT_EQ(plain.chat_dock().channel(), "feedback");
}

TEST(StoreStart, ManifestModeDecidesTheTheme) {
    // Only "light" and "system" give a light theme; an unknown mode or none at all gives dark.
    // Each text ends in its own comma, so the empty one still leaves valid JSON when it is spliced
    // in.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"("mode":"dark",)", true},   {R"("mode":"sepia",)", true},   {"", true},
        {R"("mode":"light",)", false}, {R"("mode":"system",)", false},
    };
    for (const auto& [mode, dark] : cases) {
        SCOPED_TRACE(mode);
        auto store = make_store(R"({"manifest":{)" + mode + R"("defaultPage":"x"}})");
        EXPECT_EQ(store.page_chrome().dark(), dark);
    }
}

TEST(StoreModel, FindsNodesInThePageBeforeTheWrapper) {
    auto store = VopRuntimeStore(bundle_fixture("model"));
    ASSERT_NE(store.find_node_by_id("shared"), nullptr);
    // The type tells which node the lookup returned, since the id alone would fit a node from
    // either tree.
    EXPECT_EQ(store.find_node_by_id("shared")->type, "text");
    ASSERT_NE(store.find_node_by_id("menu"), nullptr);
    EXPECT_EQ(store.find_node_by_id("menu")->type, "nav");
    EXPECT_EQ(store.find_node_by_id("nowhere"), nullptr);
}

TEST(StoreModel, EffectiveStateOverlaysNodeStateInPlace) {
    auto store = VopRuntimeStore(bundle_fixture("model"));
    const auto& root = *store.active_page_root();
    store_tests::replace_state(store, "root", object(R"({"extra":true,"tab":3})"));
    // An overlaid key keeps the place it has in the node's state, so "tab" stays first although
    // the override lists it second. A key new to the node, here "extra", goes to the end.
    EXPECT_EQ(core::JsonValue(store.effective_state(root)).to_string(),
              R"({"tab":3,"title":"Home","extra":true})");
    EXPECT_TRUE(store.effective_state(*store.find_node_by_id("menu")).empty());
}

TEST(StoreModel, AnIndexPrefersAParsableOverride) {
    auto store = make_store(one_page(R"({"id":"n","type":"list","props":{"size":5}})"));
    const auto& node = *store.active_page_root();
    // Texts are trimmed and may carry a plus sign, so " 12 " gives 12 and "+7" gives 7. Whatever
    // is not a whole number from 0 up to the 64-bit limit falls back to the node's own 5: signs
    // alone, fractions, booleans, negatives, and 18446744073709551616, which is one past the
    // largest value.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {R"("+7")", 7}, {R"(" 12 ")", 12}, {"9", 9},  {R"("-1")", 5},
        {"7.5", 5},     {"true", 5},       {"-3", 5}, {R"("18446744073709551616")", 5},
        {R"("+")", 5},  {R"("1a")", 5},
    };
    for (const auto& [override_text, expected] : cases) {
        SCOPED_TRACE(override_text);
        store_tests::replace_props(store, "n", object(R"({"size":)" + override_text + "}"));
        EXPECT_EQ(runtime::PropReader(node, store).index("size"), expected);
    }
    store_tests::forget_every_prop_override(store);
    // With neither an override nor a prop of that name there is nothing to fall back on, so the
    // result is empty and not 0.
    EXPECT_EQ(runtime::PropReader(node, store).index("missing"), std::nullopt);
}

TEST(StoreModel, EffectiveSourceIsMadeAbsoluteAndConfined) {
    struct Case {
        std::string node;
        std::optional<std::string> expected;
    };
    // A relative path gets a leading slash, and one under "data" also gets "/packages" in front.
    // With a root, a path outside it turns into the root itself, while "/api/" paths, web
    // addresses and "$" references pass unchanged. A blank root counts as none, but a root
    // containing ".." yields an empty path. A blank src is also empty, whereas a missing or
    // non-string one gives no value.
    const std::vector<Case> cases = {
        {R"({"src":"./data/report.json"})", "/packages/data/report.json"},
        {R"({"src":"data"})", "/packages/data"},
        {R"({"src":"notes/a.md"})", "/notes/a.md"},
        {R"({"props":{"src":"  notes/b.md "}})", "/notes/b.md"},
        {R"({"src":"notes/a.md","props":{"root":"/notes"}})", "/notes/a.md"},
        {R"({"src":"/etc/passwd","props":{"root":"/notes"}})", "/notes"},
        {R"({"src":"/api/thing","props":{"root":"/notes"}})", "/api/thing"},
        {R"({"src":"https://example.org/x","props":{"root":"/notes"}})", "https://example.org/x"},
        {R"({"src":"$params.doc","props":{"root":"/notes"}})", "$params.doc"},
        {R"({"src":"/etc/passwd","props":{"root":""}})", "/etc/passwd"},
        {R"({"src":"notes/a.md","props":{"root":" \t "}})", "/notes/a.md"},
        {R"({"src":"/notes/a.md","props":{"root":"/notes/../etc"}})", ""},
        {R"({"src":"   "})", ""},
        {R"({"props":{"src":3}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto node = VopJsonNode::deserialize(c.node);
        ASSERT_TRUE(node.has_value());
        // The node under test is not part of this store's page, so the result depends on its own
        // src and props alone.
        auto store = make_store(one_page(R"({"id":"x"})"));
        EXPECT_EQ(store.effective_src(*node), c.expected);
    }
}

TEST(StoreModel, SourceOverridesWinAndSkipTheSpaceSwap) {
    auto store = make_store(one_page(
        R"({"id":"d","type":"doc","src":"/spaces/default/notes","props":{"bootTarget":"doc"}})"));
    const auto& node = *store.active_page_root();
    EXPECT_EQ(store.effective_src(node), "/spaces/default/notes");
    store.page_session().open_with_url_params(object(R"({"spaceId":" team "})"));
    // The id is trimmed and then takes the place of "default" in the path, so " team " leads to
    // "/spaces/team/notes".
    EXPECT_EQ(store.effective_src(node), "/spaces/team/notes");
    store.page_session().open_with_url_params(object(R"({"spaceId":"../x"})"));
    // An id that is not a valid space name is ignored and the written path stays, so "../x" cannot
    // climb out of "/spaces".
    EXPECT_EQ(store.effective_src(node), "/spaces/default/notes");
    store.page_session().open_with_url_params(object(R"({"spaceId":"team"})"));
    // The parameter names a valid space again, so only the override can explain why "default"
    // stays in the result.
    store.node_states().override_src("d", "/spaces/default/other");
    EXPECT_EQ(store.effective_src(node), "/spaces/default/other");
}

TEST(StoreModel, LocaleAndSessionStayInStep) {
    auto store = VopRuntimeStore(bundle_fixture("model"));
    store.page_session().set_locale("fr");
    EXPECT_EQ(core::JsonValue(store.page_session().session()).to_string(),
              R"({"authenticated":false,"locale":"fr"})");
    // The new context replaces the session as a whole, so "authenticated" disappears. Only the
    // locale is held back: the store's "fr" wins over the "xx" that came in.
    store.page_session().apply_session_ctx(object(R"({"did":"d1","locale":"xx"})"));
    EXPECT_EQ(core::JsonValue(store.page_session().session()).to_string(),
              R"({"did":"d1","locale":"fr"})");
    EXPECT_TRUE(store.page_session().session_known());
}

TEST(StoreModel, ScrollHandlesAreMadeOncePerKey) {
    FakeWorld world;
    VopRuntimeStore store(bundle_fixture("model"), std::nullopt, world.env());
    auto a = store.view_tables().scroll_handle_for("list-a");
    auto again = store.view_tables().scroll_handle_for("list-a");
    auto b = store.view_tables().scroll_handle_for("list-b");
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    // One handle was made for the page body when the store was built and one for each of the two
    // keys; the repeated request for "list-a" made none.
    EXPECT_EQ(world.scroll_handles_made, 3);
    // A task holding a copy of the table sees what the store stored.
    auto shared = store.view_tables().scroll_handles().share();
    // The page body's handle is not kept in this table, so it holds two handles while three were
    // made.
    EXPECT_EQ(shared.with([](auto& t) { return t.size(); }), 2u);
}

TEST(StoreModel, CooldownCountsDownInWholeSeconds) {
    FakeWorld world;
    VopRuntimeStore store(bundle_fixture("model"), std::nullopt, world.env());
    store.action_states().start_cooldown("send", 30, store.env().now());
    EXPECT_EQ(store.action_states().cooldown_remaining("send", store.env().now()), 30u);
    world.now += std::chrono::milliseconds(1999);
    // Elapsed time is cut down to whole seconds: 1999 ms count as 1, and 30 - 1 leaves 29.
    EXPECT_EQ(store.action_states().cooldown_remaining("send", store.env().now()), 29u);
    world.now += std::chrono::seconds(29);
    // Now 30.999 s have passed, which count as 30 and leave 0.
    EXPECT_EQ(store.action_states().cooldown_remaining("send", store.env().now()), 0u);
    world.now += std::chrono::seconds(1);
    // Past the end the result must stay at 0. The count is unsigned, so a bare subtraction of 30 -
    // 31 would wrap to a huge number.
    EXPECT_EQ(store.action_states().cooldown_remaining("send", store.env().now()), 0u);
    EXPECT_EQ(store.action_states().cooldown_remaining("other", store.env().now()), 0u);
}

TEST(ActionExecLabel, ShowsLocalisedTextsForTheirTime) {
    using std::chrono::milliseconds;
    const runtime::Instant t0 = kStart;
    struct Case {
        ActionExecState state;
        std::string locale;
        milliseconds age;
        std::optional<std::string> expected;
    };
    // "Done" shows for less than 1200 ms and "Failed" for less than 2400 ms, with the limit itself
    // already giving no label, while "Connecting..." has no limit. Locale tags match without
    // regard to case. "ZH-TW" and "zh-Hant-HK" get traditional characters, but "zh-t" is too short
    // to name either and gets the simplified text. Unknown or empty tags fall back to English.
    const std::vector<Case> cases = {
        {ActionExecState::connecting(), "en", milliseconds(99999), "Connecting..."},
        {ActionExecState::done(t0), "en", milliseconds(1100), "Done"},
        {ActionExecState::done(t0), "en", milliseconds(1200), std::nullopt},
        {ActionExecState::failed(t0), "en", milliseconds(2399), "Failed"},
        {ActionExecState::failed(t0), "en", milliseconds(2400), std::nullopt},
        {ActionExecState::done(t0), "ZH-TW", milliseconds(0), "\u5b8c\u6210"},
        {ActionExecState::failed(t0), "zh-Hant-HK", milliseconds(0), "\u5931\u6557"},
        {ActionExecState::failed(t0), "zh", milliseconds(0), "\u5931\u8d25"},
        {ActionExecState::connecting(), "zh", milliseconds(0), "\u8fde\u63a5\u4e2d\u2026"},
        {ActionExecState::connecting(), "zh-tw", milliseconds(0), "\u9023\u7dda\u4e2d\u2026"},
        {ActionExecState::done(t0), "ja-JP", milliseconds(0), "\u5b8c\u4e86"},
        {ActionExecState::failed(t0), "z", milliseconds(0), "Failed"},
        {ActionExecState::failed(t0), "", milliseconds(0), "Failed"},
        {ActionExecState::failed(t0), "zh-t", milliseconds(0), "\u5931\u8d25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale + " " + std::to_string(c.age.count()));
        // The age is added to the same instant the state was created with, so the test never waits
        // for real time.
        EXPECT_EQ(c.state.label(c.locale, t0 + c.age), c.expected);
    }
}

}  // namespace
