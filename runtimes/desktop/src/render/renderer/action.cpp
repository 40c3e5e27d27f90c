/*
 * Turns one action node into an element with its look, text, click and accessible name.
 * render_action reads the props, derive_look resolves them against the store, and the preset,
 * style overrides and icons are applied before wire_click adds the text and the handler. What a
 * click does is settled during the render by prepare_click, and the handlers carry copies of those
 * values, since the props and look are gone by the time a click arrives. The key from action_key
 * ties a rendered action to its confirm arm and exec state in the store, which the next render
 * reads to change the text. describe_action comes last because it looks at whether a click handler
 * was attached.
 */
#include "render/renderer/action.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/expr.hpp"
#include "core/vop_node.hpp"
#include "net/auth_caps/service_call.hpp"
#include "render/renderer/action_presets.hpp"
#include "render/renderer/click_values.hpp"
#include "render/renderer/context_flags.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/href_route.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/state_keys.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_action_states.hpp"
#include "runtime/store_env.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "render/site_reader/nav_target.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"

namespace render_action {

ui::Element attach_label(ui::Element element, std::string_view text) {
    if (text.empty()) return element;
    return std::move(element).child(ui::text(text));
}

}  // namespace render_action

namespace renderer {
namespace {

using Steps = std::vector<VopEventStep>;

// ---- props and derived values ----

// Everything a frame derives from the node, the store and the context before drawing.
struct ActionLook {
    // Already expanded, unlike the raw template in ActionProps; derive_look clears it for a theme
    // toggle.
    std::optional<std::string> label;
    std::optional<std::string> badge;
    std::string variant;
    bool nav_item = false;
    bool on_page = false;
    bool active = false;
    bool disabled = false;
    bool theme_toggle = false;
    bool icon_row = false;
    bool icon_only = false;  // in a folded rail: the icon stands for the label
    ActionSizeScale scale;
    std::optional<std::string> icon_name;
    std::optional<std::string> glyph;
    // Holds the icon's name, not its markup: add_icons asks for the markup again once the colour
    // is known. It is set only when a picture exists, and then `glyph` stays empty.
    std::optional<std::string> svg;
    std::string display_text;
    std::string element_id;
};

// The render input plus the props. `props` is a reference to a local of render_action, so an
// Inputs must not be captured by a click handler; handlers take copies of the values they need.
struct Inputs : RenderInput {
    const ActionProps& props;

