/*
 * Checks that an acquire-from node finds its cached answer and turns it into a row of texts with
 * an optional link. The lookup key joins action, parameter name, parameter value and locale with
 * "|", so each test sets the URL parameter and locale, puts an entry into the file cache under a
 * key, and then draws. Nothing is fetched here: the cache is filled by hand, and one test takes
 * the key from the store's own collector to show that both sides build it alike. Further tests
 * cover absent and partial answers, the link's click and a change of locale.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render_fixture.hpp"
#include "render/renderer/acquire_from.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/acquire_from_entry.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::find_text;
using render_tests::is_empty_element;
using render_tests::node;
using render_tests::StoreWorld;

// The page tree holds just an empty view. The nodes under test are drawn on their own and are not
// part of it.
constexpr const char* kAcquireApp = R"({
  "manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "home-root", "type": "view"}}
})";

// The action that forms the first part of the key when the node's props name none.
constexpr const char* kDefaultAction = "/dev/web/.actions/acquire-from";

// The store world is declared before the theme because the theme is computed from its store, and
// members are initialised in order of declaration.
class AcquireFromNode : public ::testing::Test {
protected:
    StoreWorld w{kAcquireApp};
    VopTheme theme = renderer::page_theme(*w.store);

    // The locale is the last part of the key, so it is fixed here for keys ending in "|en" to
    // match.
    void SetUp() override { w.store->page_session().set_locale("en"); }

    // Works on a copy of the current parameters and reopens the page with the full set, so
    // parameters set earlier survive and one of the same name is replaced.
    void set_param(std::string_view name, core::JsonValue value) {
        {
            auto params = w.store->page_session().url_params();
            params.insert_or_assign(std::string(name), std::move(value));
            w.store->page_session().open_with_url_params(std::move(params));
        }
    }
    // An empty optional is stored as a null pointer, meaning that the answer was fetched and has
    // nothing to show. That differs from a key that was never received, although both draw
    // nothing.
    void cache(std::string key, std::optional<AcquireFromEntry> entry) {
        w.store->file_cache().receive_acquire_entry(
            std::move(key),
            entry ? std::make_shared<const AcquireFromEntry>(std::move(*entry)) : nullptr);
    }
    // Drawn through the dispatcher, so the type routing is exercised too.
    ui::Element draw(std::string_view json) {
        return renderer::render_vop_node_with_ctx(node(json), *w.store, theme, {}, {}, w.cx());
    }
};

// By position: the leading text, the text before the name, the name, the trailing text and the
// link target.
AcquireFromEntry full_entry() {
    return {"Seen at", "found via", "Market Hall", "last week", std::string("/market")};
}

// Each row caches an entry under one key and tells whether the node finds it. "  market \n" is
// trimmed, so it is found under "|from|market|en", while a tab, line break or C1 control inside
// the value makes the node draw nothing even though an entry waits under that exact text. A number
// is not accepted as a value either, so 5.0 misses the key with "5". Parameter name and action are
// trimmed too, and a blank name falls back to "from".
TEST_F(AcquireFromNode, KeyFollowsPropsParameterAndLocale) {
    struct Case {
        const char* label;
        const char* props;  // the node's props object
        const char* param_name;
        core::JsonValue param_value;
        std::string cached_key;
        bool drawn;
    };
    const std::string def = std::string(kDefaultAction) + "|from|";
    const Case cases[] = {
        {"plain value", "{}", "from", core::JsonValue(std::string("market")), def + "market|en",
         true},
        {"value trimmed for the key", "{}", "from", core::JsonValue(std::string("  market \n")),
         def + "market|en", true},
        {"untrimmed key is not what is looked up", "{}", "from",
         core::JsonValue(std::string(" market ")), def + " market |en", false},
        {"tab inside the value", "{}", "from", core::JsonValue(std::string("mar\tket")),
         def + "mar\tket|en", false},
        {"line break inside the value", "{}", "from", core::JsonValue(std::string("mar\nket")),
         def + "mar\nket|en", false},
        {"C1 control inside the value", "{}", "from",
         core::JsonValue(std::string("mar\xc2\x85ket")), def + "mar\xc2\x85ket|en", false},
        {"number value", "{}", "from", core::JsonValue(5.0), def + "5|en", false},
        {"blank value", "{}", "from", core::JsonValue(std::string("   ")), def + "|en", false},
        {"no such parameter", "{}", "other", core::JsonValue(std::string("market")),
         def + "market|en", false},
        {"blank param falls back to from", R"({"param":"   "})", "from",
         core::JsonValue(std::string("market")), def + "market|en", true},
        {"own param name, trimmed", R"({"param":" src "})", "src",
         core::JsonValue(std::string("market")),
         std::string(kDefaultAction) + "|src|market|en", true},
        {"action trimmed", R"({"action":" /pkg/.actions/where "})", "from",
         core::JsonValue(std::string("market")), "/pkg/.actions/where|from|market|en", true},
        {"other locale in the key", "{}", "from", core::JsonValue(std::string("market")),
         def + "market|de", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // set_param keeps the other parameters, so without this reset a row would also see those
        // of the rows before it.
        w.store->page_session().open_with_url_params({});
        set_param(c.param_name, c.param_value);
        // The leading text alone is enough for a row to be drawn, which makes it a simple sign
        // that the key was found.
        cache(c.cached_key, AcquireFromEntry{"Seen at", "", "", "", std::nullopt});
        auto e = draw(std::string(R"({"id":"a","type":"acquire-from","props":)") + c.props + "}");
        EXPECT_EQ(find_text(e, "Seen at") != nullptr, c.drawn);
        if (!c.drawn) {
            // A miss must leave a wholly empty element, not a row that merely lacks the text.
            EXPECT_TRUE(is_empty_element(e));
        }
        // Fetched without a result from here on, so no later row finds the entry.
        cache(c.cached_key, std::nullopt);
    }
}

TEST_F(AcquireFromNode, RendererAndStoreCollectorAgreeOnTheKey) {
    // The page window fills the cache under the collector's keys; the node must find them.
    StoreWorld page{R"({
      "manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"}}},
      "pages": {"home": {"id": "root", "type": "view", "children": [
        {"id": "a", "type": "acquire-from", "props": {"param": " src ", "action": " /pkg/.actions/where "}}
      ]}}
    })"};
    page.store->page_session().set_locale("fr");
    {
        auto params = page.store->page_session().url_params();
        params.insert_or_assign("src", core::JsonValue(std::string(" market ")));
        page.store->page_session().open_with_url_params(std::move(params));
    }
    // The props and the value carry outer spaces on purpose: the collector has to trim them just
    // as the renderer does. The key is taken from the spec and not spelled out, so a difference
    // between the two sides shows up as a missing row.
    auto specs = page.store->collect_uncached_acquire_from_specs();
    ASSERT_EQ(specs.size(), 1u);
    page.store->file_cache().receive_acquire_entry(
        specs[0].key, std::make_shared<const AcquireFromEntry>(full_entry()));
    // A key that has received its answer is no longer reported, so it would not be requested
    // again.
    EXPECT_TRUE(page.store->collect_uncached_acquire_from_specs().empty());
    const auto& child = page.store->active_page_root()->children->at(0);
    // Calls the renderer directly with the node from the page tree and with the store and context
    // of this second world, not the fixture's.
    auto e = renderer::render_acquire_from(child, *page.store, theme, page.cx());
    EXPECT_TRUE(find_text(e, "Market Hall"));
}

// The two states before and after the null answer look the same on screen, so the node shows
// neither a placeholder nor an error.
TEST_F(AcquireFromNode, MissingOrEmptyAnswerDrawsNothing) {
    set_param("from", core::JsonValue(std::string("market")));
    const char* json = R"({"id":"a","type":"acquire-from"})";
    EXPECT_TRUE(is_empty_element(draw(json)));  // not fetched yet
    cache(std::string(kDefaultAction) + "|from|market|en", std::nullopt);
    EXPECT_TRUE(is_empty_element(draw(json)));  // fetched, nothing to show
}

TEST_F(AcquireFromNode, FullRowWithLinkOpensHrefAndLetsTheClickThrough) {
    set_param("from", core::JsonValue(std::string("market")));
    cache(std::string(kDefaultAction) + "|from|market|en", full_entry());
    bool outer_clicked = false;
    auto row = draw(R"({"id":"n1","type":"acquire-from"})");

    // The name is the third child and is a container with its own id, because it carries the
    // click; the others are plain texts.
    ASSERT_EQ(row.children.size(), 4u);
    EXPECT_EQ(row.children[0].text(), "Seen at");
    EXPECT_EQ(row.children[1].text(), "found via");
    EXPECT_EQ(row.children[2].id, "acquire-from-open-n1");
    EXPECT_TRUE(find_text(row.children[2], "Market Hall"));
    EXPECT_EQ(row.children[3].text(), "last week");
    EXPECT_EQ(row.style.text.color, ui::Color::rgb(theme.text_muted));
    EXPECT_EQ(row.style.text.size, theme.body_size);

    const auto& link = row.children[2];
    EXPECT_EQ(link.style.text.color, ui::Color::rgb(theme.accent));
    EXPECT_EQ(link.style.text.weight, 500);
    EXPECT_EQ(link.style.cursor, ui::Cursor::Pointer);
    // The handlers are checked for null first, as the next lines call through them. The hover
    // style changes a copy, so the link's resting style stays as it was.
    ASSERT_TRUE(link.handlers && link.handlers->hover_style);
    ui::Style hovered = link.style;
    link.handlers->hover_style(hovered);
    EXPECT_FLOAT_EQ(hovered.opacity, 0.85f);

    // The row is moved into the wrapper, so the checks on it have to come before this. The outer
    // handler shows whether the click travels on past the link.
    auto surface = render_tests::lay_out(
        ui::div()
            .with_id("outer")
            .on_click([&](const ui::MouseEvent&, ui::EventContext&) { outer_clicked = true; })
            .child(std::move(row)));
    ASSERT_TRUE(ui::dispatch_click(*surface, "acquire-from-open-n1"));
    const render_tests::Call open{"vop_open_href", {"/market"}};
    // Comparing the whole list also proves that the click made a single host call.
    EXPECT_EQ(w.host->calls, std::vector<render_tests::Call>{open});
    EXPECT_TRUE(outer_clicked);
}

// The leading text keeps its place even when empty, so an entry with just the second text gives
// {"", "via"}. The other parts are left out when empty: a target without a name gives no link, and
// {"Seen", "tail"} remains.
TEST_F(AcquireFromNode, PartialAnswers) {
    struct Case {
        const char* label;
        AcquireFromEntry entry;
        std::vector<std::string> texts;  // the row's children, in order, by their text
        bool name_plain;                 // the name drawn in the text colour, not as a link
    };
    const Case cases[] = {
        {"name without href", {"", "", "Market Hall", "", std::nullopt}, {"", "Market Hall"}, true},
        {"href but no name", {"Seen", "", "", "tail", std::string("/x")}, {"Seen", "tail"}, false},
        {"only seen", {"Seen", "", "", "", std::nullopt}, {"Seen"}, false},
        {"only lead", {"", "via", "", "", std::nullopt}, {"", "via"}, false},
    };
    set_param("from", core::JsonValue(std::string("market")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row overwrites the entry under the same key, so no reset is needed between them.
        cache(std::string(kDefaultAction) + "|from|market|en", c.entry);
        auto row = draw(R"({"id":"n1","type":"acquire-from"})");
        EXPECT_EQ(render_tests::count_ids_with_prefix(row, "acquire-from-open"), 0);
        ASSERT_EQ(row.children.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            const auto& child = row.children[i];
            // A plain name is a container around its text.
            std::string text = child.has_text() || child.children.empty()
                                   ? child.text()
                                   : child.children.at(0).text();
            EXPECT_EQ(text, c.texts[i]) << i;
            EXPECT_TRUE(child.has_text() || !child.children.empty()) << i;
        }
        if (c.name_plain) {
            // The name is the last child here because this entry has no trailing text. Without a
            // target it keeps the link's weight but takes the normal text colour and has no click
            // handler.
            const auto& name = row.children.back();
            EXPECT_EQ(name.style.text.color, ui::Color::rgb(theme.text));
            EXPECT_EQ(name.style.text.weight, 500);
            EXPECT_FALSE(name.handlers && name.handlers->click);
        }
        auto surface = render_tests::lay_out(ui::div().child(std::move(row)));
        // The row is at least 44 high however few parts it has, which can be measured only after
        // layout.
        EXPECT_GE(surface->root().children.at(0).layout.size.height, 44.f);
    }
}

// The English entry stays cached, but the key now ends in "|de", so the node draws nothing instead
// of showing text in the old language. The row returns once an entry arrives under the German key.
TEST_F(AcquireFromNode, LocaleChangeHidesRowUntilNewAnswerIsCached) {
    set_param("from", core::JsonValue(std::string("market")));
    cache(std::string(kDefaultAction) + "|from|market|en", full_entry());
    const char* json = R"({"id":"n1","type":"acquire-from"})";
    EXPECT_TRUE(find_text(draw(json), "Market Hall"));
    w.store->page_session().set_locale("de");
    EXPECT_TRUE(is_empty_element(draw(json)));
    cache(std::string(kDefaultAction) + "|from|market|de",
          AcquireFromEntry{"Gesehen", "", "Markthalle", "", std::nullopt});
    auto row = draw(json);
    EXPECT_TRUE(find_text(row, "Markthalle"));
    EXPECT_FALSE(find_text(row, "Market Hall"));
}

}  // namespace
