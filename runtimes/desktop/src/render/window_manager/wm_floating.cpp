// The floating and virtual strategies of the window manager: windows on a stage with title bars,
// controls and nudges, focus by stacking, the strategy and desktop bar above the stage and the
// taskbar below it. The part of a window drag that follows the pointer is in wm_drag.cpp.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/vop_node.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/window_manager/wm.hpp"
#include "render/window_manager/wm_drag.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/wm_surface.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

namespace wm_keys = runtime::state_key;
using ui::rgb;
using ui::rgba;

// A JSON number as a 32-bit float; nothing for any other value.
std::optional<float> number(const core::JsonValue* v) {
    // A null pointer counts as no number, so a failed lookup can be passed straight in.
    if (!v || !v->is_number()) return std::nullopt;
    return float(v->as_f64());
}

// Returns null for a missing object, a value that is not an object or an absent key, which lets
// layout_value chain lookups without checks of its own.
const core::JsonValue* member(const core::JsonValue* object, std::string_view key) {
    return object && object->is_object() ? object->find(key) : nullptr;
}

// State key, then the member of the prop object, then the plain prop, then the fallback.
float layout_value(const core::JsonObject& state, std::string_view state_prefix,
                   std::string_view key, const runtime::PropReader& surface,
                   std::string_view object, std::string_view field, float fallback) {
    // Each step accepts only a number, so a string or null in state falls through to the props
    // instead of hiding them. With 130 in state and 24 in the prop object the result is 130; the
    // result is not clamped here, so callers apply their own range.
    if (auto v = number(state.find(wm_keys::family_key(state_prefix, key)))) return *v;
    if (auto v = number(member(surface.json(object), field))) return *v;
    if (auto v = number(surface.json(field))) return *v;
    return fallback;
}

// The defaults are the measurements of the ordinary look; radius and the colours have no useful
// default and are filled in by look_of.
struct Look {
    bool minimal = false;
    float bar_height = 32, bar_pad = 10, title_size = 11.5f, radius = 0, body_pad = 10;
    ui::Color root_bg, bar_bg, bar_active_bg, bar_border, window_bg, border, border_active;
};

// The ordinary look takes its colours and radius from the theme and returns early. The minimal one
// replaces every measurement and uses fixed colours picked by the dark flag, so theme colours do
// not reach these fields there.
Look look_of(const WmProps& props, const VopTheme& theme, bool dark) {
    Look l;
    l.minimal = props.minimal;
    if (!l.minimal) {
        l.radius = theme.radius_md;
        l.root_bg = rgb(theme.bg);
        l.bar_bg = rgb(theme.surface);
        l.bar_active_bg = rgb(theme.surface_muted);
        l.bar_border = rgb(theme.border);
        l.window_bg = rgb(theme.surface);
        l.border = rgb(theme.border);
        l.border_active = rgb(theme.accent);
        return l;
    }
    l.bar_height = 42;
    l.bar_pad = 16;
    l.title_size = 14;
    l.radius = 20;
    l.body_pad = 18;
    l.root_bg = ui::Color{};
    // Both bar colours are the same in the minimal look, so there an active window is told apart
    // by its border and its place on top, not by its title bar.
    l.bar_bg = l.bar_active_bg = rgba(dark ? 0xffffff0a : 0xffffff66);
    l.bar_border = rgba(dark ? 0xffffff14 : 0x0f172a12);
    l.window_bg = rgba(dark ? 0x1c1e26dc : 0xffffffe2);
    l.border = rgba(dark ? 0xffffff1a : 0xffffff78);
    l.border_active = rgba(dark ? 0xffffff33 : 0xffffffb8);
    return l;
}

// One surface that passed the desktop filter. The index is its place among all surfaces, not among
// the listed ones, so the default position of a window does not change when others are filtered
// out. The surface pointer is borrowed from the caller's node list, while the key is an owned
// copy.
struct Listed {
    std::size_t index;
    const VopJsonNode* surface;
    std::string key;
    bool active;
};

