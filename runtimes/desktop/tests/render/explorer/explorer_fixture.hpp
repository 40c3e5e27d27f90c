/*
 * Draws one hox-list node from JSON and gives each click or press back as the list of host calls
 * it caused. A test first fills the store through list and state, then calls draw, which replaces
 * the surface that find, click and press work on, so those need a draw before them. A reference
 * returned by draw ends with the next draw.
 */
#pragma once

// The explorer tests' fixture: a store with listings, the explorer drawn and laid out inside a
// column that counts the presses reaching it, and clicks and presses recorded by the host.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

namespace explorer_tests {

using render_tests::Call;
using render_tests::count_ids_with_prefix;
using render_tests::find_text;
using render_tests::json;
using render_tests::kOneViewApp;
using render_tests::node;
using render_tests::StoreWorld;

// Joins the texts with no separator, so a row with the label "/" and the count 2 reads "/2".
inline std::string text_of(const ui::Element& e) {
    std::string out;
    if (e.has_text()) out += e.text();
    for (const auto& c : e.children) out += text_of(c);
    return out;
}

// Ids of the element's direct children, in order.
inline std::vector<std::string> child_ids(const ui::Element& e) {
    std::vector<std::string> out;
    for (const auto& c : e.children) out.push_back(c.id);
    return out;
}

// Files "f0" ... as a JSON array of entries under /d.
inline std::string files_json(int n) {
    // Entries have the path /d/fN and 10 bytes each; n = 0 gives an empty array.
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += R"({"id":"f)" + std::to_string(i) + R"(","path":"/d/f)" + std::to_string(i) +
               R"(","meta":{"size":10}})";
    }
    return out + "]";
}

inline std::string dir_json(std::string_view name, std::string_view path) {
    return R"({"id":")" + std::string(name) + R"(","path":")" + std::string(path) +
           R"(","meta":{"kind":"dir"}})";
}

class Explorer : public ::testing::Test {
protected:
    StoreWorld w{kOneViewApp};
    VopTheme theme = renderer::page_theme(*w.store);
    // A std::list never moves its items, so earlier nodes keep their addresses as more are added.
    std::list<VopJsonNode> nodes;  // drawn nodes outlive their elements
    std::unique_ptr<ui::Surface> surface;
    // Keeps counting across draws and clicks, so a test sets it to zero before the press it cares
    // about.
    int outer_presses = 0;

    void SetUp() override { app_modules::register_all_renderers(); }

    // A failed assertion here leaves only this helper, not the calling test.
    void list(std::string key, std::string_view entries) {
        auto read = runtime::hox_entries_from_json(json(entries));
        ASSERT_TRUE(read.has_value()) << entries;
        w.store->file_cache().receive_listing(std::move(key), std::move(*read));
    }
    void state(const std::string& id, std::string_view object) {
        store_tests::replace_state(*w.store, id, json(object).as_object());
    }
    // The explorer drawn and laid out inside a column that counts the presses reaching it.
    const ui::Element& draw(std::string_view node_json, ui::Size size = {1280, 800},
                            const core::JsonObject& scope = {}) {
        nodes.push_back(node(node_json));
        auto e = renderer::render_hox_list(nodes.back(), *w.store, theme, scope, w.cx());
        surface = render_tests::lay_out(
            ui::div()
                .flex_col()
                .size_full()
                .on_mouse_down(
                    ui::MouseButton::Left,
                    [this](const ui::MouseEvent&, ui::EventContext&) { ++outer_presses; })
                .child(std::move(e)),
            size);
        // Drops whatever was recorded while drawing, so later comparisons see only the test's own
        // input.
        w.host->calls.clear();
        return surface->root().children.front();
    }
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    // A count of 2 sends the second click of a double click.
    std::vector<Call> click(std::string_view id, int count = 1) {
        w.host->calls.clear();
        EXPECT_TRUE(ui::dispatch_click(*surface, id, count)) << id;
        return w.host->calls;
    }
    // Sends a press and its release and returns the calls from both, whereas outer_presses shows
    // whether the press went on to the column.
    std::vector<Call> press(std::string_view id, ui::MouseButton b = ui::MouseButton::Left) {
        w.host->calls.clear();
        EXPECT_TRUE(ui::dispatch_press(*surface, id, b)) << id;
        ui::dispatch_release(*surface, id, b);
        return w.host->calls;
    }
    ui::Color color(std::uint32_t rgb) const { return ui::Color::rgb(rgb); }
};

}  // namespace explorer_tests
