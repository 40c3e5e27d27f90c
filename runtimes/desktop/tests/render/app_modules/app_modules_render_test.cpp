// What the app modules bring when the program's start registers them: with the generic renderers
// alone a page of each app draws the generic fallback (or a bare field, an ordinary view, the
// English), and through the app modules' registration it draws the app's own renderer.
// Registrations are process-wide and ctest runs each suite in a process of its own: the first
// test sees the generic registration before the app modules'.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "../renderer/render_fixture.hpp"
#include "ui/native.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/action_presets.hpp"
#include "render/renderer/builtin_renderers.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/store.hpp"

namespace {

constexpr const char* kApp = R"({
  "manifest": {"defaultPage": "home"},
  "pages": {"home": {"id": "home-root", "type": "view"}}
})";

bool has_id_prefix(const ui::Element& root, std::string_view prefix) {
    return render_tests::find_element(
               root, [&](const ui::Element& e) { return e.id.starts_with(prefix); }) != nullptr;
}

struct AppNode {
    std::string_view module;
    std::string_view json;
    // An element id (or its start) only the module's renderer draws.
    std::string_view app_element;
};

constexpr AppNode kAppNodes[] = {
    {"photo studios",
     R"({"id":"story","type":"photo-story","props":{"mode":"slideshow"},"children":[
         {"id":"a","type":"text","props":{"text":"A"}},{"id":"b","type":"text","props":{"text":"B"}}]})",
     "pstory-next-story"},
    {"spatial views", R"({"id":"earth","type":"globe"})", "globe-vp-earth"},
    {"gallery primitives",
     R"({"id":"cards","type":"deck","children":[
         {"id":"c1","type":"text","props":{"text":"1"}},{"id":"c2","type":"text","props":{"text":"2"}}]})",
     "deck-next-cards"},
    {"voice controls: the voice-input node", R"({"id":"say","type":"voice-input"})",
     "vop-vi-mic-say"},
    {"voice controls: a voice-enabled input",
     R"({"id":"title","type":"input","props":{"voice":true}})", "vop-vi-mic-title"},
    {"voice controls: a chat composer",
     R"({"id":"room","type":"chat","props":{"channel":"general"}})", "vop-cb-mic-"},
};

// The fill of a launcher tile of the photos tint.
std::optional<std::uint32_t> photos_tile(const VopTheme& theme) {
    ui::Element e = ui::div();
    return renderer::apply_action_preset(
               e, {.variant = "secondary app-squircle-tile app-tint-photos"}, theme)
        .tile_color;
}

ui::Element draw(const render_tests::StoreWorld& w, std::string_view json) {
    const VopJsonNode node = render_tests::node(json);
    return renderer::render_vop_node_with_ctx(node, *w.store, renderer::page_theme(*w.store), {},
                                              {}, w.cx());
}

TEST(AppModules, EachAppDrawsItsOwnRendererOnlyThroughTheAppModulesRegistration) {
    render_tests::StoreWorld w(kApp);
    // The input shows its voice controls around the live editor the window gives it.
    w.store->text_fields().attach_input(
        "title", false, std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
    constexpr std::string_view kWorldStage = "WORLD STAGE · orthogonal · fog:none";
    const std::string_view stage =
        R"({"id":"stage","type":"view","props":{"variant":"tile-map-stage"}})";

    renderer::register_builtin_renderers();
    for (const auto& app : kAppNodes)
        EXPECT_FALSE(has_id_prefix(draw(w, app.json), app.app_element))
            << app.module << " drawn by the generic renderers alone";
    EXPECT_TRUE(has_id_prefix(draw(w, kAppNodes[0].json), "vop-fallback-story"));
    EXPECT_EQ(draw(w, stage).id, "view-stage");
    EXPECT_EQ(renderer::ui_text("Albums & Libraries", "zh"), "Albums & Libraries");
    EXPECT_EQ(renderer::ui_text("3D Globe", "zh-CN"), "3D Globe");
    const VopTheme theme = renderer::page_theme(*w.store);
    EXPECT_EQ(photos_tile(theme), theme.accent);

    app_modules::register_all_renderers();
    const auto tables = renderer::ui_text_tables().size();
    app_modules::register_all_renderers();  // a second call changes nothing
    EXPECT_EQ(renderer::ui_text_tables().size(), tables);
    for (const auto& app : kAppNodes) {
        const ui::Element drawn = draw(w, app.json);
        EXPECT_TRUE(has_id_prefix(drawn, app.app_element)) << app.module;
        EXPECT_FALSE(has_id_prefix(drawn, "vop-fallback-")) << app.module;
    }
    EXPECT_TRUE(render_tests::find_text(draw(w, stage), kWorldStage));
    EXPECT_EQ(renderer::ui_text("Albums & Libraries", "zh"), "相册与图库");
    EXPECT_EQ(renderer::ui_text("3D Globe", "zh-CN"), "3D 地球");
    EXPECT_EQ(renderer::ui_text("3D Globe", "en"), "3D Globe");
    EXPECT_EQ(photos_tile(theme), 0xff6b6bu);
}

// Each text has one Chinese: an app's table that repeated a text of another table would leave
// which one a page shows to the order of registration.
TEST(AppModules, NoTextIsInTwoTables) {
    app_modules::register_all_renderers();
    std::set<std::string_view> seen;
    for (const auto table : renderer::ui_text_tables()) {
        EXPECT_TRUE(renderer::ui_texts_sorted(table));
        for (const auto& pair : table)
            EXPECT_TRUE(seen.insert(pair.english).second) << pair.english;
    }
    EXPECT_GE(renderer::ui_text_tables().size(), 3u);
}

}  // namespace
