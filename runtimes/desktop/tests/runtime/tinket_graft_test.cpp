/*
 * Checks how an embedded page's JSON tree is folded into the page that hosts it: ids gain the
 * label and a dash, and references and "$t(...)" keys are rewritten to match. Two tests call
 * rewrite_value_strings directly; the others build an embed node and a page tree with node(), pass
 * both to graft_embedded_page_json and read the returned tree through find() and child(). Props
 * are often compared as serialized text, so the order of members is part of what is checked. Each
 * test builds its own input, so they can run in any order.
 */
#include "runtime/tinket_graft.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using core::JsonValue;

using test_support::json;

// Each row rewrites one string with the label "news". A "$t(" key is trimmed and gets the prefix
// "news." unless it already starts with that, dot included: "news.title" stays, while "newsy"
// becomes "news.newsy". An empty, blank or unclosed key leaves the text exactly as it was.
TEST(RewriteValueStrings, ReferencePatterns) {
    // The label itself is in this set, so the rows "$input.news" and "$session.statePath/news"
    // show that an id equal to the label is left alone and does not become "news-news".
    const runtime::IdSet embedded{"email", "list", "news", ""};
    // "$args." references follow this smaller set, not the one above: "$args.email" becomes
    // "$args.news-email", but "$args.list" stays although "list" is an embedded id.
    const runtime::IdSet mirrored{"email"};
    // A reference has to match an id as a whole name. In "$args.email.value" the name ends at the
    // next dot and in "$$args.email$" at the closing "$", so both change, while "$args.emailx" is
    // a different name and stays.
    struct Row {
        std::string in;
        // Decides whether "$input." references are renamed. The two "$input.email" rows differ
        // only in this flag: false keeps the text, true gives "$input.news-email".
        bool in_events;
        std::string out;
    } rows[] = {
        {"$t(title)", false, "$t(news.title)"},
        {"$t( title )", false, "$t(news.title)"},
        {"a $t(x) b $t(y)", false, "a $t(news.x) b $t(news.y)"},
        {"$t(newsy)", false, "$t(news.newsy)"},
        {"$t(news.title)", false, "$t(news.title)"},
        {"$t()", false, "$t()"},
        {"$t(   )", false, "$t(   )"},
        {"$t(title", false, "$t(title"},
        // The first ")" ends the key.
        {"$t(a(b))", false, "$t(news.a(b))"},
        {"$args.email", false, "$args.news-email"},
        {"$args.email.value", false, "$args.news-email.value"},
        {"$args.emailx", false, "$args.emailx"},
        {"$args.list", false, "$args.list"},
        {"$args.", false, "$args."},
        {"$input.email", false, "$input.email"},
        {"$input.email", true, "$input.news-email"},
        {"$input.news", true, "$input.news"},
        {"$input.other", true, "$input.other"},
        {"$session.statePath/list/x", false, "$session.statePath/news-list/x"},
        {"$session.statePath/news", false, "$session.statePath/news"},
        {"$$args.email$", false, "$$args.news-email$"},
        {"no references", false, "no references"},
    };
    for (const auto& row : rows) {
        JsonValue value(row.in);
        // The rewrite changes the value in place, so every row starts from a fresh JsonValue.
        runtime::rewrite_value_strings(value, "news", embedded, mirrored, row.in_events);
        EXPECT_EQ(value, JsonValue(row.out)) << row.in;
    }
}

// Both id sets are empty, so only the "$t(...)" rule can act. The object key has the same text as
// the values beside it, which shows that keys are skipped and not merely unmatched; the number,
// null and boolean pass through unchanged.
TEST(RewriteValueStrings, WalksListsAndObjectValuesButNeverKeys) {
    JsonValue value = json(R"j({"$t(k)":["$t(k)",{"x":"$t(k)"},5,null,true]})j");
    runtime::rewrite_value_strings(value, "w", {}, {}, false);
    EXPECT_EQ(value.to_string(), R"j({"$t(k)":["$t(w.k)",{"x":"$t(w.k)"},5,null,true]})j");
}