// Font weight is set only when bold_current is true; otherwise the button keeps the inherited
// weight whether it is current or not.
ui::Element bar_button(std::string id, std::string_view label, bool current, bool bold_current,
                       ui::Color current_bg, ui::Color current_fg, const VopTheme& theme) {
    auto b = ui::div()
                 .with_id(id)
                 .cursor_pointer()
                 .px(8)
                 .py(3)
                 .rounded(theme.radius_sm)
                 .text_size(10.5f)
                 .bg(current ? current_bg : rgb(theme.surface_muted))
                 .text_color(current ? current_fg : rgb(theme.text_muted))
                 .child(ui::text(label));
    if (bold_current) b.font_weight(current ? 600 : 400);
    return b;
}

// The node id and the writes are moved into the handler because it runs after the frame has been
// built, when the caller's locals are gone. Writes are made in list order. With stop set, the
// click does not travel on to enclosing elements, which matters for buttons placed inside a title
// bar that has its own click handler.
void set_state_on_click(ui::Element& el, const UiCx& cx, std::string node_id,
                        std::vector<std::pair<std::string, core::JsonValue>> writes,
                        bool stop = false) {
    el.on_click([cx, node_id = std::move(node_id), writes = std::move(writes), stop](
                    const ui::MouseEvent&, ui::EventContext& ev) {
        if (stop) ev.stop_propagation();
        cx.with_host([&](NodeHost& h) {
            for (const auto& [key, value] : writes) h.vop_set_node_state(node_id, key, value);
        });
    });
}

// Buttons only write state on the manager's node; nothing is switched here directly. The
// highlighted one is found by comparing with the strategy and desktop passed in, so it follows the
// values this frame was built from.
ui::Element strategy_header(const VopJsonNode& wm, std::string_view strategy, std::uint64_t desktop,
                            std::string_view locale, const VopTheme& theme, const UiCx& cx) {
    // In a narrow window the buttons wrap onto a second line rather than run past the frame.
    auto header = ui::div()
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .justify_between()
                      .gap(4)
                      .px(12)
                      .py(6)
                      .bg(rgb(theme.surface))
                      .border_widths({0, 0, 1, 0})
                      .border_color(rgb(theme.border));
    auto group = ui::div().flex_row().flex_wrap().items_center().gap(4);
    for (std::string_view name : {"bento", "single", "panels", "floating", "virtual"}) {
        auto b = bar_button("wm-strat-" + wm.id + "-" + std::string(name),
                            wm_strategy_label(name, locale), name == strategy, true,
                            rgb(theme.accent), rgb(theme.on_accent), theme);
        set_state_on_click(b, cx, wm.id,
                           {{std::string(wm_keys::kWmStrategy), core::JsonValue(name)}});
        group.child(std::move(b));
    }
    header.child(std::move(group));
    if (strategy == "virtual") {
        auto desks = ui::div().flex_row().flex_wrap().items_center().gap(4);
        // Desktops are stored from zero and shown from one: the button labelled with 1 writes 0,
        // and the last of the three writes 2.
        for (std::uint64_t d = 0; d < 3; ++d) {
            auto b = bar_button("wm-desk-" + wm.id + "-" + std::to_string(d),
                                std::string(ui_text("Desktop", locale)) + " " +
                                    std::to_string(d + 1),
                                d == desktop, false,
                                rgb(theme.accent_bg), rgb(theme.accent), theme);
            set_state_on_click(b, cx, wm.id,
                               {{std::string(wm_keys::kWmDesktop), core::JsonValue(d)}});
            desks.child(std::move(b));
        }
        header.child(std::move(desks));
    }
    return header;
}

// An explicit title is resolved against the scope, so it may depend on data; without one the
// surface's name is used unresolved. The title bar and the taskbar both call this, which keeps
// their texts the same.
std::string window_title(const VopJsonNode& surface, runtime::PageView store,
                         const core::JsonObject& scope) {
    const runtime::PropReader read(surface, store);
    if (auto title = read_wm_surface_props(read).title) return store.resolve_str(*title, scope);
    return wm_surface_name(read);
}

