#pragma once

// Window-manager tests: a store, the real node renderers, leaf "chip" nodes drawn as their id, and
// a wm node drawn through the dispatcher (so its state merges as on a page).

#include <ostream>
#include <string>

#include "render/renderer/render_fixture.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace render_tests {
// Calls print as their operation and arguments when an assertion fails.
inline void PrintTo(const Call& call, std::ostream* out) {
    *out << call.op << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) *out << (i ? ", " : "") << call.args[i];
    *out << ")";
}
}  // namespace render_tests

namespace wm_tests {

using render_tests::Call;
using render_tests::StoreWorld;

class WmTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_modules::register_all_renderers();
        renderer::register_node_renderer(
            "chip", [](const VopJsonNode& node, runtime::PageView, VopTheme,
                       const core::JsonObject&, const core::JsonObject&,
                       const renderer::UiCx&) { return ui::text(node.id).with_id(node.id).h(20); });
    }
    void TearDown() override { app_modules::register_all_renderers(); }

    StoreWorld w{render_tests::kOneViewApp};
    VopTheme theme = VopTheme::from_axes_with_tone({}, {}, {}, false);
    VopJsonNode held;

    // Draws the node (kept alive in the fixture) through the dispatcher.
    ui::Element draw(std::string_view json, const core::JsonObject& scope = {}) {
        held = render_tests::node(json);
        return renderer::render_vop_node(held, *w.store, theme, scope, w.cx());
    }
    std::unique_ptr<ui::Surface> show(std::string_view json, ui::Size size = {1280, 800}) {
        return render_tests::lay_out(draw(json), size);
    }
    std::vector<Call>& calls() { return w.host->calls; }
};

// The text of an element and its descendants, in tree order.
inline std::string deep_text(const ui::Element& e) {
    std::string out = e.text();
    for (const auto& c : e.children) out += deep_text(c);
    return out;
}
// The text under the element with the id ("no element" when there is none).
inline std::string text_of(const ui::Element& root, std::string_view id) {
    auto found = ui::find(root, id);
    return found ? deep_text(*found->element) : "no element";
}

inline Call set_state(std::string id, std::string key, std::string value) {
    return {"vop_set_node_state", {std::move(id), std::move(key), std::move(value)}};
}

}  // namespace wm_tests