// Apart from id, type and children, the members hold JSON text that node() parses, so a string
// value needs its own quotes inside the literal, as in src = R"("/")". The default "null" stands
// for an absent member. Designated initializers must name the members in the order declared here.
struct NodeSpec {
    std::string id;
    std::string type;
    std::string props = "null";
    core::JsonArray children = {};
    std::string events = "null";
    std::string src = "null";
    std::string visible = "null";
};

// A node as the node writer gives it: all twelve keys, absent members as null.
JsonValue node(const NodeSpec& spec) {
    core::JsonObject o;
    o.insert_or_assign("id", spec.id);
    o.insert_or_assign("type", spec.type);
    o.insert_or_assign("$ref", nullptr);
    o.insert_or_assign("props", json(spec.props));
    o.insert_or_assign("src", json(spec.src));
    o.insert_or_assign("bind", nullptr);
    o.insert_or_assign("propBind", nullptr);
    o.insert_or_assign("state", nullptr);
    o.insert_or_assign("visible", json(spec.visible));
    o.insert_or_assign("events", json(spec.events));
    // An empty list is written as null and not as [], so a leaf carries an absent children member.
    o.insert_or_assign("children", spec.children.empty() ? JsonValue() : JsonValue(spec.children));
    o.insert_or_assign("testId", nullptr);
    return JsonValue(std::move(o));
}

// The node must have children, because node() stores null for a leaf and null is no array. The
// result refers into n, so tests keep the grafted tree in a local variable while they read from
// it.
const JsonValue& child(const JsonValue& n, std::size_t i) {
    return n.find("children")->as_array().at(i);
}

// The page covers the different kinds of id: "feed-home" is the root, "list" is a plain id, and
// "email" is also the name of its own input. That last match is what makes "$args.email" follow
// the rename while "$args.list" does not.
TEST(GraftEmbeddedPage, NamespacesIdsReferencesAndTranslationKeys) {
    const JsonValue embed =
        node({.id = "news", .type = "tinket-embed", .props = R"({"tinket":"feed-reader"})"});
    const JsonValue page = node({
        .id = "feed-home",
        .type = "view",
        .props = R"j({"title":"$t(title)"})j",
        .children =
            {
                node({.id = "list", .type = "hox-list", .props = R"j({"label":"$t( title )"})j"}),
                node({.id = "email",
                      .type = "input",
                      .props = R"({"name":"email","validates":["email","elsewhere"]})"}),
                node({.id = "send",
                      .type = "action",
                      .props = R"({"content":"$args.email $args.list","targetInputId":"email",)"
                               R"("expandTarget":"feed-home","applyResult":[{"target":"list"}]})",
                      .events = R"({"click":[{"target":"email","set":"$input.email",)"
                                R"("afterSuccess":{"target":"list","reloadOnSuccess":)"
                                R"(["email","other"]}},{"target":"outside"}]})"}),
            },
        .visible = R"("$session.statePath/email")",
    });
    const JsonValue out = runtime::graft_embedded_page_json(embed, page, "news");

    // The root takes the bare label, "feed-home" to "news", where the other nodes get the label, a
    // dash and their old id.
    EXPECT_EQ(*out.find("id"), JsonValue("news"));
    EXPECT_EQ(out.find("props")->find("title")->as_string(), "$t(news.title)");
    // The visibility expression is rewritten as well as the props: the path segment "email"
    // becomes "news-email".
    EXPECT_EQ(out.find("visible")->as_string(), "$session.statePath/news-email");
    const JsonValue& list = child(out, 0);
    EXPECT_EQ(list.find("id")->as_string(), "news-list");
    EXPECT_EQ(list.find("props")->find("label")->as_string(), "$t(news.title)");
    const JsonValue& email = child(out, 1);
    EXPECT_EQ(email.find("id")->as_string(), "news-email");
    // The field name moves together with the id it equals. In the "validates" list each entry is
    // looked up by itself, so "elsewhere", which is no id of the page, stays.
    EXPECT_EQ(email.find("props")->to_string(),
              R"({"name":"news-email","validates":["news-email","elsewhere"]})");
    const JsonValue& send = child(out, 2);
    const JsonValue& props = *send.find("props");
    // Only mirrored ids (form fields named like their id) follow "$args.".
    EXPECT_EQ(props.find("content")->as_string(), "$args.news-email $args.list");
    // These props hold plain ids with no "$" marker, so they are renamed because of the prop they
    // stand in and because the page has such an id.
    EXPECT_EQ(props.find("targetInputId")->as_string(), "news-email");
    // The embedded page's root id maps to the label.
    EXPECT_EQ(props.find("expandTarget")->as_string(), "news");
    EXPECT_EQ(props.find("applyResult")->to_string(), R"([{"target":"news-list"}])");
    // The rename reaches through nested handlers: the click target, then "afterSuccess", then the
    // entries of "reloadOnSuccess". "$input.email" changes here because it stands inside events.
    // "other" and "outside" are not ids of the page, so they still point at whatever the host has
    // under those names.
    EXPECT_EQ(send.find("events")->to_string(),
              R"({"click":[{"target":"news-email","set":"$input.news-email","afterSuccess":)"
              R"({"target":"news-list","reloadOnSuccess":["news-email","other"]}},)"
              R"({"target":"outside"}]})");
}

