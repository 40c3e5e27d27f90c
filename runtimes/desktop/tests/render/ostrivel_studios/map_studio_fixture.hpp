#pragma once

// The map studio tests' fixture: the studio fixture's store, nodes kept at stable addresses (the
// island key holds the node's identity), trees laid out on a surface, and photos written as
// short JSON texts into the default space.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "studio_fixture.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "render/spatial_astral/map_view.hpp"

namespace studio_tests {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::Call;
using render_tests::rgb;

class MapStudio : public Studio {
protected:
    VopTheme theme = renderer::page_theme(*w.store);
    std::unique_ptr<ui::Surface> surface;
    std::list<VopJsonNode> nodes;

    void SetUp() override {
        Studio::SetUp();
        app_modules::register_all_renderers();
    }
    const VopJsonNode& keep(std::string_view json_node) {
        nodes.push_back(node(json_node));
        return nodes.back();
    }
    // The photos of the default space, one JSON object text each.
    void photos(const std::vector<std::string>& contents) {
        std::vector<HoxEntry> entries;
        for (std::size_t i = 0; i < contents.size(); ++i)
            entries.push_back(photo(contents[i], "p" + std::to_string(i)));
        cache("/spaces/default/views/photos", std::move(entries));
    }
    void override_prop(const std::string& id, const std::string& key, std::string_view value) {
        w.store->node_states().override_prop(id, key, json(value));
    }
    const ui::Element& lay(ui::Element e, ui::Size size = {1100, 900}) {
        surface =
            render_tests::lay_out(ui::div().flex_col().w(size.width).child(std::move(e)), size);
        w.host->calls.clear();
        w.host->dispatched_steps.clear();
        return surface->root().children.front();
    }
    bool click(std::string_view id) { return ui::dispatch_click(*surface, id); }
    std::optional<ui::Element> studio(const VopJsonNode& n, const core::JsonObject& scope = {},
                                      const core::JsonObject& ctx = {}) {
        // The studio registered for the map's variant, as the map renderer finds it.
        const auto variant = spatial_astral::map_variant(n, *w.store);
        const auto* app = variant ? renderer::find_node_variant("map", *variant) : nullptr;
        if (!app || !app->render) return std::nullopt;
        return app->render(n, *w.store, theme, scope, ctx, w.cx());
    }
};

}  // namespace studio_tests
