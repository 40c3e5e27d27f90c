/*
 * Checks that a store can follow a link with a language prefix once the built-in renderers are
 * registered. The same step is sent to one store before registration and to another after it, so
 * the order of the two halves matters.
 */
#include <gtest/gtest.h>

#include "render_fixture.hpp"
#include "render/renderer/builtin_renderers.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"

namespace {

// The links are process-wide: each test starts from the neutral answers and leaves them so.
class BuiltinRenderers : public ::testing::Test {
protected:
    void SetUp() override { runtime::outside_links() = {}; }
    void TearDown() override { runtime::outside_links() = {}; }
};

constexpr std::string_view kBuiltinBundle = R"({
  "manifest": {"defaultPage": "home"},
  "pages": {"home": {"type": "view"}, "about": {"type": "view"}}
})";

TEST_F(BuiltinRenderers, StoreNavigationReachesLocalisedRoutesThroughTheInstalledResolver) {
    auto step =
        *VopEventStep::deserialize(*core::JsonValue::parse(R"({"navigate": "/en/about/"})"));

    render_tests::StoreWorld neutral(kBuiltinBundle);
    neutral.store->dispatch_events({step}, {});
    // Without a resolver /en/about/ matches no page, so the store stays on its default.
    EXPECT_EQ(neutral.store->page_session().current_page(), "home");

    renderer::register_builtin_renderers();
    renderer::register_builtin_renderers();  // a second call changes nothing
    render_tests::StoreWorld installed(kBuiltinBundle);
    installed.store->dispatch_events({step}, {});
    EXPECT_EQ(installed.store->page_session().current_page(), "about");
    // Another language and no trailing slash: the prefix is not tied to the step's /en/.
    EXPECT_TRUE(installed.store->resolves_in_bundle_href("/zh/about"));
}

}  // namespace
