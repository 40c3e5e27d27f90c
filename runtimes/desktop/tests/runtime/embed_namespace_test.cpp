#include "runtime/embed_namespace.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

namespace {

using test_support::json;

const runtime::EmbedNamespace kPhotos{
    .label = "w", .root_id = "shell", .ids = {"shell", "list", "box"}};

std::vector<VopEventStep> steps(std::string_view text) {
    auto read = VopEventStep::deserialize_list(json(text));
    EXPECT_TRUE(read) << text;
    return read ? std::move(*read) : std::vector<VopEventStep>{};
}

// Every id a step names follows the rename: its target, its reload targets, and those of the
// result and follow-up steps inside it, whichever form the follow-up takes.
TEST(ResolveEmbeddedStepTargets, RenamesEveryIdAStepNames) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {R"([{"target":"box","open":true}])", R"([{"target":"w-box","open":true}])"},
        {R"([{"target":"shell","set":{"state":{"view":"library"}}}])",
         R"([{"target":"w","set":{"state":{"view":"library"}}}])"},
        {R"([{"target":"x","reloadOnSuccess":["list","outside"]}])",
         R"([{"target":"x","reloadOnSuccess":["w-list","outside"]}])"},
        {R"([{"exec":"/a","afterSuccess":{"target":"shell","applyResult":[{"target":"list"}]}}])",
         R"([{"exec":"/a","afterSuccess":{"target":"w","applyResult":[{"target":"w-list"}]}}])"},
        {R"([{"exec":"/a","afterSuccess":[{"target":"box"},{"target":"w-box"}]}])",
         R"([{"exec":"/a","afterSuccess":[{"target":"w-box"},{"target":"w-box"}]}])"},
        {R"([{"exec":"/a","applyResult":[{"target":"list","reloadOnSuccess":["box"]}]}])",
         R"([{"exec":"/a","applyResult":[{"target":"w-list","reloadOnSuccess":["w-box"]}]}])"},
        {R"([{"page":"home"},{"target":"elsewhere"}])",
         R"([{"page":"home"},{"target":"elsewhere"}])"},
    };
    for (const auto& row : rows) {
        auto resolved = steps(row.in);
        runtime::resolve_embedded_step_targets({&kPhotos, 1}, "w-list", resolved);
        EXPECT_EQ(resolved, steps(row.out)) << row.in;
    }
}

TEST(ResolveEmbeddedStepTargets, TheInnermostEmbedHoldingTheOriginDecides) {
    const runtime::EmbedNamespace nested[] = {
        kPhotos, {.label = "w-box", .root_id = "root", .ids = {"root", "list"}}};
    struct Row {
        std::string origin, target, resolved;
    } rows[] = {
        {"w-box-list", "list", "w-box-list"}, {"w-box-list", "root", "w-box"},
        {"w-box-list", "shell", "shell"},  // the outer app's id is not the inner one's
        {"w-box", "list", "w-box-list"},      {"w-list", "list", "w-list"},
        {"w-lists", "list", "list"},  // not a renamed id of the embed
        {"wx-list", "list", "list"},
    };
    for (const auto& row : rows) {
        std::vector<VopEventStep> one(1);
        one[0].target = row.target;
        runtime::resolve_embedded_step_targets(nested, row.origin, one);
        EXPECT_EQ(one[0].target, row.resolved) << row.origin << " → " << row.target;
    }
}

// A target that already names a node of the embed was renamed with its page; an app whose own
// ids happen to look renamed keeps them as they are.
TEST(ResolveEmbeddedStepTargets, ATargetTheEmbedAlreadyHoldsStays) {
    const runtime::EmbedNamespace names{
        .label = "w", .root_id = "root", .ids = {"root", "list", "w-list"}};
    std::vector<VopEventStep> one(1);
    one[0].target = "w-list";
    runtime::resolve_embedded_step_targets({&names, 1}, "w", one);
    EXPECT_EQ(one[0].target, "w-list");
}

}  // namespace