// An overlay names the list it shows by id, and the namespace the graft reports renames the
// page's own ids exactly as the graft did.
TEST(GraftEmbeddedPage, AnOverlaysListAndTheReportedNamespaceFollowTheRename) {
    const JsonValue embed = node({.id = "w", .type = "tinket-embed"});
    const JsonValue page = node({
        .id = "shell",
        .type = "view",
        .children = {node({.id = "library", .type = "hox-list"}),
                     node({.id = "box",
                           .type = "overlay",
                           .props = R"({"source":"library","listTarget":"shell",)"
                                    R"("target":"elsewhere"})"})},
    });
    // The optional fourth argument is an output that the graft fills; the other tests leave it
    // out.
    runtime::EmbedNamespace names;
    const JsonValue out = runtime::graft_embedded_page_json(embed, page, "w", &names);
    // "library" gets the prefix, "shell" is the root and becomes the bare label "w", and
    // "elsewhere" is unknown to the page and stays.
    EXPECT_EQ(child(out, 1).find("props")->to_string(),
              R"({"source":"w-library","listTarget":"w","target":"elsewhere"})");
    EXPECT_EQ(names.label, "w");
    EXPECT_EQ(names.root_id, "shell");
    // The set keeps the ids as the page wrote them, before any prefix, and includes the root.
    EXPECT_EQ(names.ids, (runtime::IdSet{"shell", "library", "box"}));
    EXPECT_EQ(names.host_id("shell"), out.find("id")->as_string());
    EXPECT_EQ(names.host_id("library"), child(out, 0).find("id")->as_string());
    EXPECT_EQ(names.host_id("box"), child(out, 1).find("id")->as_string());
    // An id the page does not have gives nullopt and not "w-elsewhere", so a caller can tell an
    // embedded id from a foreign one.
    EXPECT_EQ(names.host_id("elsewhere"), std::nullopt);
}

// "f" is an id of the page, yet "$input.f" stays because it stands in props. Inside events the
// same kind of reference is renamed, as the "send" node above shows.
TEST(GraftEmbeddedPage, InputReferencesOutsideEventsStay) {
    const JsonValue embed = node({.id = "w", .type = "tinket-embed"});
    const JsonValue page = node({.id = "root",
                                 .type = "view",
                                 .props = R"({"content":"$input.f"})",
                                 .children = {node({.id = "f", .type = "input"})}});
    const JsonValue out = runtime::graft_embedded_page_json(embed, page, "w");
    EXPECT_EQ(out.find("props")->find("content")->as_string(), "$input.f");
}

// An empty id is handled like any other child id: the label, the dash and nothing after it give
// "w-". The empty "targetInputId" matches that id and is renamed with it, so the two still agree.
TEST(GraftEmbeddedPage, EmptyIdsTakeTheLabelAndADash) {
    const JsonValue embed = node({.id = "w", .type = "tinket-embed"});
    const JsonValue page = node({.id = "root",
                                 .type = "view",
                                 .props = R"({"targetInputId":""})",
                                 .children = {node({.id = "", .type = "text"})}});
    const JsonValue out = runtime::graft_embedded_page_json(embed, page, "w");
    EXPECT_EQ(child(out, 0).find("id")->as_string(), "w-");
    EXPECT_EQ(out.find("props")->find("targetInputId")->as_string(), "w-");
}