// Takes the list in document order, not drawing order, so entries keep their places when focus
// moves. Closed and minimised windows stay in it, since this is where they are brought back from.
ui::Element taskbar(const VopJsonNode& wm, const std::vector<Listed>& listed,
                    const core::JsonObject& state, runtime::PageView store, const VopTheme& theme,
                    const core::JsonObject& scope, const UiCx& cx) {
    // Entries keep their names on one line and wrap as a whole in a narrow window.
    auto bar = ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .gap(6)
                   .px(12)
                   .py(6)
                   .bg(rgb(theme.surface))
                   .border_widths({1, 0, 0, 0})
                   .border_color(rgb(theme.border));
    for (const auto& item : listed) {
        const bool minimised = wm_surface_flag(state, wm_keys::kWmMinimized, item.key);
        const bool closed = wm_surface_flag(state, wm_keys::kWmClosed, item.key);
        // Closing or minimising writes only its own flag and leaves the active key in state, so a
        // hidden window can still be the active one. The flags are checked here to keep such an
        // entry from being highlighted.
        const bool active = !minimised && !closed && item.active;
        std::string text = window_title(*item.surface, store, scope);
        // Closed is tested first, so a window with both flags set shows the plus sign.
        if (closed)
            text = "＋ " + text;
        else if (minimised)
            text = "○ " + text;
        auto el = ui::div()
                      .with_id("wm-dock-" + wm.id + "-" + item.key)
                      .cursor_pointer()
                      .shrink(0)
                      .px(10)
                      .py(4)
                      .rounded(theme.radius_sm)
                      .border(1, rgb(active ? theme.accent : theme.border))
                      .text_size(11)
                      .bg(rgb(active ? theme.accent_bg : theme.surface_muted))
                      .text_color(rgb(active ? theme.accent : theme.text))
                      .child(ui::text(text));
        // Both flags are cleared whichever was set, then the window is made active. Position, size
        // and the maximised flag are not touched, so a window reopens where and as it was left;
        // for a visible window the click just raises it.
        set_state_on_click(
            el, cx, wm.id,
            {{wm_keys::family_key(wm_keys::kWmMinimized, item.key), core::JsonValue(false)},
             {wm_keys::family_key(wm_keys::kWmClosed, item.key), core::JsonValue(false)},
             {std::string(wm_keys::kWmActive), core::JsonValue(item.key)}});
        bar.child(std::move(el));
    }
    return bar;
}

