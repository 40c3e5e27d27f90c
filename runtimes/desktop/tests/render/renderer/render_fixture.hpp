#pragma once

// Shared pieces of the renderer tests: a host that records every call, stores built from a small
// JSON bundle document with a hand-moved clock, and trees laid out on a real surface.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "voice/voice_target.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/gesture_states.hpp"
#include "runtime/store_fixture.hpp"

namespace render_tests {

// Event steps as compact JSON text, each step with only the fields it holds.
inline std::string steps_json(const renderer::EventSteps& steps) {
    core::JsonArray out;
    for (const auto& step : steps) {
        const core::JsonValue all = step.to_value();
        core::JsonObject fields;
        for (const auto& [key, value] : all.as_object())
            if (!value.is_null()) fields.insert_or_assign(key, value);
        out.emplace_back(std::move(fields));
    }
    return core::JsonValue(std::move(out)).to_string();
}

// Each call as its operation name and its arguments as texts (JSON values written compactly).
struct Call {
    std::string op;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
};

class RecordingHost : public renderer::VopHost {
public:
    std::vector<Call> calls;
    // The steps of each `vop_dispatch_events`, as steps_json writes them.
    std::vector<std::string> dispatched_steps;
    // The result steps of each `vop_exec_action`, as steps_json writes them, and its reload
    // targets, immediate steps and call context as one text.
    std::vector<std::string> exec_result_steps;
    std::vector<std::string> exec_extras;

