#pragma once

// Widget tests draw views through the real dispatcher with "chip" nodes standing in for
// content: a 40 px box with the node's id that remembers the theme and context it was given.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "render/renderer/render_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace widget_tests {

struct Seen {
    VopTheme theme;
    core::JsonObject ctx;
};

inline std::map<std::string, Seen>& seen() {
    static std::map<std::string, Seen> probes;
    return probes;
}

inline constexpr const char* kApp =
    R"({"manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"},
        "articles": {"tree": "articles.json"}}},
        "pages": {"home": {"id": "home-root", "type": "view"},
                  "articles": {"id": "articles-root", "type": "view"}}})";

using ui::rgb;

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_modules::register_all_renderers();
        renderer::register_node_renderer(
            "chip",
            [](const VopJsonNode& node, runtime::PageView, VopTheme theme, const core::JsonObject&,
               const core::JsonObject& ctx, const renderer::UiCx&) {
                seen()[node.id] = {theme, ctx};
                return ui::text(node.id).with_id(node.id).h(40);
            });
        seen().clear();
        w.store->page_chrome().set_dark(false);
    }

    render_tests::StoreWorld w{kApp};
    VopTheme theme = VopTheme::from_axes_with_tone({}, {}, {}, false);

    ui::Element render(std::string_view json, const core::JsonObject& ctx = {}) {
        return renderer::render_vop_node_with_ctx(render_tests::node(json), *w.store, theme, {},
                                                  ctx, w.cx());
    }
    std::unique_ptr<ui::Surface> lay_out(std::string_view json, ui::Size size = {1280, 800}) {
        return render_tests::lay_out(render(json), size);
    }
    // The widget's laid-out size inside a page column, where its height is its own.
    ui::Size size_in_column(std::string_view json, float width = 1280) {
        auto s =
            render_tests::lay_out(ui::div().flex_col().w_full().child(render(json)), {width, 3000});
        return s->root().children.front().layout.size;
    }
    void override_prop(std::string_view id, std::string_view key, core::JsonValue v) {
        w.store->node_states().override_prop(std::string(id), std::string(key), std::move(v));
    }
    const std::vector<render_tests::Call>& calls() const { return w.host->calls; }
};

// `n` probes p0, p1, … as a JSON list; `hidden` marks the ones whose `visible` is false.
inline std::string probes(int n, std::initializer_list<int> hidden = {}) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ',';
        s += R"({"id":"p)" + std::to_string(i) + R"(","type":"chip")";
        for (int h : hidden)
            if (h == i) s += R"(,"visible":false)";
        s += '}';
    }
    return s;
}

inline std::string view(std::string_view id, std::string_view props, std::string_view children) {
    return R"({"id":")" + std::string(id) + R"(","type":"view","props":{)" + std::string(props) +
           R"(},"children":[)" + std::string(children) + "]}";
}

// Ids of the probes drawn in the tree, in order.
inline std::string probes_drawn(const ui::Element& e) {
    std::string out;
    auto walk = [&](auto& self, const ui::Element& el) -> void {
        if (el.id.size() >= 2 && el.id[0] == 'p' &&
            std::isdigit(static_cast<unsigned char>(el.id[1]))) {
            if (!out.empty()) out += ' ';
            out += el.id;
        }
        for (const auto& c : el.children) self(self, c);
    };
    walk(walk, e);
    return out;
}

}  // namespace widget_tests