// Builds one window from state and props. The clamped position is worked out once and shared by
// the frame, the nudge buttons and the drag's origin, so all three start from the place where the
// window is drawn.
ui::Element window_frame(const VopJsonNode& wm, const Listed& item, const core::JsonObject& state,
                         const Look& look, runtime::PageView store, const VopTheme& theme,
                         const core::JsonObject& scope, const UiCx& cx) {
    const auto& surface = *item.surface;
    const std::string& key = item.key;
    const std::string suffix = wm.id + "-" + key;
    const bool maximised = wm_surface_flag(state, wm_keys::kWmMaximized, key);
    const runtime::PropReader props(surface, store);
    const auto* system_prop = props.json("system");
    // Only a JSON boolean true marks a system window; a string or number does not.
    const bool system = system_prop && system_prop->if_bool() && system_prop->as_bool();
    const float i = float(item.index);
    // The fallbacks lay windows out in a cascade, each 42 right of and 34 below the one before:
    // index 0 gives 24, 20 and index 2 gives 108, 88. State and props go through the same clamp as
    // the fallbacks.
    const ui::Point at = clamp_wm_window_position(
        {layout_value(state, wm_keys::kWmX, key, props, "position", "x", 24 + 42 * i),
         layout_value(state, wm_keys::kWmY, key, props, "position", "y", 20 + 34 * i)});
    // Width and height are still raw here; their limits are applied where the frame is sized.
    const float width = layout_value(state, wm_keys::kWmWidth, key, props, "size", "width", 440);
    const float height =
        layout_value(state, wm_keys::kWmHeight, key, props, "size", "height", 320);

    // The dots carry no text, so a screen reader and the focus walk need their names.
    const std::string_view locale = store.page_session().locale();
    // Makes one round title bar button that writes a single state key. It passes stop as true, so
    // its click does not also run the title bar's click handler.
    auto control = [&](std::string_view prefix, std::uint32_t colour, std::string_view name,
                       std::string state_key, core::JsonValue value) {
        auto b = ui::div()
                     .with_id(std::string(prefix) + suffix)
                     .size(12)
                     .rounded(999)
                     .cursor_pointer()
                     .bg(rgb(colour))
                     .label(name);
        set_state_on_click(b, cx, wm.id, {{std::move(state_key), std::move(value)}}, true);
        return b;
    };
    auto controls = ui::div().flex_row().items_center().gap(5);
    // A system window gets no close button but can still be minimised and maximised.
    if (!system)
        controls.child(control("wm-close-", 0xef4444, ui_text("Close", locale),
                               wm_keys::family_key(wm_keys::kWmClosed, key),
                               core::JsonValue(true)));
    controls.child(control("wm-min-", 0xf59e0b, ui_text("Minimise", locale),
                           wm_keys::family_key(wm_keys::kWmMinimized, key), core::JsonValue(true)));
    // The new value is the opposite of the flag this frame was built with. Maximising leaves the
    // stored position and size alone, so Restore returns to them.
    controls.child(control(
        "wm-max-", 0x22c55e, ui_text(maximised ? "Restore" : "Maximise", locale),
        wm_keys::family_key(wm_keys::kWmMaximized, key), core::JsonValue(!maximised)));
    auto left = ui::div()
                    .flex_row()
                    .items_center()
                    .gap(10)
                    .child(std::move(controls))
                    .child(ui::div()
                               .text_size(look.title_size)
                               .font_weight(600)
                               .text_color(rgb(theme.text))
                               .child(ui::text(window_title(surface, store, scope))));

    auto bar = ui::div()
                   .with_id("wm-title-" + suffix)
                   .cursor(ui::Cursor::Grab)
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .px(look.bar_pad)
                   .h(look.bar_height)
                   .bg(item.active ? look.bar_active_bg : look.bar_bg)
                   .border_widths({0, 0, 1, 0})
                   .border_color(look.bar_border)
                   .child(std::move(left));
    if (!look.minimal) {
        // The target x is computed when the frame is built and written as an absolute value, not
        // added at click time. It goes to the same key a drag writes, so the two can be mixed
        // freely.
        auto nudge = [&](std::string_view prefix, std::string_view label, float x) {
            auto b = ui::div()
                         .with_id(std::string(prefix) + suffix)
                         .cursor_pointer()
                         .px(4)
                         .text_size(10)
                         .text_color(rgb(theme.text_muted))
                         .child(ui::text(label));
            set_state_on_click(
                b, cx, wm.id,
                {{wm_keys::family_key(wm_keys::kWmX, key), core::JsonValue(double(x))}}, true);
            return b;
        };
        // A step is 40, stopped at 0 on the left and 900 on the right: from x 20 the left button
        // writes 0, and from 870 the right one writes 900.
        bar.child(ui::div()
                      .flex_row()
                      .items_center()
                      .gap(3)
                      .child(nudge("wm-nudge-l-", "◀", std::max(at.x - 40, 0.f)))
                      .child(nudge("wm-nudge-r-", "▶", std::min(at.x + 40, 900.f))));
    }
    // Pressing the bar first makes the window active, then records the drag. The listeners that
    // follow the pointer are not added here but by attach_wm_window_drag, when it next runs for a
    // frame root of this host.
    bar.on_mouse_down(ui::MouseButton::Left,
                      [cx, node_id = wm.id, key, maximised,
                       drag = store.view_tables().wm_drag().share(),
                       at](const ui::MouseEvent& e, ui::EventContext&) {
                          cx.with_host([&](NodeHost& h) {
                              h.vop_set_node_state(node_id, std::string(wm_keys::kWmActive),
                                                   core::JsonValue(key));
                          });
                          // A maximised window can be focused but not dragged: its frame ignores
                          // the stored position, so a drag would change where it restores to
                          // without any visible movement.
                          if (maximised) return;
                          auto state = std::make_shared<WmWindowDragState>(
                              WmWindowDragState{node_id, key, e.position, at, cx.host});
                          // Replaces whatever the cell held, so there is at most one drag per cell
                          // and the latest press wins.
                          drag.with([&](auto& cell) { cell = std::move(state); });
                      });
    bar.on_click([cx, node_id = wm.id, key](const ui::MouseEvent&, ui::EventContext&) {
        cx.with_host([&](NodeHost& h) {
            h.vop_set_node_state(node_id, std::string(wm_keys::kWmActive), core::JsonValue(key));
        });
    });

    // The zero minimum height lets the body shrink below its content, so long content scrolls
    // inside the window instead of pushing past the frame's height.
    auto body = ui::div()
                    .with_id("wm-body-" + suffix)
                    .flex_col()
                    .flex_1()
                    .min_h(0)
                    .p(look.body_pad)
                    .overflow_y_scroll()
                    .child(render_vop_node(surface, store, theme, scope, cx));

    auto frame = ui::div()
                     .absolute()
                     .flex_col()
                     .rounded(look.radius)
                     .bg(look.window_bg)
                     .border(1, item.active ? look.border_active : look.border)
                     .shadows(ui::shadow_lg())
                     .overflow_hidden()
                     .child(std::move(bar))
                     .child(std::move(body));
    // Maximised means filling the stage, with position and size ignored. Otherwise the size is
    // held to 240 to 1100 wide and 160 to 760 high, so a stored width of 200 is drawn as 240 while
    // the stored value stays as it is.
    if (maximised)
        frame.left(0).top(0).size_full();
    else
        frame.left(at.x)
            .top(at.y)
            .w(std::clamp(width, 240.f, 1100.f))
            .h(std::clamp(height, 160.f, 760.f));
    return frame;
}

}  // namespace

