/*
 * Checks the removal of auth capability keys, from one props object and from a whole node tree,
 * and the path check that decides whether an app folder lies in the repo's identity app. Both
 * strippers edit their argument in place, so the strip tests parse fresh JSON, strip it and
 * compare what is left. The path test builds real folders and a symlink, because the answer
 * depends on what exists on disk.
 */
#include "runtime/auth_caps_strip.hpp"

#include <gtest/gtest.h>

#include "support/test_paths.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"

namespace {

namespace fs = std::filesystem;
using core::JsonValue;

TEST(StripAuthCaps, RemovesTheTwelveKeysAndPollServiceCallOnly) {
    auto props = JsonValue::parse(
        R"({"webauthn":1,"formSubmit":1,"popup":1,"postMessageToOpener":1,)"
        R"("postMessageOnSuccess":1,"serviceCall":1,"persistPreference":1,"walletLocale":1,)"
        R"("walletAppInfo":1,"walletMemberAppInfo":1,"mobileFirst":1,"pickFile":1,)"
        R"("poll":{"serviceCall":{"name":"x"},"intervalMs":500,"other":true},"label":"ok",)"
        R"("nested":{"serviceCall":1},"ServiceCall":1})");
    ASSERT_TRUE(props);
    runtime::strip_auth_capability_props_map(props->as_object());
    // Sixteen keys go in and twelve are removed; poll, label, nested and ServiceCall stay.
    EXPECT_EQ(props->as_object().size(), 4u);
    // Removal moves the last key into the freed slot: taking serviceCall out of serviceCall,
    // intervalMs, other puts other first.
    EXPECT_EQ(props->find("poll")->to_string(), R"({"other":true,"intervalMs":500})");
    EXPECT_EQ(props->find("label")->as_string(), "ok");
    // The strip looks inside poll but not inside other objects, and it matches names by case.
    EXPECT_EQ(props->find("nested")->to_string(), R"({"serviceCall":1})");
    EXPECT_TRUE(props->find("ServiceCall"));
}

// Props whose only capability sits in their poll, or that hold a single key among others, lose
// just that, the rest in the order the removal leaves.
TEST(StripAuthCaps, PropsWithOneCapabilityLoseOnlyIt) {
    // In the second row popup sits at index 1, so the last key, c, takes its place and a, popup,
    // b, c becomes a, c, b.
    const struct {
        const char* props;
        const char* stripped;
    } cases[] = {
        {R"({"label":"a","poll":{"serviceCall":1,"intervalMs":5}})",
         R"({"label":"a","poll":{"intervalMs":5}})"},
        {R"({"a":1,"popup":1,"b":2,"c":3})", R"({"a":1,"c":3,"b":2})"},
        {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
    };
    for (const auto& c : cases) {
        auto props = JsonValue::parse(c.props);
        ASSERT_TRUE(props);
        runtime::strip_auth_capability_props_map(props->as_object());
        EXPECT_EQ(props->to_string(), c.stripped) << c.props;
    }
}

TEST(StripAuthCaps, PollOfAnotherKindIsLeftAlone) {
    for (const char* poll : {R"("serviceCall")", "5", R"(["serviceCall"])"}) {
        auto props = JsonValue::parse(std::string(R"({"poll":)") + poll + "}");
        ASSERT_TRUE(props);
        runtime::strip_auth_capability_props_map(props->as_object());
        EXPECT_EQ(props->find("poll")->to_string(), poll);
    }
}

TEST(StripAuthCaps, WholeTreeIncludingChildrenOfNodesWithoutProps) {
    // The middle node has no props, and the walk must still go on to its children.
    auto tree = VopJsonNode::deserialize(
        R"({"type":"view","props":{"popup":1},"state":{"serviceCall":1},"children":[
            {"type":"view","children":[{"type":"action","props":{"webauthn":{},"id":"k"}}]}]})");
    ASSERT_TRUE(tree) << tree.error();
    runtime::strip_auth_caps_in_node(*tree);
    EXPECT_TRUE(tree->props->empty());
    EXPECT_TRUE(tree->state->contains("serviceCall"));
    const auto& leaf = (*(*tree->children)[0].children)[0];
    EXPECT_EQ(JsonValue(*leaf.props).to_string(), R"({"id":"k"})");
}

TEST(TrustedIdentityPath, ResolvesBothPathsAndComparesWholeComponents) {
    test_support::TempDir dir;
    const fs::path repo = dir.path() / "repo";
    const fs::path trusted = repo / "tinkets/identity/.vop";
    fs::create_directories(trusted / "sub");
    // Shares its leading characters with .vop, so a plain string prefix test would accept it.
    fs::create_directories(repo / "tinkets/identity/.vopx");
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(trusted, dir.path() / "link-to-identity");

    // Links and dot-dot are resolved before comparing: sub/.. ends at the identity folder itself.
    // The missing folder is refused although its text lies below an accepted one.
    struct Row {
        fs::path app_dir;
        bool trusted;
    } rows[] = {
        {trusted, true},
        {trusted / "sub", true},
        {trusted / "sub/..", true},
        {dir.path() / "link-to-identity", true},
        {repo / "tinkets/identity/.vopx", false},
        {repo / "tinkets/identity", false},
        {dir.path() / "elsewhere", false},
        {trusted / "missing", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(runtime::is_trusted_identity_vop_path(repo, row.app_dir), row.trusted)
            << row.app_dir;
    }
    EXPECT_FALSE(runtime::is_trusted_identity_vop_path(dir.path() / "no-repo", trusted));
}

}  // namespace
