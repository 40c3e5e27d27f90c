/*
 * Checks that facts gathered about a page's nodes never hide a node from the walks that look for
 * it. The first tests feed a parsed tree to PageNodeTypes directly and ask which types, ambient
 * scenes and session readers it holds. The later ones build a store from an app's JSON and call
 * its collecting methods, comparing how many chats, fields, web views, pictures and paths each
 * finds. The last group asks the same of content that changes while the store lives: a page
 * switched to, a page replaced, and props or states written at run time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_node_types.hpp"

namespace {

using namespace store_tests;

// A node of the type sought, buried where a walk prunes or a quick scan could stop short.
struct Hidden {
    const char* where;
    // Holds the word TYPE once, in the place of the type sought; `with_type` puts the real name
    // there.
    const char* page;
};

// The run of equal types ends in a node of another type and has a text with a child of its own, so
// a scan that skips repeated types must still go on to the next sibling and down into the
// children.
const Hidden kHidingPlaces[] = {
    {"deep in the tree",
     R"({"id":"r","children":[{"id":"a","children":[{"id":"b","children":[{"id":"c","children":[
         {"id":"d","children":[{"id":"x","type":"TYPE"}]}]}]}]}]})"},
    {"after a long run of one type",
     R"({"id":"r","children":[{"id":"t1","type":"text"},{"id":"t2","type":"text"},
         {"id":"t3","type":"text","children":[{"id":"t4","type":"text"}]},{"id":"x","type":"TYPE"}]})"},
    {"inside a list's item template",
     R"({"id":"r","children":[{"id":"l","type":"hox-list","children":[
         {"id":"tpl","props":{"role":"item"},"children":[{"id":"x","type":"TYPE"}]}]}]})"},
    {"inside a closed overlay",
     R"({"id":"r","children":[{"id":"o","type":"overlay","children":[{"id":"x","type":"TYPE"}]}]})"},
    {"inside an inactive tab",
     R"({"id":"r","type":"view","props":{"mode":"tabs"},"children":[{"id":"t0"},
         {"id":"t1","children":[{"id":"x","type":"TYPE"}]}]})"},
    {"as the root", R"({"id":"x","type":"TYPE"})"},
};

// Works on its own copy and replaces only the first TYPE. The search is case-sensitive, so the
// JSON key "type" does not match. A text without the word would make `replace` throw, because
// `find` then returns a position past the end.
std::string with_type(std::string text, const std::string& type) {
    text.replace(text.find("TYPE"), 4, type);
    return text;
}

TEST(PageNodeTypes, FindsATypeWhereverItIs) {
    for (const Hidden& place : kHidingPlaces) {
        auto tree = VopJsonNode::deserialize(with_type(place.page, "webview"));
        ASSERT_TRUE(tree.has_value()) << place.where;
        // A fresh object for each page, so that a type found in one hiding place cannot answer for
        // the next.
        runtime::PageNodeTypes types;
        types.add(*tree);
        EXPECT_TRUE(types.holds("webview")) << place.where;
        EXPECT_TRUE(types.holds_any({"chat", "webview"})) << place.where;
        // Neither of these types is in the page, so `holds_any` must not answer yes just because
        // the page holds some type.
        EXPECT_FALSE(types.holds_any({"chat", "input"})) << place.where;
        EXPECT_FALSE(types.names_ambient_scene()) << place.where;
        EXPECT_FALSE(types.reads_session()) << place.where;

        auto header = VopJsonNode::deserialize(with_type(place.page, "app-header"));
        ASSERT_TRUE(header.has_value()) << place.where;
        runtime::PageNodeTypes with_header;
        with_header.add(*header);
        // A header counts as reading the session by its type alone: the sample has no props and
        // names no session value anywhere.
        EXPECT_TRUE(with_header.reads_session()) << place.where;
    }
}

// The prop's kind decides and not its content: an empty string still names a scene, while `true`
// does not. A prop whose name merely begins with "ambient" is not taken for it.
TEST(PageNodeTypes, AmbientSceneIsAStringProp) {
    struct Case {
        const char* props;
        bool names;
    } cases[] = {
        {R"({"ambient":"aurora"})", true},
        {R"({"ambient":""})", true},
        {R"({"ambient":true})", false},
        {R"({"ambientMode":"overlay"})", false},
    };
    for (const Case& c : cases) {
        // The raw text ends right after the key "props", so each case supplies the whole value and
        // the last literal closes the three nested nodes.
        auto tree = VopJsonNode::deserialize(std::string(R"({"id":"r","children":[{"id":"a",
            "children":[{"id":"x","props":)") + c.props + "}]}]}");
        ASSERT_TRUE(tree.has_value()) << c.props;
        runtime::PageNodeTypes types;
        types.add(*tree);
        EXPECT_EQ(types.names_ambient_scene(), c.names) << c.props;
    }
}

// The web view walk takes a theme, but the tests look only at how many islands it returns, so any
// fixed colours will do.
VopTheme plain_theme() {
    VopTheme t{};
    t.bg = 0x101010;
    t.text = 0xF0F0F0;
    return t;
}

// What each walk finds of one shown node of its type, deep in the page, in an open overlay or in
// the wrapper around a page that holds none; the fetch plans' walks also look in closed overlays,
// inactive tabs and item templates.
struct WalkCase {
    const char* what;
    const char* app;
    // The number of results expected from the walks over what is shown. Types that differ in name
    // may count alike: an "agent" is a chat here, and a "textarea" is a field.
    std::size_t chats, inputs, islands;
    bool ambient;
    // What the fetch plans are expected to find. They default to zero, so a case that leaves them
    // out still requires that nothing is to be fetched.
    std::size_t pictures = 0, paths = 0;
};

// One node can count for several walks, and some counts come from something other than a node's
// type. A searchable list is a field, and a list with a source adds a path of its own, so the item
// template case expects one picture and one path. The background of a view and a picture address
// in the page's state are fetched like a media node's source.
const WalkCase kWalkCases[] = {
    {"a chat five levels down",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"b","children":[
         {"id":"c","children":[{"id":"d","children":[{"id":"ch","type":"chat"}]}]}]}]}]}}})",
     1, 0, 0, false},
    {"a field in an open overlay",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"o","type":"overlay",
         "props":{"open":true},"children":[{"id":"f","type":"input"}]}]}]}}})",
     0, 1, 0, false},
    {"a searchable list, its only field",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"l","type":"hox-list",
         "props":{"searchable":"filter"}}]}]}}})",
     0, 1, 0, false},
    {"a web view deep in the page",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"b","children":[
         {"id":"w","type":"webview","props":{"url":"/deep"}}]}]}]}}})",
     0, 0, 1, false},
    {"a web view in an open overlay",
     R"({"pages":{"main":{"id":"r","children":[{"id":"o","type":"overlay","props":{"open":true},
         "children":[{"id":"a","children":[{"id":"w","type":"webview","props":{"url":"/ov"}}]}]}]}}})",
     0, 0, 1, false},
    {"a scene far down",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"b","children":[
         {"id":"s","props":{"ambient":"aurora"}}]}]}]}}})",
     0, 0, 0, true},
    {"the wrapper's chat, field and web view around a bare page",
     R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text"}]}},
         "wrapper":{"id":"wr","children":[{"id":"side","children":[{"id":"ch","type":"agent"},
             {"id":"f","type":"textarea"},{"id":"w","type":"webview","props":{"url":"/wrap"}}]},
           {"id":"slot","$ref":"content"}]}})",
     1, 1, 1, false},
    {"a picture five levels down",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"b","children":[
         {"id":"c","children":[{"id":"d","children":[{"id":"m","type":"media",
           "src":"https://example.org/deep.png"}]}]}]}]}]}}})",
     0, 0, 0, false, 1, 0},
    {"a file preview in a closed overlay",
     R"({"pages":{"main":{"id":"r","children":[{"id":"o","type":"overlay","children":[
         {"id":"p","type":"hox-preview","src":"/docs/closed.txt"}]}]}}})",
     0, 0, 0, false, 0, 1},
    {"a stat and a document's picture in an inactive tab",
     R"j({"pages":{"main":{"id":"r","type":"view","props":{"mode":"tabs"},"children":[{"id":"t0"},
         {"id":"t1","children":[{"id":"s","type":"hox-stat","src":"/docs/tab.txt"},
           {"id":"md","type":"markdown","props":{"content":"![a](https://example.org/md.png)"}}]}]}}})j",
     0, 0, 0, false, 1, 1},
    {"a picture in a list's item template",
     R"({"pages":{"main":{"id":"r","children":[{"id":"l","type":"hox-list","src":"/photos",
         "children":[{"id":"tpl","props":{"role":"item"},"children":[
           {"id":"m","type":"media","src":"https://example.org/tpl.png"}]}]}]}}})",
     0, 0, 0, false, 1, 1},
    {"a view's background deep in the page",
     R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"v","type":"view",
         "props":{"background":{"src":"https://example.org/bg.jpg"}}}]}]}}})",
     0, 0, 0, false, 1, 0},
    {"a selected picture in the page's state",
     R"({"pages":{"main":{"id":"r","state":{"selectedThumbUrl":"https://example.org/sel.jpg"},
         "children":[{"id":"t","type":"text"}]}}})",
     0, 0, 0, false, 1, 0},
    {"the wrapper's logo and preview around a bare page",
     R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text"}]}},
         "wrapper":{"id":"wr","children":[{"id":"h","type":"app-header",
             "props":{"brand":{"logo":"https://example.org/logo.png"}}},
           {"id":"p","type":"hox-preview","src":"/wrap.txt"},{"id":"slot","$ref":"content"}]}})",
     0, 0, 0, false, 1, 1},
    {"nothing of any walk",
     R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text"},{"id":"v","type":"view",
         "props":{"style":{"height":"100%"}}}]}}})",
     0, 0, 0, false},
};

TEST(PageNodeTypes, EachWalkStillFindsItsNodes) {
    for (const WalkCase& c : kWalkCases) {
        // A new store for each case, so that nothing collected for one app can affect the counts
        // of the next.
        auto store = make_store(c.app, "main");
        // All six results are checked for every case. A case written for one walk thus also shows
        // that the other five find no more than it states.
        EXPECT_EQ(store.collect_active_chat_surfaces().size(), c.chats) << c.what;
        EXPECT_EQ(store.collect_active_input_specs().size(), c.inputs) << c.what;
        EXPECT_EQ(store.collect_active_webview_islands(plain_theme()).size(), c.islands) << c.what;
        EXPECT_EQ(store.active_page_has_ambient_fx(), c.ambient) << c.what;
        EXPECT_EQ(store.collect_uncached_media_urls().size(), c.pictures) << c.what;
        EXPECT_EQ(store.collect_uncached_hox_paths().size(), c.paths) << c.what;
    }
}

// The types are read again when another tree is shown: a page switched to, or a page made on
// demand in place of the one shown.
TEST(PageNodeTypes, FollowTheTreeShown) {
    auto store = make_store(
        R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text"}]},
                     "form":{"id":"r2","children":[{"id":"f","type":"input"}]}}})",
        "main");
    // Asked before the page changes, so that an answer kept from "main" would show up as a missing
    // field on "form".
    EXPECT_TRUE(store.collect_active_input_specs().empty());
    store.navigate_to_page("form");
    ASSERT_EQ(store.page_session().current_page(), "form");
    EXPECT_EQ(store.collect_active_input_specs().size(), 1u);

    // Going back must also give the first answer again: the field of "form" may not linger.
    store.navigate_to_page("main");
    EXPECT_TRUE(store.collect_active_input_specs().empty());
    auto made = VopJsonNode::deserialize(
        R"({"id":"r","children":[{"id":"q","type":"textarea"},{"id":"c","type":"chat"}]})");
    ASSERT_TRUE(made.has_value());
    // The new tree takes the place of the shown one under the same page name, so a check that
    // compares names alone would miss the change. The tree is moved in, and `made` must not be
    // read afterwards.
    store.add_generated_page("main", VopPageRef{}, std::move(*made), {});
    // The old tree had only a text, so the field and the chat can come only from the new one.
    EXPECT_EQ(store.collect_active_input_specs().size(), 1u);
    EXPECT_EQ(store.collect_active_chat_surfaces().size(), 1u);
}

// A background written at run time over a view whose tree has none is fetched all the same.
TEST(PageNodeTypes, ABackgroundWrittenAtRunTimeIsFetched) {
    auto store = make_store(
        R"({"pages":{"main":{"id":"r","children":[{"id":"v","type":"view",
            "props":{"style":{"height":"100%"}}}]}}})",
        "main");
    // The first call finds nothing, as the tree has a view without a background. Whatever is
    // remembered from it must not stop the second call from looking at overrides.
    EXPECT_TRUE(store.collect_uncached_media_urls().empty());
    // The override is stored under the node's id and leaves the declared tree as it was, so the
    // types and props read from the tree cannot tell of it.
    store.node_states().override_prop("v", "background",
                                      json(R"({"src":"https://example.org/later.jpg"})"));
    EXPECT_EQ(store.collect_uncached_media_urls(),
              std::vector<std::string>{"https://example.org/later.jpg"});
}

// Whether a page can draw anything of its session, for each way it can, wherever it hides.
TEST(PageNodeTypes, PagesThatReadTheSession) {
    // A session value can be named in several forms: "${session.x}" inside a text, "$session.x" in
    // a condition or an event's step, and "session.x" without a dollar in a prop binding. A header
    // in the page or the wrapper counts without naming any, and so does a page whose manifest
    // entry requires signing in. References to state and arguments alone do not count.
    struct Case {
        const char* what;
        const char* app;
        bool reads;
    } cases[] = {
        {"rows of plain text",
         R"({"pages":{"main":{"id":"r","children":[{"id":"a","type":"text","props":{"content":"one"}},
             {"id":"b","type":"text","props":{"content":"$state.x ${args.y}"}}]}}})",
         false},
        {"a header five levels down",
         R"({"pages":{"main":{"id":"r","children":[{"id":"a","children":[{"id":"b","children":[
             {"id":"c","children":[{"id":"d","children":[{"id":"h","type":"app-header"}]}]}]}]}]}}})",
         true},
        {"a text naming the user",
         R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text",
             "props":{"content":"Hello ${session.displayName}"}}]}}})",
         true},
        {"a condition on signing in, in a closed overlay",
         R"({"pages":{"main":{"id":"r","children":[{"id":"o","type":"overlay","children":[
             {"id":"t","type":"text","visible":"!$session.authenticated"}]}]}}})",
         true},
        {"a step reading the session, in an inactive tab",
         R"({"pages":{"main":{"id":"r","type":"view","props":{"mode":"tabs"},"children":[{"id":"t0"},
             {"id":"t1","children":[{"id":"b","type":"button",
               "events":{"click":{"target":"t1","set":{"who":"$session.did"}}}}]}]}}})",
         true},
        {"a state template in a list's item template",
         R"({"pages":{"main":{"id":"r","children":[{"id":"l","type":"hox-list","children":[
             {"id":"tpl","props":{"role":"item"},"state":{"by":"${session.did}"}}]}]}}})",
         true},
        {"a prop bound to the session",
         R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text",
             "propBind":{"content":"session.displayName"}}]}}})",
         true},
        {"the wrapper's header around a bare page",
         R"({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text"}]}},
             "wrapper":{"id":"wr","children":[{"id":"h","type":"app-header"},
               {"id":"slot","$ref":"content"}]}})",
         true},
        {"a page that needs signing in",
         R"({"manifest":{"defaultPage":"main","pages":{"main":{"tree":"m","requireLogin":true}}},
             "pages":{"main":{"id":"r","children":[{"id":"t","type":"text"}]}}})",
         true},
    };
    for (const Case& c : cases) {
        auto store = make_store(c.app, "main");
        EXPECT_EQ(store.active_page_reads_session(), c.reads) << c.what;
    }
}

// A translation is put into a text before its references are read, and props and states written
// at run time are templates too.
TEST(PageNodeTypes, TranslationsAndRunTimeWritesCanReadTheSession) {
    // The store receives an environment taken from this object, which is static and so outlives
    // the store.
    static FakeWorld world;
    // The raw string needs its delimiter j because the content has a closing parenthesis directly
    // followed by a quote, in "$t(hello)", which would end a plain raw string there.
    const char* plain = R"j({"pages":{"main":{"id":"r","children":[{"id":"t","type":"text",
        "props":{"content":"$t(hello)"}}]}}})j";
    VopAppBundle translated = bundle_from_text(plain);
    // The page's own text names only the key. The session appears in the translation alone, so
    // looking at the tree without the locale would give the wrong answer.
    translated.locales["en"]["hello"] = "Hi ${session.displayName}";
    VopRuntimeStore store(std::move(translated), "main", world.env());
    EXPECT_TRUE(store.active_page_reads_session());

    for (const bool prop : {true, false}) {
        auto written = make_store(plain, "main");
        // The same page without the translation reads nothing of the session. Asking first also
        // makes the store answer once before the write, so the later answer must reflect the
        // change.
        EXPECT_FALSE(written.active_page_reads_session());
        if (prop) {
            // The argument is JSON text, so the inner quotes belong to it and make the value a
            // string.
            written.node_states().override_prop("t", "content", json(R"("Hi ${session.did}")"));
        } else {
            // No text of the page shows the state "who", yet a template written there counts as
            // reading the session.
            written.node_states().apply_state_write("t", "who", json(R"("$session.did")"));
        }
        EXPECT_TRUE(written.active_page_reads_session()) << (prop ? "a prop" : "a state");
    }
}

}  // namespace