// Draws both strategies with the same code; they differ in the desktop filter and the desktop
// buttons. Surfaces are filtered into a list, a second list orders them for stacking, and the page
// is put together from top to bottom.
ui::Element render_wm_floating_or_virtual(const VopJsonNode& wm,
                                          const std::vector<const VopJsonNode*>& surfaces,
                                          const std::vector<const VopJsonNode*>& overlays,
                                          std::string_view strategy, const WmProps& props,
                                          runtime::PageView store, VopTheme theme,
                                          const core::JsonObject& state,
                                          const core::JsonObject& scope, const UiCx& cx) {
    const std::uint64_t desktop = wm_current_desktop(state);
    // The surface list must not be empty: the argument of value_or is evaluated even when state
    // names an active window, so front() is called every time. With nothing in state, the first
    // surface is the active one, even if it is on another desktop.
    const std::string active =
        wm_active_value(state).value_or(
            wm_surface_key(runtime::PropReader(*surfaces.front(), store), 0));
    const Look look = look_of(props, theme, store.page_chrome().dark());
    const bool is_virtual = strategy == "virtual";

    std::vector<Listed> listed;
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const runtime::PropReader surface(*surfaces[i], store);
        if (is_virtual && wm_surface_desktop(surface) != desktop) continue;
        listed.push_back({i, surfaces[i], wm_surface_key(surface, i),
                          wm_surface_named(surface, i, active)});
    }
    // Holds pointers into the listed vector, so it is filled only after that vector is complete; a
    // later push_back could move the elements and leave these dangling.
    std::vector<const Listed*> drawing;
    for (const auto& item : listed) drawing.push_back(&item);
    // Later children are painted over earlier ones, so the active window goes last. The sort is
    // stable, which keeps the others in document order: A, B, C with B active is drawn as A, C, B.
    std::stable_sort(drawing.begin(), drawing.end(),
                     [](const Listed* a, const Listed* b) { return !a->active && b->active; });

    auto root = ui::div().flex_col().flex_1().size_full().min_h(0).bg(look.root_bg);
    if (!look.minimal)
        root.child(
            strategy_header(wm, strategy, desktop, store.page_session().locale(), theme, cx));
    // The stage is the relative parent that the absolute frames are placed against. Positions may
    // lie partly or wholly outside it, and the hidden overflow keeps such windows from covering
    // the header or the taskbar.
    auto stage =
        ui::div().relative().flex_1().w_full().min_h(380).bg(look.root_bg).overflow_hidden();
    for (const Listed* item : drawing) {
        // Hidden windows are skipped here, so their content is not rendered at all, though their
        // taskbar entries remain.
        if (wm_surface_flag(state, wm_keys::kWmClosed, item->key) ||
            wm_surface_flag(state, wm_keys::kWmMinimized, item->key))
            continue;
        stage.child(window_frame(wm, *item, state, look, store, theme, scope, cx));
    }
    root.child(std::move(stage));
    // The minimal look has no taskbar unless the props ask for one; the ordinary look shows it
    // regardless of that prop.
    if (!look.minimal || props.taskbar)
        root.child(taskbar(wm, listed, state, store, theme, scope, cx));
    // Overlays are children of the root, not the stage, so they are not clipped by it; they are
    // added last and are not affected by the desktop filter.
    for (const auto* overlay : overlays)
        root.child(render_vop_node(*overlay, store, theme, scope, cx));
    return root;
}

}  // namespace renderer
