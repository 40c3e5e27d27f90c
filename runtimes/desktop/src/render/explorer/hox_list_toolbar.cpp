// The explorer's header bar (parent button and path, or the view toggle, and the write actions)
// and the new-folder bar below it. The header's write controls are buttons: a click or Enter and
// Space on them act, and Tab reaches them; the new-folder bar's act when the left button goes down.

#include "render/explorer/hox_list.hpp"

#include "render/renderer/ui_text.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_text_fields.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

struct WriteActions {
    bool upload = false, mkdir = false, upload_folder = false;
    bool any() const { return upload || mkdir || upload_folder; }
};

WriteActions offered_actions(const HoxListContext& c) {
    WriteActions out;
    if (c.read_only) return out;
    const auto* actions = runtime::PropReader(c.node, c.store).json("actions");
    if (!actions) return out;
    if (const auto* list = actions->if_array()) {
        for (const auto& v : *list) {
            const auto* s = v.if_string();
            if (!s) continue;
            out.upload |= *s == "upload";
            out.mkdir |= *s == "mkdir";
            out.upload_folder |= *s == "uploadFolder";
        }
    } else if (const auto* map = actions->if_object()) {
        auto on = [&](std::string_view key) {
            const auto* v = map->find(key);
            return v && v->if_bool() && *v->if_bool();
        };
        out = {on("upload"), on("mkdir"), on("uploadFolder")};
    }
    return out;
}

ui::Element view_toggle(const HoxListContext& c) {
    struct Mode {
        std::string_view id, icon, mode, name;
        bool active;
    };
    const std::string_view layout = c.effective_layout;
    const Mode modes[] = {
        {"hox-mode-list-", "list", "list", "List", layout != "grid" && layout != "slideshow"},
        {"hox-mode-grid-", "grid", "grid", "Grid", layout == "grid"},
        {"hox-mode-slide-", "play", "slideshow", "Slideshow", layout == "slideshow"},
    };
    auto group = ui::div()
                     .flex_row()
                     .items_center()
                     .p(2)
                     .gap(2)
                     .rounded(7)
                     .bg(ui::Color::rgb(c.theme.surface_muted))
                     .border(1, ui::Color::rgb(c.theme.border));
    for (const auto& m : modes) {
        const std::uint32_t color = m.active ? c.theme.text : c.theme.text_muted;
        auto icon = hox_icon(m.icon, color, 13.5f);
        group.children.push_back(
            ui::div()
                .with_id(std::string(m.id) + c.node.id)
                .cursor_pointer()
                .flex()
                .items_center()
                .justify_center()
                .w(28)
                .h(26)
                .rounded(5)
                .bg(m.active ? ui::Color::rgb(c.theme.surface) : ui::Color{})
                .text_color(ui::Color::rgb(color))
                .role(ui::Role::Radio)
                .label(std::string(ui_text(m.name, c.store.page_session().locale())))
                .checked(m.active)
                .on_click([cx = c.cx, id = c.node.id, mode = std::string(m.mode)](
                              const ui::MouseEvent&, ui::EventContext& e) {
                    e.stop_propagation();
                    cx.with_host([&](ListHost& h) { h.vop_set_list_mode(id, mode); });
                })
                .child(icon ? std::move(*icon) : ui::text("•")));
    }
    return group;
}

ui::Element parent_button(const HoxListContext& c) {
    std::string target =
        runtime::confine_to_hox_root(runtime::parent_hox_path(c.source_path), c.root_prop);
    return ui::div()
        .with_id("hox-up-" + c.node.id)
        .cursor_pointer()
        .px(7)
        .py(2)
        .rounded(4)
        .bg(ui::Color::rgb(c.theme.surface_muted))
        .text_size(11)
        .text_color(ui::Color::rgb(c.theme.text))
        .on_click([cx = c.cx, id = c.node.id, target, steps = c.navigate_steps](
                      const ui::MouseEvent&, ui::EventContext& e) {
            e.stop_propagation();
            cx.with_host([&](ListHost& h) { h.vop_navigate_list(id, target, steps); });
        })
        .child(ui::text("↑ .."));
}

ui::Element action_button(const HoxListContext& c, std::string_view id_prefix,
                          std::string_view label, std::string_view icon_name, bool primary,
                          std::function<void(VopHost&)> press) {
    const std::uint32_t fg = primary ? c.theme.on_accent : c.theme.text;
    auto button = hox_field_box(c.theme, 5, 10, 11.5f, primary)
                      .with_id(std::string(id_prefix) + c.node.id)
                      .cursor_pointer()
                      .flex_row()
                      .items_center()
                      .gap(5)
                      .font_weight(500)
                      .role(ui::Role::Button)
                      .label(label)
                      .on_click([cx = c.cx, press = std::move(press)](const ui::MouseEvent& m, ui::EventContext& e) {
                          if (m.button != ui::MouseButton::Left) return;
                          e.stop_propagation();
                          cx.with_host(press);
                      });
    if (auto icon = hox_icon(icon_name, fg, 12.5f)) button.children.push_back(std::move(*icon));
    button.children.push_back(ui::text(label));
    return button;
}

