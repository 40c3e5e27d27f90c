/*
 * Checks how a page's explorer settings are applied to its tree of nodes. JSON samples become a
 * node tree and a settings object; the settings are either reduced to a root on their own or
 * applied to the tree in place, and the tests then read the changed nodes. The root decides which
 * sources may stay, while the other settings change actions and flags in the props. Explorer nodes
 * are reached at any depth used here, and a plain text node among them stays as it was.
 */
#include "runtime/page_explorer.hpp"

#include <gtest/gtest.h>

#include "core/vop_node.hpp"

namespace {

using core::JsonValue;

// The error is read only when the check fails, since the message after EXPECT_TRUE is not
// evaluated otherwise. A sample that does not parse is reported and replaced by an empty node, so
// the caller still gets a value.
VopJsonNode tree(std::string_view text) {
    auto node = VopJsonNode::deserialize(text);
    EXPECT_TRUE(node.has_value()) << node.error();
    return node.value_or(VopJsonNode{});
}

// Text that is not valid JSON fails the test and gives an empty object, which has the same content
// as settings of "{}".
core::JsonObject explorer(std::string_view text) {
    auto value = JsonValue::parse(text);
    EXPECT_TRUE(value.has_value() && value->is_object()) << text;
    return value ? value->as_object() : core::JsonObject{};
}

TEST(ExplorerRoot, NormalisedOrRefused) {
    using Kind = runtime::ExplorerRoot::Kind;
    // A clean root is trimmed and gets a slash at both ends, so "docs" and " /docs/ " both become
    // "/docs/". A blank, missing or non-string root counts as none. A segment that is empty, "."
    // or ".." makes the root refused with an empty path; it is not resolved, so "/docs/../etc"
    // does not turn into "/etc/".
    struct Row {
        std::string explorer;
        Kind kind;
        std::string path;
    } rows[] = {
        {R"({"root":"docs"})", Kind::Clean, "/docs/"},
        {R"({"root":"/docs"})", Kind::Clean, "/docs/"},
        {R"({"root":" /docs/ "})", Kind::Clean, "/docs/"},
        {R"({"root":"/a/b"})", Kind::Clean, "/a/b/"},
        {R"({"root":"/"})", Kind::Clean, "/"},
        {R"({"root":"   "})", Kind::None, ""},
        {R"({"root":5})", Kind::None, ""},
        {R"({})", Kind::None, ""},
        {R"({"root":"//"})", Kind::Refused, ""},
        {R"({"root":"/a//b"})", Kind::Refused, ""},
        {R"({"root":"/docs/../etc"})", Kind::Refused, ""},
        {R"({"root":".."})", Kind::Refused, ""},
        {R"({"root":"/./"})", Kind::Refused, ""},
        {R"({"root":"a/./b"})", Kind::Refused, ""},
    };
    for (const auto& row : rows) {
        const auto root = runtime::explorer_root_from(explorer(row.explorer));
        EXPECT_EQ(root.kind, row.kind) << row.explorer;
        EXPECT_EQ(root.path, row.path) << row.explorer;
    }
}

TEST(PageExplorerConfig, SourcesOutsideTheRootMoveToIt) {
    struct Row {
        std::string node;
        std::optional<std::string> src;  // the node's `src` after the walk
        // Empty when the props hold no `src` after the walk. A node with neither source gets the
        // root as its own `src`, and no prop is added for it.
        std::optional<std::string> props_src;
    } rows[] = {
        {R"({"type":"hox-list","src":"/docs"})", "/docs", std::nullopt},
        {R"({"type":"hox-list","src":"/docs/"})", "/docs/", std::nullopt},
        {R"({"type":"hox-list","src":"/docs/a/b"})", "/docs/a/b", std::nullopt},
        {R"({"type":"hox-stat","src":"/documents"})", "/docs/", std::nullopt},
        {R"({"type":"hox-preview","src":"/"})", "/docs/", std::nullopt},
        {R"({"type":"hox-list"})", "/docs/", std::nullopt},
        {R"({"type":"hox-list","props":{"src":"/x"}})", "/docs/", "/docs/"},
        {R"({"type":"hox-list","props":{"src":"/docs/y"}})", std::nullopt, "/docs/y"},
        // The node's own `src` decides; a prop `src` is rewritten only with it.
        {R"({"type":"hox-list","src":"/docs/a","props":{"src":"/x"}})", "/docs/a", "/x"},
        {R"({"type":"hox-list","src":"/x","props":{"src":7}})", "/docs/", "/docs/"},
    };
    for (const auto& row : rows) {
        VopJsonNode node = tree(row.node);
        runtime::apply_page_explorer_config(node, explorer(R"({"root":"docs"})"));
        // Props must exist before the lines below look into them, also for the nodes whose sample
        // declares none.
        ASSERT_TRUE(node.props) << row.node;
        EXPECT_EQ(node.src, row.src) << row.node;
        const JsonValue* props_src = node.props->find("src");
        EXPECT_EQ(props_src ? std::optional(props_src->as_string()) : std::nullopt, row.props_src)
            << row.node;
        // The normalised form is written and not the "docs" of the settings. The slash at its end
        // is what tells "/docs/a" from "/documents", which only begins with the same letters.
        EXPECT_EQ(node.props->find("root")->as_string(), "/docs/") << row.node;
    }
}

TEST(PageExplorerConfig, RootOfSlashOrNoneChangesNoSource) {
    // A root of "/" is clean but holds every path, so it has the same effect here as a blank or
    // missing one: the source stays, and no `root` prop is written.
    for (const char* config : {R"({"root":"/"})", R"({"root":"  "})", R"({})"}) {
        VopJsonNode node = tree(R"({"type":"hox-list","src":"/anywhere"})");
        runtime::apply_page_explorer_config(node, explorer(config));
        EXPECT_EQ(node.src, "/anywhere") << config;
        ASSERT_TRUE(node.props) << "an explorer node always gets props";
        EXPECT_FALSE(node.props->contains("root")) << config;
    }
}

TEST(PageExplorerConfig, UncleanRootConfinesToNothing) {
    VopJsonNode node = tree(R"({"type":"view","children":[
        {"type":"hox-list","src":"/etc","props":{"src":"/etc"}},
        {"type":"hox-stat"}]})");
    runtime::apply_page_explorer_config(node, explorer(R"({"root":"/docs/../../etc"})"));
    const auto& list = (*node.children)[0];
    // A refused root is not treated like a missing one, under which "/etc" would have stayed as it
    // is. The node's source, its prop and the `root` prop all become empty strings, and the stat
    // node, which declares no source, gets the empty `root` as well.
    EXPECT_EQ(list.src, "");
    EXPECT_EQ(list.props->find("src")->as_string(), "");
    EXPECT_EQ(list.props->find("root")->as_string(), "");
    EXPECT_EQ((*node.children)[1].props->find("root")->as_string(), "");
}

TEST(PageExplorerConfig, ReadOnlyRemovesWriteActionsAndShowHiddenOnlyOnLists) {
    VopJsonNode node = tree(R"({"type":"tabs","children":[{"type":"view","children":[
        {"id":"l","type":"hox-list","props":{"actions":["upload","open",{"kind":"move"},"rename"]}},
        {"id":"s","type":"hox-stat","props":{"actions":{"delete":1,"share":2,"mkdir":3,"move":4}}},
        {"id":"p","type":"hox-preview","props":{"actions":"upload"}},
        {"id":"t","type":"text","props":{"actions":["upload"]}}]}]})");
    runtime::apply_page_explorer_config(node,
                                        explorer(R"({"readOnly":true,"showHidden":true})"));
    // The nodes lie two levels down, below a tabs node and a view that are not explorer nodes
    // themselves.
    const auto& nodes = *(*node.children)[0].children;
    // The whole of the props is compared as text, so the order of the keys counts too: what the
    // page declared comes first, then `showHidden`, `readOnly` and `accessMode`.
    auto props = [&](int i) { return JsonValue(*nodes[i].props).to_string(); };
    // From an array only strings that name a write action are removed, so the object with kind
    // "move" stays. In the stat's object the keys decide, and "move" goes along with "delete" and
    // "mkdir". Actions given as a single string are left alone.
    EXPECT_EQ(props(0), R"({"actions":["open",{"kind":"move"}],"showHidden":true,)"
                        R"("readOnly":true,"accessMode":"readonly"})");
    EXPECT_EQ(props(1), R"({"actions":{"share":2},"readOnly":true,"accessMode":"readonly"})");
    EXPECT_EQ(props(2), R"({"actions":"upload","readOnly":true,"accessMode":"readonly"})");
    EXPECT_EQ(props(3), R"({"actions":["upload"]})");
}

TEST(PageExplorerConfig, FalseSettingsNeverResetWhatThePageDeclares) {
    VopJsonNode node = tree(
        R"({"type":"hox-list","props":{"readOnly":true,"showHidden":true,"actions":["upload"]}})");
    runtime::apply_page_explorer_config(node,
                                        explorer(R"({"readOnly":false,"showHidden":"yes"})"));
    // A false `readOnly` and a `showHidden` that is not a boolean both count as not set. The
    // page's own values stay, "upload" is not removed although the node says it is read-only, and
    // no `accessMode` is added.
    EXPECT_EQ(JsonValue(*node.props).to_string(),
              R"({"readOnly":true,"showHidden":true,"actions":["upload"]})");
}

}  // namespace