TEST(GraftEmbeddedPage, EmbedPropsVisibilityAndMergeOrder) {
    const JsonValue embed = node({
        .id = "w",
        .type = "tinket-embed",
        .props = R"({"tinket":"feed","page":"home","style":{"flex":1},"title":"Mine",)"
                 R"("embedHeader":"x"})",
        .visible = R"("$state.open")",
    });
    // The page root has no props, so it takes those of the embed in their order, without "tinket"
    // and "page". The embed's visibility is used too, since this root has none of its own.
    const JsonValue bare =
        runtime::graft_embedded_page_json(embed, node({.id = "r", .type = "view"}), "w");
    EXPECT_EQ(bare.find("props")->to_string(),
              R"({"style":{"flex":1},"title":"Mine","embedHeader":"x"})");
    EXPECT_EQ(bare.find("visible")->as_string(), "$state.open");

    // The page's members come first and keep their places, but the embed wins where both give a
    // key: "title" stays in front with the value "Mine". The keys found only on the embed, "style"
    // and "embedHeader", are appended after "gap".
    const JsonValue merged = runtime::graft_embedded_page_json(
        embed, node({.id = "r", .type = "view", .props = R"({"title":"Theirs","gap":4})"}), "w");
    EXPECT_EQ(merged.find("props")->to_string(),
              R"({"title":"Mine","gap":4,"style":{"flex":1},"embedHeader":"x"})");

    // With no props on either side the result stays null and does not become an empty object.
    const JsonValue no_props = runtime::graft_embedded_page_json(
        node({.id = "w", .type = "tinket-embed"}), node({.id = "r", .type = "view"}), "w");
    EXPECT_TRUE(no_props.find("props")->is_null());
}

// "serviceCall" and "webauthn" are taken out of the root and of its child, and also from inside
// the nested "poll" object. Their neighbours "keep" and "intervalMs" survive, so only the named
// members go and not the object around them.
TEST(GraftEmbeddedPage, AuthCapabilitiesAreRemovedFromEveryGraftedNode) {
    const JsonValue embed = node({.id = "w", .type = "tinket-embed"});
    const JsonValue page = node({
        .id = "r",
        .type = "view",
        .props = R"({"serviceCall":{"x":1},"keep":1})",
        .children = {node({.id = "b",
                           .type = "action",
                           .props = R"({"webauthn":true,"poll":{"serviceCall":"s","intervalMs":5}})"})},
    });
    const JsonValue out = runtime::graft_embedded_page_json(embed, page, "w");
    EXPECT_EQ(out.find("props")->to_string(), R"({"keep":1})");
    EXPECT_EQ(child(out, 0).find("props")->to_string(), R"({"poll":{"intervalMs":5}})");
}

// Two nodes share the id "primary-list": the nested one has the source "/", the direct child
// "/docs". A seed replaces only a "/" on a node with that id, so "/docs" is kept, and "other-list"
// keeps its "/" because its id differs.
TEST(GraftEmbeddedPage, SourceSeedReachesTheRootAndNestedPrimaryLists) {
    const JsonValue page = node({
        .id = "r",
        .type = "view",
        .children =
            {
                node({.id = "wrap",
                      .type = "view",
                      .children = {node({.id = "primary-list", .type = "hox-list", .src = R"("/")"}),
                                   node({.id = "other-list", .type = "hox-list", .src = R"("/")"})}}),
                node({.id = "primary-list", .type = "hox-list", .src = R"("/docs")"}),
            },
    });
    // The seed comes from the embed's src member or, in the second row, from a "src" prop while
    // the member is null. Surrounding blanks are trimmed, so " /shared/photos " gives
    // "/shared/photos". A plain "/", a blank string and a path without a leading slash give no
    // seed.
    struct Row {
        std::string embed_src_member;
        std::string embed_props;
        std::optional<std::string> seeded;
    } rows[] = {
        {R"(" /shared/photos ")", "null", "/shared/photos"},
        {"null", R"({"src":"/shared/photos"})", "/shared/photos"},
        {R"("/")", "null", std::nullopt},
        {R"("   ")", "null", std::nullopt},
        {R"("relative")", "null", std::nullopt},
    };
    for (const auto& row : rows) {
        const JsonValue embed = node({.id = "w",
                                      .type = "tinket-embed",
                                      .props = row.embed_props,
                                      .src = row.embed_src_member});
        const JsonValue out = runtime::graft_embedded_page_json(embed, page, "w");
        const JsonValue& nested_primary = child(child(out, 0), 0);
        if (row.seeded) {
            // The root receives the seed too, although the page gave it no source at all.
            EXPECT_EQ(out.find("src")->as_string(), *row.seeded);
            EXPECT_EQ(nested_primary.find("src")->as_string(), *row.seeded);
        } else {
            // Without a seed the tree keeps its own sources: null on the root and "/" on the
            // nested list.
            EXPECT_TRUE(out.find("src")->is_null()) << row.embed_src_member;
            EXPECT_EQ(nested_primary.find("src")->as_string(), "/");
        }
        EXPECT_EQ(child(child(out, 0), 1).find("src")->as_string(), "/");
        EXPECT_EQ(child(out, 1).find("src")->as_string(), "/docs");
    }
}

