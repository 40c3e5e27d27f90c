#pragma once

// The `action` node: every button, link, icon button, shell toggle, menu entry and launcher tile
// of a page. Its look comes from the variant presets; its click is decided while rendering and
// only replays prepared values through the host.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

struct VopJsonNode;

namespace renderer {

// The props an action node is drawn and wired from, read once per render; the views point into
// the node. Texts marked as templates are expanded in the render's scope when used.
struct ActionProps {
    std::optional<std::string_view> label;  // template
    std::optional<std::string_view> badge;  // template
    std::string_view variant = "secondary";
    const core::JsonValue* active_on_page = nullptr;  // a page id or a list of them
    std::optional<std::string_view> active_when;      // a condition
    bool active = false;
    const core::JsonValue* disabled = nullptr;  // a flag or a condition
    bool theme_toggle = false;                  // `actionKind` "theme-toggle"
    std::optional<std::string_view> size;
    std::optional<std::string_view> icon;
    std::optional<std::string_view> group_icon;
    std::optional<std::string_view> shell_action;
    std::optional<std::string_view> title;
    std::optional<std::string_view> aria_label;  // template: the name read out, over the text
    std::optional<std::string_view> href;
    const core::JsonObject* style = nullptr;
    bool block = false;
    bool align_start = false;  // `align` "start"
    std::optional<std::string_view> intent;
    bool last_used = false;  // `isLastUsed`; the state scope may set it too
    const core::JsonObject* confirm = nullptr;
    const core::JsonValue* on_success_toast = nullptr;
    const core::JsonValue* on_error_toast = nullptr;
    bool error_toast_off = false;  // `onErrorToast` false or "false"
    std::optional<std::string_view> copy_to_clipboard;  // template
    std::optional<std::string_view> href_on_success;    // template
    std::optional<std::string_view> cooldown_label;     // template
    std::optional<std::string_view> cooldown_base_label;  // template
    std::optional<std::string_view> resend_label;       // template
    // The kinds of click a node asks for by carrying their props, whatever their values.
    bool service_call = false;
    bool popup = false;
    bool webauthn = false;
    bool form_submit = false;
    bool persist_preference = false;
    bool pick_file = false;
};
ActionProps read_action_props(const runtime::PropReader& read);

ui::Element render_action(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                          const core::JsonObject& scope, const core::JsonObject& ctx,
                          const UiCx& cx);

// What the general click of one rendered action carries.
struct ActionClickPlan {
    std::string origin;  // the action's node
    std::optional<std::size_t> anchor_index;
    std::vector<VopEventStep> result_steps;
    std::vector<std::string> reload_list;
    std::vector<VopEventStep> click_steps;
    core::JsonObject event_args;
    std::optional<std::string> confirm_key;
    std::optional<std::string> copy_text;
    std::optional<std::string> url_copy;
    std::optional<VopEventStep> exec_step;
    core::JsonValue exec_args;
    ui::ScrollHandleRef page_scroll;
};

}  // namespace renderer

namespace render_action {

// The element with `text` as its last text child; unchanged for an empty text.
ui::Element attach_label(ui::Element element, std::string_view text);

}  // namespace render_action