    void vop_open_href(std::string href) override { rec("vop_open_href", {href}); }
    void vop_switch_page(std::string page_id) override { rec("vop_switch_page", {page_id}); }
    void vop_navigate_back() override { rec("vop_navigate_back", {}); }
    void vop_set_locale(std::string locale) override { rec("vop_set_locale", {locale}); }
    void vop_toggle_theme() override { rec("vop_toggle_theme", {}); }
    void vop_open_login() override { rec("vop_open_login", {}); }
    void vop_close_login() override { rec("vop_close_login", {}); }
    void vop_start_browser_login(std::string id) override { rec("vop_start_browser_login", {id}); }
    void vop_logout() override { rec("vop_logout", {}); }
    void vop_user_menu_item(std::shared_ptr<const session_header::UserMenuTarget>) override {
        rec("vop_user_menu_item", {});
    }
    void vop_open_daemon_page(std::string path) override { rec("vop_open_daemon_page", {path}); }
    void vop_close_daemon_page() override { rec("vop_close_daemon_page", {}); }
    void vop_set_node_state(std::string id, std::string key, core::JsonValue v) override {
        rec("vop_set_node_state", {id, key, v.to_string()});
    }
    void vop_set_node_prop(std::string id, std::string prop, core::JsonValue v) override {
        rec("vop_set_node_prop", {id, prop, v.to_string()});
    }
    void vop_dispatch_events(std::string origin, renderer::EventSteps steps,
                             core::JsonObject args) override {
        dispatched_steps.push_back(steps_json(steps));
        rec("vop_dispatch_events",
            {origin, std::to_string(steps.size()), core::JsonValue(std::move(args)).to_string()});
    }
    void vop_focus_input(std::string id, ui::Window*) override { rec("vop_focus_input", {id}); }
    void vop_select_tab(std::string id, std::uint64_t i) override {
        rec("vop_select_tab", {id, std::to_string(i)});
    }
    void vop_select_item(std::string list, std::string path, renderer::EventSteps,
                         core::JsonObject) override {
        rec("vop_select_item", {list, path});
    }
    void vop_toggle_select_template_item(std::string list, std::string key, renderer::EventSteps,
                                         renderer::EventSteps, core::JsonObject) override {
        rec("vop_toggle_select_template_item", {list, key});
    }
    void vop_set_reader_pref(std::string n, std::string v) override {
        rec("vop_set_reader_pref", {n, v});
    }
    void vop_set_ambient_preset(std::string k, std::string p) override {
        rec("vop_set_ambient_preset", {k, p});
    }
    void vop_exec_action(std::string path, core::JsonValue args, renderer::EventSteps result,
                         std::vector<std::string> reload, renderer::EventSteps before,
                         core::JsonObject context) override {
        exec_result_steps.push_back(steps_json(result));
        rec("vop_exec_action", {path, args.to_string()});
        exec_extras.push_back(std::to_string(reload.size()) + " " + steps_json(before) + " " +
                              core::JsonValue(std::move(context)).to_string());
    }
    void vop_arm_or_confirm_action(std::string key, std::string path, core::JsonValue args,
                                   renderer::EventSteps, std::vector<std::string>,
                                   renderer::EventSteps, core::JsonObject) override {
        rec("vop_arm_or_confirm_action", {key, path, args.to_string()});
    }
    void vop_run_service_call(std::string id) override { rec("vop_run_service_call", {id}); }
    void vop_navigate_list(std::string list, std::string path, renderer::EventSteps) override {
        rec("vop_navigate_list", {list, path});
    }
    void vop_set_list_mode(std::string id, std::string m) override {
        rec("vop_set_list_mode", {id, m});
    }
    void vop_retry_stat(std::string path) override { rec("vop_retry_stat", {path}); }
    void vop_retry_listing_page(std::string key) override { rec("vop_retry_listing_page", {key}); }
    void vop_retry_media(std::string url) override { rec("vop_retry_media", {url}); }
    void vop_open_file_externally(std::string path) override { rec("vop_open_file_externally", {path}); }
    void vop_cancel_reads() override { rec("vop_cancel_reads", {}); }
    void vop_set_list_page(std::string id, std::string key, std::uint64_t p) override {
        rec("vop_set_list_page", {id, key, std::to_string(p)});
    }
    void vop_set_list_filter(std::string id, std::string key, std::string f,
                             std::string v) override {
        rec("vop_set_list_filter", {id, key, f, v});
    }
    void vop_clear_list_search(std::string id, ui::Window*) override {
        rec("vop_clear_list_search", {id});
    }
    void vop_explorer_open_mkdir(std::string id, ui::Window*) override {
        rec("vop_explorer_open_mkdir", {id});
    }
    void vop_explorer_cancel_mkdir(std::string id, ui::Window*) override {
        rec("vop_explorer_cancel_mkdir", {id});
    }
    void vop_explorer_submit_mkdir(std::string id, std::string dir, ui::Window*) override {
        rec("vop_explorer_submit_mkdir", {id, dir});
    }
    void vop_explorer_upload_files(std::string id, std::string dir) override {
        rec("vop_explorer_upload_files", {id, dir});
    }
    void vop_explorer_upload_folder(std::string id, std::string dir) override {
        rec("vop_explorer_upload_folder", {id, dir});
    }
    // The drag as its key, the sizes of its right, left and swipe step lists, the next index and
    // the start and current x.
    void vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> d) override {
        rec("vop_begin_swipe_drag",
            {d->key, std::to_string(d->right_steps.size()), std::to_string(d->left_steps.size()),
             std::to_string(d->swipe_steps.size()), std::to_string(d->next_index),
             std::to_string(d->start_x), std::to_string(d->current_x)});
    }
    void vop_end_swipe_drag(std::optional<float> x) override {
        rec("vop_end_swipe_drag", {x ? std::to_string(*x) : "none"});
    }
    void vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) override {
        rec("vop_set_globe_mode",
            {key, std::to_string(mode), std::to_string(lat), std::to_string(lon)});
    }
    void vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat,
                             double lon) override {
        rec("vop_set_globe_shell",
            {key, shell, std::to_string(mode), std::to_string(lat), std::to_string(lon)});
    }
    void vop_update_swipe_drag(bool held, float x) override {
        rec("vop_update_swipe_drag", {held ? "held" : "up", std::to_string(x)});
    }
    // The drag as its key, start longitude and latitude, pointer position and mode.
    void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> d) override {
        rec("vop_begin_globe_drag",
            {d->key, std::to_string(d->start_longitude), std::to_string(d->start_latitude),
             std::to_string(d->start_x), std::to_string(d->start_y), std::to_string(d->mode)});
    }
    void vop_update_globe_drag(bool held, float x, float y) override {
        rec("vop_update_globe_drag", {held ? "held" : "up", std::to_string(x), std::to_string(y)});
    }
    void vop_submit_chat_composer(std::string key, std::string channel, bool dock,
                                  ui::Window*) override {
        rec("vop_submit_chat_composer", {key, channel, dock ? "dock" : "inline"});
    }
    void vop_toggle_context_chat() override { rec("vop_toggle_context_chat", {}); }
    void vop_select_context_chat_channel(std::string c) override {
        rec("vop_select_context_chat_channel", {c});
    }
    void vop_toggle_context_chat_pick_block() override {
        rec("vop_toggle_context_chat_pick_block", {});
    }
    void vop_update_context_chat_drag(float x, float y, float w, float h) override {
        rec("vop_update_context_chat_drag",
            {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    }
    void vop_end_context_chat_drag() override { rec("vop_end_context_chat_drag", {}); }
    void vop_toggle_context_chat_channel_menu() override {
        rec("vop_toggle_context_chat_channel_menu", {});
    }
    void vop_toggle_context_chat_mode_menu() override {
        rec("vop_toggle_context_chat_mode_menu", {});
    }
    void vop_set_context_chat_mode(std::uint8_t mode) override {
        rec("vop_set_context_chat_mode", {std::to_string(mode)});
    }
    void vop_toggle_context_chat_page_context() override {
        rec("vop_toggle_context_chat_page_context", {});
    }
    void vop_begin_context_chat_drag(std::uint8_t kind, float x, float y, float w,
                                     float h) override {
        rec("vop_begin_context_chat_drag",
            {std::to_string(kind), std::to_string(x), std::to_string(y), std::to_string(w),
             std::to_string(h)});
    }
    // The target's key, the action's code and its clip id.
    void vop_voice(std::shared_ptr<const renderer::VoiceTarget> target,
                   std::shared_ptr<const renderer::VoiceAction> action, ui::Window*) override {
        rec("vop_voice", {target->key(), std::to_string(int(action->code)), action->clip_id});
    }

private:
    void rec(std::string op, std::vector<std::string> args) {
        calls.push_back({std::move(op), std::move(args)});
    }
};

// A store over a bundle document, with a clock the test moves and real scroll handles.
// A blue-palette app of one empty "home" view, for tests that only need a store and its theme.
inline constexpr const char* kOneViewApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "home-root", "type": "view"}}
})";