    // Hides the base class's expand so that an absent prop stays absent instead of turning into an
    // empty text. Callers rely on that difference to pick a fallback.
    std::optional<std::string> expand(std::optional<std::string_view> text) const {
        if (!text) return std::nullopt;
        return RenderInput::expand(*text);
    }
    // Evaluates an expression prop such as `activeWhen` against the state scope, the page session
    // and the context of the row being drawn.
    bool condition(std::string_view text) const {
        return core::eval_expr_str(text, scope, store.page_session().session(), ctx);
    }
};

std::string_view glyph_for(std::string_view name) {
    struct Row {
        std::string_view glyph;
        std::initializer_list<std::string_view> names;
    };
    static const Row rows[] = {
        {"✕", {"x", "close"}},
        {"🔑", {"key", "passkey"}},
        {"☀", {"sun"}},
        {"☾", {"moon"}},
        {"✉", {"mail"}},
        {"ⓘ", {"info"}},
        {"⊞", {"grid", "brand-microsoft"}},
        {"+", {"plus"}},
        {"▣", {"image", "photos"}},
        {"🌐", {"globe"}},
        {"◔", {"clock"}},
        {"👥", {"users"}},
        {"▶", {"video"}},
        {"−", {"minus"}},
        {"✓", {"check"}},
        {"🛡", {"shield"}},
        {"▤", {"folder", "hard-drive"}},
        {"📷", {"camera"}},
        {"⌕", {"search"}},
        {"⤢", {"expand", "maximize"}},
        {"𝕏", {"brand-x"}},
        {"⌖", {"map-pin"}},
        {"🖥", {"monitor"}},
        {"⚙", {"settings", "sliders"}},
        {"✦", {"sparkles"}},
        {"◈", {"keyvale"}},
        {"←", {"arrow-left"}},
        {"\uF8FF", {"brand-apple"}},
        {"📂", {"folder-open"}},
        {"G", {"brand-google"}},
        {"⌥", {"brand-github"}},
        {"«", {"chevrons-left"}},
        {"»", {"chevrons-right"}},
    };
    for (const auto& row : rows)
        for (auto n : row.names)
            if (n == name) return row.glyph;
    // An unknown name still gets a visible mark, so callers never have to handle an empty glyph.
    return "•";
}

// Picks the icon by priority: a theme toggle shows the current scheme, a group toggle shows its
// open or closed chevron, then comes the node's own `icon`, and last a default for the two shell
// toggles. The first two ignore the `icon` prop, and a blank `icon` counts as none.
std::optional<std::string> derive_icon_name(const Inputs& in, const ActionLook& look) {
    if (look.theme_toggle) return std::string(in.store.page_chrome().dark() ? "moon" : "sun");
    if (look.variant == "app-shell-prop-group-toggle")
        return std::string(look.active ? "chevron-down" : "chevron-right");
    if (auto icon = in.props.icon; icon && !runtime::is_blank(*icon)) return std::string(*icon);
    auto shell = in.props.shell_action;
    if (shell == "toggle-inspector") return std::string("panel-right");
    if (shell == "toggle-sidebar") return std::string("panel-left");
    return std::nullopt;
}

// Fills the look in dependency order: derive_icon_name reads `variant`, `active` and
// `theme_toggle`, and the display text depends on the icon and the label. Moving a step up would
// make it read defaults.
ActionLook derive_look(const Inputs& in) {
    ActionLook look;
    const auto& node = in.node;
    look.label = in.stored_text("label");
    look.badge = in.stored_text("badge");
    look.variant = std::string(in.raw_text("variant").value_or(in.props.variant));

    // Carrying `activeOnPage` as a string or a list makes the action a nav item even when the
    // current page is not among the ids. `nav_item` says what kind of action it is, `on_page`
    // whether it points at the page being shown.
    if (const auto* pages = in.props.active_on_page) {
        if (const auto* s = pages->if_string()) {
            look.nav_item = true;
            look.on_page = *s == in.store.page_session().current_page();
        } else if (const auto* a = pages->if_array()) {
            look.nav_item = true;
            for (const auto& p : *a)
                if (const auto* s = p.if_string();
                    s && *s == in.store.page_session().current_page())
                    look.on_page = true;
        }
    }
    auto when = in.props.active_when;
    // Three independent sources can switch the active look on, and none can switch it off again: a
    // false `activeWhen` does not override a matching page or a set `active` flag.
    look.active = (when && in.condition(*when)) || look.on_page || in.props.active;
    // A bool is taken as it stands and a string is evaluated as a condition; a value of another
    // type leaves the action enabled.
    if (const auto* d = in.props.disabled) {
        if (d->is_bool()) look.disabled = d->as_bool();
        if (const auto* s = d->if_string()) look.disabled = in.condition(*s);
    }
    look.theme_toggle = in.props.theme_toggle;
    look.scale = action_size_scale(in.props.size);

    look.icon_name = derive_icon_name(in, look);
    // The toggle is drawn by its icon alone, so the label goes before the display text is put
    // together.
    if (look.theme_toggle) look.label.reset();
    const ContextFlags flags = read_context_flags(in.ctx);
    look.icon_row = flags.auth_icon_row && look.icon_name.has_value();
    if (look.icon_name) {
        // This call only tests that a picture exists, so the colour passed here has no effect on
        // what is drawn.
        if (vop_icons::icon_svg(*look.icon_name, 0))
            look.svg = look.icon_name;  // drawn later in the preset's colour
        else
            look.glyph = std::string(glyph_for(*look.icon_name));
    }
    // A folded rail's entry keeps its text when its icon has no picture to stand for it.
    look.icon_only = flags.folded_rail && look.svg.has_value();
    // The text never repeats an SVG icon: with a picture and the label "Close" it is "Close", with
    // the glyph "✕" instead it is "✕  Close". A picture without a label leaves it empty, and only
    // an action with neither icon nor label falls back to "Action".
    if (look.icon_row || look.icon_only)
        look.display_text = "";
    else if (look.glyph && look.label)
        look.display_text = *look.glyph + "  " + *look.label;
    else if (look.glyph)
        look.display_text = *look.glyph;
    else if (look.label)
        look.display_text = *look.label;
    else if (!look.svg)
        look.display_text = "Action";

    look.element_id = "vop-action-" + node.id;
    // A node repeated for several entries is rendered once per entry, so the entry's id is added
    // to keep the element ids apart: node "open" with entry "7" gives "vop-action-open-7".
    if (const auto* entry = in.ctx.find("entry"); entry && entry->is_object())
        if (const auto* id = entry->as_object().find("id");
            id && id->is_string() && !id->as_string().empty())
            look.element_id += "-" + id->as_string();
    return look;
}

// ---- style overrides ----

const std::string* style_str(const core::JsonObject* style, std::string_view key) {
    // Null for a missing style object, a missing key and a value that is not a string alike, so
    // callers need a single check.
    const auto* v = style ? style->find(key) : nullptr;
    return v ? v->if_string() : nullptr;
}

// Changes `e` in place: the chained setters run on the same element and their results are dropped.
// Values that do not resolve are skipped, which leaves what the preset set.
void apply_style_overrides(ui::Element& e, const core::JsonObject& style, const VopTheme& theme) {
    if (const auto* bg = style.contains("background") ? style.find("background")
                                                      : style.find("backgroundColor")) {
        if (const auto* text = bg->if_string()) {
            e = apply_css_background(std::move(e), *text, theme);
            // A background that resolves to one plain colour also recolours all four borders, so
            // the preset's border does not frame the new fill in the old colour. For one that does
            // not, the border is removed.
            if (auto color = resolve_css_color_depth(*text, theme, 0))
                e.style.border_color = {ui::Color::rgb(*color), ui::Color::rgb(*color),
                                        ui::Color::rgb(*color), ui::Color::rgb(*color)};
            else
                e.style.border_width = {0, 0, 0, 0};
        }
    }
    // Comes after the background, which touches the border too, so an explicit `borderColor` wins
    // and gets its one pixel width back.
    if (const auto* c = style_str(&style, "borderColor"))
        if (auto color = resolve_css_rgba(*c, theme)) std::move(e).border(1, *color);
    if (const auto* c = style_str(&style, "color"))
        if (auto color = resolve_css_rgba(*c, theme)) std::move(e).text_color(*color);
    // Splits the value at whitespace and reads each piece as pixels. "8px" pads all sides by 8,
    // and "8px 12px" gives 8 above and below and 12 left and right. With three or four lengths
    // neither branch below applies and the preset's padding stays.
    if (const auto* p = style_str(&style, "padding")) {
        std::vector<float> sides;
        std::size_t i = 0;
        const std::string& t = *p;
        while (i < t.size()) {
            while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
            std::size_t start = i;
            while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
            if (i > start)
                if (auto px = parse_css_px(std::string_view(t).substr(start, i - start)))
                    sides.push_back(*px);
        }
        if (sides.size() == 1) std::move(e).p(sides[0]);
        if (sides.size() == 2) std::move(e).py(sides[0]).px(sides[1]);
    }
    if (const auto* h = style_str(&style, "minHeight"))
        if (auto px = parse_css_px(*h)) std::move(e).min_h(*px);
    if (const auto* r = style_str(&style, "borderRadius"))
        if (auto px = resolve_css_border_radius(*r, theme)) std::move(e).rounded(*px);
    // Keeps the page's font size within 9 to 96 pixels, so "4px" is drawn at 9 and "200px" at 96.
    if (const auto* f = style_str(&style, "fontSize"))
        if (auto px = parse_css_px(*f)) std::move(e).text_size(std::clamp(*px, 9.f, 96.f));
}

// ---- icon ----

void add_icons(ui::Element& e, const Inputs& in, const ActionLook& look,
               const ActionPresetLook& preset, const core::JsonObject* style) {
    // Adds the picture as a child before wire_click appends the text, which is what puts the icon
    // in front of the label. Glyph icons need nothing here because they are part of the display
    // text.
    if (look.svg) {
        std::uint32_t color = preset.icon_color;
        // The style's text colour also tints the icon, so the two match. A tile ignores it, since
        // its icon is drawn white on the tile's own colour.
        if (const auto* c = style_str(style, "color"))
            if (auto resolved = resolve_css_color_depth(*c, in.theme, 0)) color = *resolved;
        if (preset.tile_color) {
            auto svg = vop_icons::icon_svg(*look.svg, 0xffffff).value_or("");
            e.child(ui::div()
                        .size(50)
                        .flex_none()
                        .rounded(14)
                        .bg(ui::Color::rgb(*preset.tile_color))
                        .justify_center()
                        .items_center()
                        .child(render_inline_svg_icon(svg, "", 24, 24)));
        } else {
            // A size from the preset wins, then 20 for an icon row, else one more than the text
            // size, rounded: 13 gives 14, and 13.5 gives 14.5, which rounds to 15.
            float size =
                preset.icon_size.value_or(look.icon_row ? 20.f : std::round(look.scale.text + 1));
            auto svg = vop_icons::icon_svg(*look.svg, color).value_or("");
            e.child(render_inline_svg_icon(svg, "", size, size));
        }
        // The gap is only wanted between the icon and a text that follows; an action with an icon
        // alone gets none from here.
        if (!look.display_text.empty()) std::move(e).gap(6);
    }
    // A group toggle shows its chevron first and then the group's own icon, in the muted text
    // colour. A name without a picture is skipped with no glyph in its place.
    if (look.variant == "app-shell-prop-group-toggle")
        if (auto group = in.props.group_icon; group && !group->empty())
            if (auto svg = vop_icons::icon_svg(*group, in.theme.text_muted))
                e.child(render_inline_svg_icon(*svg, "", 12.5f, 12.5f));
}

// ---- click values ----

std::string action_key(const VopJsonNode& node, const core::JsonObject& ctx) {
    std::string key = node.id;
    if (key.empty()) {
        // An id-less action keys its exec state and arm by its node record, so two id-less
        // actions of one page never share them.
        char buf[32];
        std::snprintf(buf, sizeof buf, "ptr-%zx", reinterpret_cast<std::uintptr_t>(&node));
        key = buf;
    }
    // The context's id separates the copies of one node in a list: node "delete" in the row "42"
    // gives "delete:42", and outside a row "delete:root". Without it, arming one row's
    // confirmation would arm all of them.
    const auto* id = ctx.find("id");
    return key + ":" + (id && id->is_string() ? id->as_string() : std::string("root"));
}

// Builds the single step that folds or unfolds a panel of the app shell around the action. The
// result is empty for any other shell action and when no shell encloses the node, and
// prepare_click then goes on to the href.
Steps shell_toggle_steps(const Inputs& in, std::string_view shell_action) {
    std::string_view key;
    if (shell_action == "toggle-inspector") key = runtime::state_key::kInspectorCollapsed;
    if (shell_action == "toggle-sidebar") key = runtime::state_key::kSidebarCollapsed;
    if (key.empty()) return {};
    const std::string shell = enclosing_shell_id(in.store, in.node.id);
    if (shell.empty()) return {};
    VopEventStep step;
    // The step targets the shell's node, because the collapsed flag lives in the shell's state and
    // not in the action's.
    step.target = shell;
    core::JsonObject set;
    // A narrow window shows the sidebar of a shell whose state holds no flag collapsed: the first
    // toggle opens it, where flipping the missing flag would write the collapse it already shows.
    const VopJsonNode* shell_node = in.store.find_node_by_id(shell);
    const core::JsonObject shell_state =
        shell_node ? in.store.effective_state(*shell_node) : core::JsonObject{};
    const core::JsonValue* flag = shell_state.find(key);
    // Only the sidebar, only without a stored bool, and only while it is shown collapsed at this
    // viewport width is false written outright. Once the state holds a bool, later clicks take the
    // toggle branch.
    if (key == runtime::state_key::kSidebarCollapsed && !(flag && flag->is_bool()) &&
        runtime::app_shell_sidebar_collapsed(shell_state, in.store.page_chrome().viewport()[0])) {
        set.insert_or_assign(std::string(key), core::JsonValue(false));
    } else {
        set.insert_or_assign("toggle",
                             core::JsonValue(core::JsonArray{core::JsonValue(std::string(key))}));
    }
    step.set = std::move(set);
    return {std::move(step)};
}

// A navigation step for an in-app href: the store's own routes first, then the site reader.
std::optional<VopEventStep> page_nav_step_for(runtime::PageView store, const std::string& href) {
    if (store.resolves_in_bundle_href(href)) return make_page_nav_step(href);
    if (auto target = site_reader::resolve_site_or_app_nav_target(store, href))
        return make_page_nav_step(std::move(*target));
    return std::nullopt;
}

// Resolves the toast while rendering and puts it into the event arguments. A prop that is not an
// object adds nothing, a missing message becomes an empty text and a missing intent becomes
// "info".
void add_toast_arg(core::JsonObject& args, const Inputs& in, const core::JsonValue* toast_prop,
                   std::string_view arg_key) {
    const auto* obj = toast_prop ? toast_prop->if_object() : nullptr;
    if (!obj) return;
    core::JsonObject toast;
    const auto* message = obj->find("message");
    toast.insert_or_assign(
        "message",
        core::JsonValue(message && message->is_string()
                            ? in.store.resolve_str_with_args(message->as_string(), in.scope, in.ctx)
                            : std::string()));
    const auto* intent = obj->find("intent");
    toast.insert_or_assign(
        "intent",
        core::JsonValue(intent && intent->is_string() ? intent->as_string() : std::string("info")));
    args.insert_or_assign(std::string(arg_key), core::JsonValue(std::move(toast)));
}

// What a click on the action will do, decided from the node, the store and the context.
struct ClickSetup {
    // Steps a click dispatches. When this list is empty, the other fields and the node's props
    // decide what the click does.
    Steps click_steps;
    std::optional<std::string> href;
    // Set only when there are no steps and the href is one that classify_href handles itself;
    // hrefs to pages of the app become a navigation step instead.
    std::optional<HrefRoute> route;
    std::string key;
    ActionClickPlan plan;
    bool exec_args_failed = false;
};

// Looks for the click's steps in a fixed order, each source used only while the list is still
// empty: the node's click event, `applyResult`, the shell toggle, then the href. The plan is
// filled afterwards, since its anchor, URL copy and exec step depend on whether any steps were
// found.
ClickSetup prepare_click(const Inputs& in) {
    const auto& node = in.node;
    ClickSetup c;
    c.key = action_key(node, in.ctx);
    c.click_steps = event_steps(node, "click");
    const ActionProps& props = in.props;
    // `applyResult` normally describes what follows a successful call. It stands in as the click
    // itself only if the node asks for no other kind of click whose result it could belong to.
    if (c.click_steps.empty() && !props.service_call && !props.popup && !props.webauthn &&
        !props.form_submit && !props.persist_preference)
        c.click_steps = prop_steps(in.read, "applyResult");
    if (c.click_steps.empty())
        if (auto shell = props.shell_action) c.click_steps = shell_toggle_steps(in, *shell);
    c.href = resolve_action_href(node, in.store, in.scope, in.ctx);
    if (c.click_steps.empty() && c.href) {
        c.route = classify_href(in.store, *c.href);
        if (!c.route)
            if (auto step = page_nav_step_for(in.store, *c.href))
                c.click_steps.push_back(std::move(*step));
    }

    auto& p = c.plan;
    p.origin = node.id;
    // A copy of the context, extended below with the toasts, the form values and the exec state
    // key, so the handler needs nothing from the render.
    p.event_args = in.ctx;
    add_toast_arg(p.event_args, in, props.on_success_toast, state_key::kOnSuccessToast);
    add_toast_arg(p.event_args, in, props.on_error_toast, state_key::kOnErrorToast);
    // An explicit false is passed on, because a missing argument would look the same as a node
    // that says nothing about error toasts.
    if (props.error_toast_off)
        p.event_args.insert_or_assign(std::string(state_key::kOnErrorToast),
                                      core::JsonValue(false));

    if (auto copy = in.expand(props.copy_to_clipboard))
        p.copy_text = sanitize_clipboard_text(*copy);
    // Scrolling to a section or copying the URL is a fallback for an action without steps; the
    // exec step can only come from steps, so the two branches exclude each other.
    if (c.click_steps.empty()) {
        p.anchor_index = find_anchor_section_index(in.store, props.href);
        if (c.href) p.url_copy = sanitize_clipboard_http_url(*c.href);
    } else {
        p.exec_step = first_exec_step(c.click_steps);
    }
    p.result_steps = prop_steps(in.read, "applyResult");
    // The navigation is appended after the `applyResult` steps, so the result is listed for
    // applying before the page changes.
    if (auto on_success = in.expand(props.href_on_success))
        if (auto step = page_nav_step_for(in.store, *on_success))
            p.result_steps.push_back(std::move(*step));
    p.reload_list = prop_string_list(in.read, "reloadOnSuccess");
    // An exec step names the lists its success refetches too (`reload #list` in a page).
    if (p.exec_step && p.exec_step->reload_on_success)
        for (const std::string& id : *p.exec_step->reload_on_success)
            runtime::append_unique(p.reload_list, id);
    p.exec_args = core::JsonObject{};
    if (p.exec_step) {
        // Inputs of the surrounding form fill in only names the context does not have: if both
        // hold "id", the context's value is kept. This has to happen before the exec arguments are
        // resolved, since they are built from these event arguments.
        for (const auto& [k, v] : in.store.form_scope_input_values(node.id))
            if (!p.event_args.contains(k)) p.event_args.insert_or_assign(k, v);
        auto args = in.store.resolve_exec_args(p.exec_step->args, p.event_args);
        if (args)
            p.exec_args = std::move(*args);
        else
            c.exec_args_failed = true;
        // Added after the arguments are resolved, so it cannot be picked up by them. It is the
        // same key under which wire_click and general_click look up the exec state.
        p.event_args.insert_or_assign(std::string(state_key::kExecStateKey),
                                      core::JsonValue(c.key));
    }
    if (props.confirm) p.confirm_key = c.key;
    p.click_steps = c.click_steps;
    p.page_scroll = in.store.view_tables().page_scroll();
    return c;
}

// ---- looks of the click states ----

constexpr float kUnavailableOpacity = 0.45f;
// Used for waiting states that pass by themselves: a busy call, a cooldown and a connecting exec.
// It is fainter than normal but stronger than the opacity of an unavailable action.
constexpr float kBusyOpacity = 0.6f;

// Also takes back the pointer cursor that render_action gives every action. It does not touch
// handlers: callers return without attaching a click.
ui::Element dimmed(ui::Element e, float opacity) {
    return std::move(e).opacity(opacity).cursor(ui::Cursor::Default);
}

// A press that must not reach a clickable row or card around the action.
ui::Element swallow_press(ui::Element e) {
    return std::move(e).on_mouse_down(
        ui::MouseButton::Left,
        [](const ui::MouseEvent&, ui::EventContext& ev) { ev.stop_propagation(); });
}

// Attaches a click that runs `f` on the host and stops there, so a clickable row around the action
// does not fire as well. `cx` and `f` are captured by value because the click comes after the
// render has returned. Callers may ignore the result, since `e` itself is changed.
template <class F>
ui::Element&& on_click_host(ui::Element& e, const UiCx& cx, F f) {
    return std::move(e).on_click(
        [cx, f = std::move(f)](const ui::MouseEvent&, ui::EventContext& ev) {
            ev.stop_propagation();
            cx.with_host(f);
        });
}

void attach_badge(ui::Element& e, const ActionLook& look, const VopTheme& theme, bool wired) {
    if (!look.badge) return;
    auto badge = ui::text(*look.badge).text_size(11).font_family(theme.font_mono);
    // The automatic left margin takes up the free space in the row and pushes the badge to its far
    // end.
    badge.style.margin.left = ui::Length::automatic();
    const bool accent = wired && look.active;
    if (wired) badge.style.padding.left = ui::Length::px(8);
    std::move(badge).text_color(ui::Color::rgb(accent ? theme.accent : theme.text_muted));
    e.child(std::move(badge));
}

// The arm runs out by time alone: with nothing left on the clock for this key the action counts as
// not armed and shows its normal text again.
bool armed(runtime::PageView store, const std::string& key) {
    return store.action_states().confirm_time_left(key, store.env().now()) >
           std::chrono::milliseconds{0};
}

ui::Element general_click(ui::Element e, const Inputs& in, const ActionLook& look, ClickSetup c,
                          const UiCx& cx) {
    const auto& store = in.store;
    const auto& p = c.plan;
    // Text that takes the place of the label while a confirmation is armed or an exec has a state
    // to report. An armed confirmation comes first.
    std::optional<std::string> replacement;
    if (p.confirm_key && armed(store, *p.confirm_key)) {
        std::string label = look.display_text;
        // `confirmLabel` may reword the prompt, but a blank result keeps the action's own text. A
        // label "Delete" then reads "Confirm Delete?" before translation.
        if (const auto* confirm = in.props.confirm)
            if (const auto* cl = confirm->find("confirmLabel"); cl && cl->is_string()) {
                auto text = store.resolve_str_with_args(cl->as_string(), in.scope, in.ctx);
                if (!runtime::is_blank(text)) label = std::move(text);
            }
        replacement = ui_format("Confirm {0}?", store.page_session().locale(), {label});
        std::move(e)
            .bg(ui::Color::rgb(0xdc2626))
            .border(1, ui::Color::rgb(0xb91c1c))
            .text_color(ui::Color::rgb(0xffffff));
    } else if (p.exec_step) {
        if (auto it = store.action_states().exec_states().find(c.key);
            it != store.action_states().exec_states().end())
            replacement = it->second.label(store.page_session().locale(), store.env().now());
    }
    e = render_action::attach_label(std::move(e), replacement ? *replacement : look.display_text);
    // The badge belongs to the normal label, so it is left out while a prompt or a state text is
    // shown.
    if (!replacement) attach_badge(e, look, in.theme, true);

    // `p` refers to c.plan, which is moved from here, so nothing below may read it. Sharing one
    // constant plan keeps copies of the handler cheap.
    auto plan = std::make_shared<const ActionClickPlan>(std::move(c.plan));
    return std::move(e).on_click([cx, plan](const ui::MouseEvent&, ui::EventContext& ev) {
        ev.stop_propagation();
        const ActionClickPlan& p = *plan;
        // Without an exec step exactly one thing happens, in this order: dispatch the steps, copy
        // the text, scroll to the section, copy the URL.
        if (!p.exec_step) {
            if (!p.click_steps.empty()) {
                cx.with_host([&](NodeHost& h) {
                    h.vop_dispatch_events(p.origin, p.click_steps, p.event_args);
                });
            } else if (p.copy_text) {
                ev.write_clipboard(*p.copy_text);
            } else if (p.anchor_index) {
                if (p.page_scroll) p.page_scroll->scroll_to_item(*p.anchor_index);
                ev.notify();
            } else if (p.url_copy) {
                ev.write_clipboard(*p.url_copy);
            }
            return;
        }
        // With `confirm` set, both the first and the second press go through the same host call,
        // which gets everything the run needs. The click steps are handed over with the call and
        // not dispatched here.
        cx.with_host([&](NodeHost& h) {
            const std::string& path = *p.exec_step->exec;
            if (p.confirm_key)
                h.vop_arm_or_confirm_action(*p.confirm_key, path, p.exec_args, p.result_steps,
                                            p.reload_list, p.click_steps, p.event_args);
            else
                h.vop_exec_action(path, p.exec_args, p.result_steps, p.reload_list, p.click_steps,
                                  p.event_args);
        });
    });
}

// The base text is `cooldownBaseLabel` if the node has it, else `resendLabel`. When that expands
// to nothing the action's label is used, and an empty label is passed on as absent.
std::string cooldown_text(const Inputs& in, const ActionLook& look, std::uint32_t seconds) {
    std::optional<std::string> base;
    if (in.props.cooldown_base_label)
        base = in.expand(in.props.cooldown_base_label);
    else if (in.props.resend_label)
        base = in.expand(in.props.resend_label);
    if (!base || base->empty()) base = look.label;
    if (base && base->empty()) base.reset();
    return auth_caps::cooldown_label(in.expand(in.props.cooldown_label), base, seconds);
}

// Chooses the click behaviour and attaches the text that belongs to it.
ui::Element wire_click(ui::Element e, const Inputs& in, const ActionLook& look, const UiCx& cx) {
    // A chain of early returns in which the first matching case wins. Each return attaches the
    // text that suits its state, so a new case has to attach its own text too.
    const auto& node = in.node;
    const auto& store = in.store;
    ClickSetup c = prepare_click(in);
    const bool exec = c.plan.exec_step.has_value();
    const bool steps = !c.click_steps.empty();
    const bool auth = store.page_session().auth_capabilities();
    const bool busy = store.action_states().service_calls_busy().contains(node.id);
    auto labelled = [&](ui::Element el, std::string_view text) {
        return render_action::attach_label(std::move(el), text);
    };

    const ActionProps& props = in.props;
    // Browser sign-in applies only if the session has auth capabilities and the node has no steps
    // of its own; while a call of this node is running the action is dimmed and gets no handler.
    if (auth && !exec && !steps && (props.webauthn || props.popup)) {
        if (busy) return labelled(dimmed(std::move(e), kBusyOpacity), look.display_text);
        on_click_host(e, cx, [id = node.id](NavigationHost& h) { h.vop_start_browser_login(id); });
        return labelled(std::move(e), look.display_text);
    }
    // Arguments that cannot be built (the random source failed) leave nothing to run.
    if (props.pick_file || c.exec_args_failed)
        return labelled(dimmed(std::move(e), kUnavailableOpacity), look.display_text);
    if (!exec && !steps) {
        // These kinds of click cannot be carried out here: sign-in without auth capabilities, a
        // form submit, or a service call without them. The action stays visible but dimmed.
        if (props.webauthn || props.popup || props.form_submit || (props.service_call && !auth))
            return labelled(dimmed(std::move(e), kUnavailableOpacity), look.display_text);
        if (props.service_call) {
            // The cooldown is checked before the busy flag, so the remaining seconds are shown
            // even if both hold.
            if (auto left = store.action_states().cooldown_remaining(node.id, store.env().now());
                left > 0)
                return labelled(dimmed(std::move(e), kBusyOpacity), cooldown_text(in, look, left));
            if (busy) return labelled(dimmed(std::move(e), kBusyOpacity), look.display_text);
            on_click_host(e, cx, [id = node.id](NodeHost& h) { h.vop_run_service_call(id); });
            return labelled(std::move(e), look.display_text);
        }
        if (c.route) {
            on_click_host(e, cx,
                          [route = *c.route](NavigationHost& h) { run_href_action(h, route); });
            return labelled(std::move(e), look.display_text);
        }
    }
    if (look.disabled)
        return labelled(swallow_press(dimmed(std::move(e), kUnavailableOpacity)),
                        look.display_text);
    if (look.theme_toggle) {
        on_click_host(e, cx, [](NavigationHost& h) { h.vop_toggle_theme(); });
        return e;
    }
    // Nothing to do on a click, so the action is drawn at full strength without a handler, and
    // describe_action then reports it as disabled. Its badge is drawn in the muted, unwired form.
    if (!exec && !steps && !c.plan.anchor_index && !c.plan.url_copy && !c.plan.copy_text) {
        e = render_action::attach_label(std::move(e), look.display_text);
        attach_badge(e, look, in.theme, false);
        return e;
    }
    // While the exec is connecting no click is attached, so a second press cannot start it again,
    // and the press is swallowed so the row around it does not react.
    if (exec)
        if (auto it = store.action_states().exec_states().find(c.key);
            it != store.action_states().exec_states().end() &&
            it->second.kind == ActionExecState::Kind::Connecting) {
            auto text =
                it->second.label(store.page_session().locale(), store.env().now()).value_or("");
            return labelled(swallow_press(dimmed(std::move(e), kBusyOpacity)), text);
        }
    return general_click(std::move(e), in, look, std::move(c), cx);
}

// What the action is to a keyboard and a screen reader: a nav item is a link to its page, the
// rest buttons; one that cannot be clicked now is a disabled one; an icon alone is named by the
// node's title, else its label, else the icon's name. An `ariaLabel` names it over its text, so
// several "Open" buttons can each say what they open.
void describe_action(ui::Element& e, const Inputs& in, const ActionLook& look) {
    // Read from the element rather than from the props, so it covers every branch of wire_click
    // that returned without a handler.
    const bool clickable = e.handlers && e.handlers->click;
    std::move(e).role(look.nav_item ? ui::Role::Link : ui::Role::Button);
    if (!clickable) std::move(e).disabled();
    if (look.nav_item) std::move(e).selected(look.on_page);
    if (auto name = in.props.aria_label; name && !runtime::is_blank(*name)) {
        // The name is checked again after it is resolved: a template that comes out blank falls
        // through to the names below instead of leaving the action unnamed.
        if (std::string read = in.store.resolve_str(*name, in.scope); !runtime::is_blank(read)) {
            std::move(e).label(std::move(read));
            return;
        }
    }
    // An action with visible text needs no extra name; the fallbacks are for icons standing alone.
    if (!runtime::is_blank(look.display_text)) return;
    if (auto title = in.props.title; title && !runtime::is_blank(*title))
        std::move(e).label(in.store.resolve_str(*title, in.scope));
    else if (look.label && !runtime::is_blank(*look.label))
        std::move(e).label(*look.label);
    else if (look.icon_name)
        std::move(e).label(*look.icon_name);
}

}  // namespace

// Collects the props without expanding templates or evaluating conditions. The views and pointers
// borrow from the node, so the result must not outlive it.
ActionProps read_action_props(const runtime::PropReader& read) {
    ActionProps p;
    p.label = read.raw_text("label");
    p.badge = read.raw_text("badge");
    p.variant = read.raw_text("variant").value_or("secondary");
    p.active_on_page = read.json("activeOnPage");
    p.active_when = read.raw_text("activeWhen");
    p.active = read.flag("active").value_or(false);
    p.disabled = read.json("disabled");
    p.theme_toggle = read.raw_text("actionKind") == "theme-toggle";
    p.size = read.raw_text("size");
    p.icon = read.raw_text("icon");
    p.group_icon = read.raw_text("groupIcon");
    p.shell_action = read.raw_text("shellAction");
    p.title = read.raw_text("title");
    p.aria_label = read.raw_text("ariaLabel");
    p.href = read.raw_text("href");
    p.style = read.object("style");
    p.block = read.flag("block").value_or(false);
    p.align_start = read.raw_text("align") == "start";
    p.intent = read.raw_text("intent");
    p.last_used = read.flag("isLastUsed").value_or(false);
    p.confirm = read.object("confirm");
    p.on_success_toast = read.json("onSuccessToast");
    p.on_error_toast = read.json("onErrorToast");
    if (const auto* e = p.on_error_toast)
        p.error_toast_off =
            (e->is_bool() && !e->as_bool()) || (e->is_string() && e->as_string() == "false");
    p.copy_to_clipboard = read.raw_text("copyToClipboard");
    p.href_on_success = read.raw_text("hrefOnSuccess");
    p.cooldown_label = read.raw_text("cooldownLabel");
    p.cooldown_base_label = read.raw_text("cooldownBaseLabel");
    p.resend_label = read.raw_text("resendLabel");
    p.service_call = read.json("serviceCall") != nullptr;
    p.popup = read.json("popup") != nullptr;
    p.webauthn = read.json("webauthn") != nullptr;
    p.form_submit = read.json("formSubmit") != nullptr;
    p.persist_preference = read.json("persistPreference") != nullptr;
    p.pick_file = read.json("pickFile") != nullptr;
    return p;
}

ui::Element render_action(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                          const core::JsonObject& scope, const core::JsonObject& ctx,
                          const UiCx& cx) {
    const ActionProps props = read_action_props(runtime::PropReader(node, store));
    // The mobile drawer toggle draws nothing here, so the check comes before any look or click is
    // worked out.
    if (props.shell_action == "toggle-mobile-drawer") return empty_element();
    const Inputs in{{node, store, theme, scope, ctx, cx}, props};
    const ActionLook look = derive_look(in);
    const core::JsonObject* style = props.style;

    auto e = ui::div()
                 .with_id(look.element_id)
                 .cursor_pointer()
                 .flex_row()
                 .items_center()
                 .text_size(look.scale.text)
                 .font_weight(look.active ? 600 : 500);

    ActionPresetInput preset;
    preset.variant = look.variant;
    preset.active = look.active;
    preset.on_page = look.on_page;
    preset.nav_item = look.nav_item;
    preset.icon_row = look.icon_row;
    preset.icon_only = look.icon_only;
    preset.block = props.block;
    preset.align_start = props.align_start;
    preset.intent = props.intent;
    // The marker can come from the node or from the state scope; a value in the scope counts only
    // if it is a bool.
    const auto* last = scope.find("isLastUsed");
    preset.last_used = props.last_used || (last && last->is_bool() && last->as_bool());
    preset.scale = look.scale;
    if (const auto* r = style_str(style, "borderRadius"))
        preset.radius_override = resolve_css_border_radius(*r, theme);
    // The last-used marker is the preset's own child; the icon goes before it.
    const ActionPresetLook preset_look = apply_action_preset(e, preset, theme);
    ui::Children marker = std::move(e.children);
    // Moving leaves the list in an unspecified state, so it is emptied before the icon and text
    // are added.
    e.children.clear();

    // Runs after the preset so that the page's own style wins over it.
    if (style) apply_style_overrides(e, *style, theme);
    add_icons(e, in, look, preset_look, style);
    // Must follow add_icons, because the text is appended as the next child.
    e = wire_click(std::move(e), in, look, cx);
    for (auto& m : marker) e.children.push_back(std::move(m));
    describe_action(e, in, look);
    return e;
}

}  // namespace renderer
