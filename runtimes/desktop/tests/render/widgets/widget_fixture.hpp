#pragma once

// What the data-widget render tests share: a store with a fixed wall clock, nodes drawn through
// the dispatcher, the texts of a tree and clipboard capture.

#include <memory>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace render_tests {

class WidgetTest : public ::testing::Test {
protected:
    StoreWorld w{R"({"appName":"notes-app","manifest":{"defaultPage":"home","palette":"blue",
                   "pages":{"home":{"tree":"home.json"}}},
                   "pages":{"home":{"id":"home-root","type":"view"}}})"};
    VopTheme theme = renderer::page_theme(*w.store);
    std::vector<std::string> clipboard;

    void SetUp() override { app_modules::register_all_renderers(); }

    ui::Element draw(const VopJsonNode& n, const core::JsonObject& ctx = {},
                     const core::JsonObject& scope = {}) {
        return renderer::render_vop_node_with_ctx(n, *w.store, theme, scope, ctx, w.cx());
    }
    ui::Element draw(std::string_view json_node, const core::JsonObject& ctx = {}) {
        return draw(node(json_node), ctx);
    }
    std::unique_ptr<ui::Surface> surface(ui::Element root, ui::Size size = {1280, 800}) {
        auto s = lay_out(std::move(root), size);
        s->on_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
        return s;
    }
    // The milliseconds of the store's wall clock.
    std::int64_t now_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   w.world.wall.time_since_epoch())
            .count();
    }
};

// The texts of every text leaf, depth first, joined by "|".
inline void collect_texts(const ui::Element& e, std::vector<std::string>& out) {
    if (e.has_text()) out.push_back(e.text());
    for (const auto& c : e.children) collect_texts(c, out);
}
inline std::string all_text(const ui::Element& e) {
    std::vector<std::string> out;
    collect_texts(e, out);
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? "|" : "") + out[i];
    return joined;
}

using ui::rgb;

// Ids of every element, depth first.
inline void collect_ids(const ui::Element& e, std::vector<std::string>& out) {
    if (!e.id.empty()) out.push_back(e.id);
    for (const auto& c : e.children) collect_ids(c, out);
}
inline std::vector<std::string> all_ids(const ui::Element& e) {
    std::vector<std::string> out;
    collect_ids(e, out);
    return out;
}

}  // namespace render_tests