// Two pages, "home" and "notes", for tests whose links navigate between pages of the app.
inline constexpr const char* kTwoPageApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue",
               "pages": {"home": {"tree": "home.json"}, "notes": {"tree": "notes.json"}}},
  "pages": {"home": {"id": "home-root", "type": "view"},
            "notes": {"id": "notes-root", "type": "view"}}
})";

struct StoreWorld {
    store_tests::FakeWorld world;
    std::unique_ptr<VopRuntimeStore> store;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();

    explicit StoreWorld(std::string_view bundle_json,
                        std::optional<std::string_view> page = std::nullopt) {
        store = std::make_unique<VopRuntimeStore>(store_tests::bundle_from_text(bundle_json), page,
                                                  env());
    }
    // A fresh store on the current page of a copy of the bundle changed by `change`, as a window
    // loading the changed app would make it.
    template <class F>
    void reload_bundle(F change) {
        VopAppBundle bundle = store->bundle();
        change(bundle);
        const std::string page = store->page_session().current_page();
        store = std::make_unique<VopRuntimeStore>(std::move(bundle), page, env());
    }
    runtime::StoreEnv env() {
        runtime::StoreEnv env = world.env();
        env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
        return env;
    }
    renderer::UiCx cx() const { return renderer::UiCx{host}; }
};

// The tree laid out on a surface of the given size.
inline std::unique_ptr<ui::Surface> lay_out(ui::Element root, ui::Size size = {1280, 800}) {
    auto surface = std::make_unique<ui::Surface>();
    surface->set_viewport(size);
    surface->set_root(std::move(root));
    return surface;
}

inline int count_ids_with_prefix(const ui::Element& e, std::string_view prefix) {
    int n = e.id.starts_with(prefix) ? 1 : 0;
    for (const auto& c : e.children) n += count_ids_with_prefix(c, prefix);
    return n;
}

}  // namespace render_tests

namespace render_tests {

// A node from JSON text; a test fails on text that does not read.
inline VopJsonNode node(std::string_view json) {
    auto n = VopJsonNode::deserialize(json);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error());
    return n ? *n : VopJsonNode{};
}

// A JSON value from text; a test fails on text that does not read.
inline core::JsonValue json(std::string_view text) {
    auto v = core::JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(core::JsonValue());
}

// The first element, depth first, that the predicate accepts.
template <class Pred>
const ui::Element* find_element(const ui::Element& e, const Pred& accept) {
    if (accept(e)) return &e;
    for (const auto& c : e.children)
        if (const auto* f = find_element(c, accept)) return f;
    return nullptr;
}

// The first element, depth first, whose own text is exactly `text`.
inline const ui::Element* find_text(const ui::Element& e, std::string_view text) {
    if (e.has_text() && e.text() == text) return &e;
    for (const auto& c : e.children)
        if (const auto* f = find_text(c, text)) return f;
    return nullptr;
}

inline bool is_empty_element(const ui::Element& e) {
    const ui::Style plain;
    return e.children.empty() && !e.has_text() && e.id.empty() && !e.handlers &&
           e.style.padding == plain.padding && e.style.width == plain.width &&
           e.style.max_width == plain.max_width && !e.style.background.visible() &&
           !e.style.gradient() && e.style.display == plain.display &&
           e.style.direction == plain.direction;
}

}  // namespace render_tests