// In compact mode a header loses its brand and its "theme-toggle", "user-menu" and "menu" actions.
// "h1" has nothing left after that and is dropped, while "h2" still has its nav and the "share"
// action. The locale switcher, the theme toggle action and the brand text of the shell bar are
// removed as whole nodes.
TEST(GraftEmbeddedPage, CompactHeadersDropHostChrome) {
    const JsonValue page = node({
        .id = "r",
        .type = "view",
        .children =
            {
                node({.id = "h1",
                      .type = "app-header",
                      .props = R"({"brand":"Feed","actions":[{"kind":"theme-toggle"},)"
                               R"({"kind":"user-menu"}]})"}),
                node({.id = "h2",
                      .type = "app-header",
                      .props = R"({"brand":"Feed","nav":[{"page":"a"}],"actions":)"
                               R"([{"kind":"menu"},{"kind":"share"}]})"}),
                node({.id = "ls", .type = "locale-switcher"}),
                node({.id = "tt", .type = "action", .props = R"({"actionKind":"theme-toggle"})"}),
                node({.id = "body",
                      .type = "view",
                      .children = {node({.id = "brand",
                                         .type = "text",
                                         .props = R"({"variant":"app-shell-bar-brand"})"}),
                                   node({.id = "h3",
                                         .type = "app-header",
                                         .props = R"({"search":true})"}),
                                   node({.id = "h4", .type = "app-header"})}}),
            },
    });
    // The prop "embedHeader" with the value "compact" is what turns the removal on.
    const JsonValue embed =
        node({.id = "w", .type = "tinket-embed", .props = R"({"embedHeader":"compact"})"});
    const JsonValue out = runtime::graft_embedded_page_json(embed, page, "w");
    const auto& kept = out.find("children")->as_array();
    // Of the five children "h1", "ls" and "tt" go, which leaves "h2" and "body". A fatal check is
    // needed because the next lines index into the list.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].find("id")->as_string(), "w-h2");
    // "actions" stands before "nav" here although the page wrote them the other way round; the
    // comparison is on text, so that order counts.
    EXPECT_EQ(kept[0].find("props")->to_string(),
              R"({"actions":[{"kind":"share"}],"nav":[{"page":"a"}],"variant":"compact"})");
    // The same rules apply below the top level: the brand text is gone from "body", and "h3" is
    // kept for its search and marked compact.
    const auto& body = kept[1].find("children")->as_array();
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0].find("props")->to_string(), R"({"search":true,"variant":"compact"})");
    // A header without props stays as it is.
    EXPECT_EQ(body[1].find("id")->as_string(), "w-h4");
    EXPECT_TRUE(body[1].find("props")->is_null());

    // The same page under an embed without "embedHeader" keeps all five children.
    const JsonValue plain =
        runtime::graft_embedded_page_json(node({.id = "w", .type = "tinket-embed"}), page, "w");
    EXPECT_EQ(plain.find("children")->as_array().size(), 5u);
}

}  // namespace
