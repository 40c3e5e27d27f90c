// The sign-in card as a peer app's window draws it in place of a page that needs a signed-in user.

#include <gtest/gtest.h>

#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"

namespace {

// Joins the texts of an element and its descendants, parents first. The newline after each one
// keeps a search from matching across two neighbouring elements.
std::string card_text(const ui::Element& e) {
    std::string text = e.text() + "\n";
    for (const ui::Element& child : e.children) text += card_text(child);
    return text;
}

// Follows a refused page from the bundle to the drawn elements. The page has one readable text, so
// finding that text in the output would mean its content got past the access check.
TEST(SignInCardPage, APeerPageThatNeedsSignInDrawsTheCardInTheWindowsLanguage) {
    app_modules::register_all_renderers();
    auto bundle = store_tests::bundle_from_text(R"({
      "appName": "vault",
      "manifest": {"defaultPage": "locked", "title": " Vault ", "locales": ["en", "zh"],
                   "pages": {"locked": {"tree": "p/locked.json", "access": {"requireLogin": true}}}},
      "pages": {"locked": {"id": "locked-root", "type": "view", "children": [
        {"id": "secret", "type": "text", "props": {"content": "Ledger of the vault"}}]}}
    })");
    VopRuntimeStore store(std::move(bundle), std::nullopt);
    store.page_session().open_as_peer_app(PeerTarget{"192.168.1.5", 8080, "vault"});
    // The region matters here: the manifest lists only "zh", and "zh-CN" must still bring the
    // Chinese copy.
    store.page_session().set_locale("zh-CN");
    store.page_session().apply_session_ctx(
        core::JsonValue::parse(R"({"authenticated":false})")->as_object());
    // Stops the test early if the page is not blocked, since the checks below would then be
    // reading the page and not the card.
    ASSERT_TRUE(store.page_blocked_by_access());

    ui::Surface surface;
    surface.set_viewport({1000, 700});
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    const std::string text = card_text(surface.root());
    EXPECT_NE(text.find("需要登录"), std::string::npos) << text;
    EXPECT_NE(text.find("登录后查看此页面。"), std::string::npos);
    EXPECT_NE(text.find("Vault"), std::string::npos);
    // Absence is checked twice, by text here and by the root element's id below, so an empty frame
    // of the refused page would be noticed too.
    EXPECT_EQ(text.find("Ledger of the vault"), std::string::npos) << "nothing of the refused page";
    EXPECT_TRUE(ui::find(surface.root(), "view-page-access-sign-in-card"));
    EXPECT_FALSE(ui::find(surface.root(), "view-locked-root"));

    store.page_session().set_locale("en");
    // The surface still holds the tree rendered for zh-CN, so the page is rendered again before
    // its text is read.
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    EXPECT_NE(card_text(surface.root()).find("Sign in required"), std::string::npos);
}

// The card stands alone in the window: its least height is the window's less 32 px, in any
// window, and a window that grows lays the same tree out taller.
TEST(SignInCardPage, TheCardsLeastHeightFollowsTheWindowsHeight) {
    app_modules::register_all_renderers();
    auto bundle = store_tests::bundle_from_text(R"({
      "appName": "vault",
      "manifest": {"defaultPage": "locked", "locales": ["en"],
                   "pages": {"locked": {"tree": "p/locked.json", "access": {"requireLogin": true}}}},
      "pages": {"locked": {"id": "locked-root", "type": "view", "children": []}}
    })");
    // The locked page has no children here, because only the card's bounds are measured.
    VopRuntimeStore store(std::move(bundle), std::nullopt);
    store.page_session().open_as_peer_app(PeerTarget{"192.168.1.5", 8080, "vault"});
    store.page_session().apply_session_ctx(
        core::JsonValue::parse(R"({"authenticated":false})")->as_object());
    ASSERT_TRUE(store.page_blocked_by_access());

    ui::Surface surface;
    surface.set_viewport({1000, 700});
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    // Looks the card up again on each call, because its bounds change with the viewport. A missing
    // card is reported and then yields an empty rect, so the lambda never dereferences a null
    // result.
    auto card = [&] {
        auto found = ui::find(surface.root(), "view-page-access-sign-in");
        EXPECT_TRUE(found);
        return found ? found->bounds : ui::Rect{};
    };
    EXPECT_FLOAT_EQ(card().height, 700 - 32);
    // Only the viewport changes from here on. The root is not set again, so the new height has to
    // come from laying out the existing tree.
    surface.set_viewport({1000, 1100});
    EXPECT_FLOAT_EQ(card().height, 1100 - 32);
    // Smaller in both directions: the height must shrink to 468 and not stay at the tallest value
    // reached.
    surface.set_viewport({600, 500});
    EXPECT_FLOAT_EQ(card().height, 500 - 32);
}

}  // namespace