ui::Element header_bar(const HoxListContext& c, const WriteActions& actions, bool breadcrumb,
                       bool toggle) {
    auto left = ui::div().flex_row().items_center().gap(6);
    if (toggle) {
        left.children.push_back(view_toggle(c));
    } else if (breadcrumb) {
        if (c.can_go_up) left.children.push_back(parent_button(c));
        left.children.push_back(ui::text(c.source_path)
                                    .text_size(12)
                                    .font_weight(600)
                                    .text_color(ui::Color::rgb(c.theme.text)));
    }
    auto right = ui::div().flex_row().flex_wrap().items_center().gap(6);
    const std::string id = c.node.id, dir = c.source_path;
    const std::string_view locale = c.store.page_session().locale();
    if (actions.upload)
        right.children.push_back(
            action_button(c, "hox-act-upload-", ui_text("Upload File", locale), "upload", true,
                          [id, dir](ListHost& h) { h.vop_explorer_upload_files(id, dir); }));
    if (actions.mkdir)
        right.children.push_back(
            action_button(c, "hox-act-mkdir-", ui_text("New Folder", locale), "folder-plus", false,
                          [id](ListHost& h) { h.vop_explorer_open_mkdir(id, nullptr); }));
    if (actions.upload_folder)
        right.children.push_back(action_button(
            c, "hox-act-upload-folder-", ui_text("Upload Folder", locale), "folder", false,
            [id, dir](ListHost& h) { h.vop_explorer_upload_folder(id, dir); }));
    // In a narrow list the actions go below the toggle rather than past the list's edge.
    return ui::div()
        .flex_row()
        .flex_wrap()
        .gap(6)
        .items_center()
        .justify_between()
        .w_full()
        .padding({ui::Length::px(0), ui::Length::px(0), ui::Length::px(4), ui::Length::px(0)})
        .child(std::move(left))
        .child(std::move(right));
}

ui::Element mkdir_bar(const HoxListContext& c) {
    const std::string id = c.node.id, dir = c.source_path;
    const std::string input_key = runtime::state_key::list_mkdir_key(id);
    const std::string_view locale = c.store.page_session().locale();
    auto field = ui::div().grow(1).shrink(1).basis(ui::Length::pct(0)).min_w(140);
    if (c.store.text_fields().line_inputs().contains(input_key))
        field.children.push_back(ui::div()
                                     .w_full()
                                     .h(20)
                                     .label(std::string(ui_text("Folder name", locale)))
                                     .native_child(ui::NativeKind::LineEditor, input_key));
    else
        field.children.push_back(
            ui::text(std::string(ui_text("Folder name", locale))).text_size(12).text_color(ui::Color::rgb(c.theme.text_muted)));
    return ui::div()
        .with_id("hox-mkdir-bar-" + id)
        .flex_row()
        .items_center()
        .gap(6)
        .w_full()
        .px(10)
        .py(5)
        .rounded(c.theme.radius_sm)
        .bg(ui::Color::rgb(c.theme.surface))
        .border(1, ui::Color::rgb(c.theme.accent))
        .on_key_down([cx = c.cx, id](const ui::KeyEvent& k, ui::EventContext& e) {
            if (k.key != "escape") return;
            e.stop_propagation();
            cx.with_host([&](ListHost& h) { h.vop_explorer_cancel_mkdir(id, nullptr); });
        })
        .child(ui::div()
                   .with_id("hox-mkdir-input-" + id)
                   .cursor(ui::Cursor::Text)
                   .grow(1)
                   .shrink(1)
                   .basis(ui::Length::pct(0))
                   .items_center()
                   .min_w(0)
                   .on_mouse_down(ui::MouseButton::Left,
                                  [cx = c.cx, input_key](const ui::MouseEvent&, ui::EventContext&) {
                                      cx.with_host([&](NodeHost& h) {
                                          h.vop_focus_input(input_key, nullptr);
                                      });
                                  })
                   .child(std::move(field)))
        .child(ui::div()
                   .with_id("hox-mkdir-submit-" + id)
                   .cursor_pointer()
                   .px(9)
                   .py(3.5f)
                   .rounded(c.theme.radius_sm)
                   .bg(ui::Color::rgb(c.theme.accent))
                   .text_size(11)
                   .font_weight(600)
                   .text_color(ui::Color::rgb(c.theme.on_accent))
                   .on_mouse_down(ui::MouseButton::Left,
                                  press_and_stop(c.cx,
                                                 [id, dir](ListHost& h) {
                                                     h.vop_explorer_submit_mkdir(id, dir, nullptr);
                                                 }))
                   .child(ui::text(std::string(ui_text("Create", locale)))))
        .child(ui::div()
                   .with_id("hox-mkdir-cancel-" + id)
                   .cursor_pointer()
                   .px(6)
                   .py(3.5f)
                   .rounded(c.theme.radius_sm)
                   .text_size(11.5f)
                   .text_color(ui::Color::rgb(c.theme.text_muted))
                   .on_mouse_down(
                       ui::MouseButton::Left,
                       press_and_stop(
                           c.cx, [id](ListHost& h) { h.vop_explorer_cancel_mkdir(id, nullptr); }))
                   .child(ui::text("✕")));
}

}  // namespace

void append_hox_toolbar(const HoxListContext& c, ui::Element& root) {
    const WriteActions actions = offered_actions(c);
    const bool breadcrumb = c.show_breadcrumb;
    const bool toggle = c.view_toggle;
    if (!breadcrumb && !toggle && !actions.any()) return;
    root.children.push_back(header_bar(c, actions, breadcrumb, toggle));
    if (actions.mkdir && c.store.is_list_mkdir_open(c.node.id))
        root.children.push_back(mkdir_bar(c));
}

}  // namespace renderer
