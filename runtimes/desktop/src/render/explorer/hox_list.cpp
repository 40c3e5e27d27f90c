#include "render/explorer/hox_list.hpp"

#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/list_entry_facts.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_list_controls.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/str_tables.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

EventSteps event_steps(const VopJsonNode& node, std::string_view name) {
    if (!node.events) return {};
    auto it = node.events->find(std::string(name));
    return it == node.events->end() ? EventSteps{} : it->second.steps();
}

bool has_item_card_flag(const runtime::PropReader& read) {
    if (const auto* fields = read.json("fields"); fields && fields->is_object()) return true;
    auto style = read.raw_text("itemStyle");
    return style == "hero" || style == "card" || style == "compact" || style == "media";
}

bool stat_says_read_only(runtime::PageView store, const std::string& path) {
    auto it = store.file_cache().stat_cache().find(path);
    if (it == store.file_cache().stat_cache().end() || !it->second.meta) return false;
    const auto* mode = it->second.meta->find("accessMode");
    return mode && mode->if_string() && *mode->if_string() == "readonly";
}

bool show_hidden_switch(const runtime::PropReader& read) {
    if (read.flag("showHidden").value_or(false)) return true;
    const auto* options = read.json("listOptions");
    if (!options || !options->is_object()) return false;
    const auto* v = options->as_object().find("showHidden");
    return v && v->if_bool() && *v->if_bool();
}

bool filter_active(const HoxListContext& c) {
    if (!runtime::is_blank(c.search_query)) return true;
    auto it = c.store.list_controls().filters().find(c.node.id);
    if (it == c.store.list_controls().filters().end()) return false;
    for (const auto& [key, value] : it->second) {
        if (value.is_null()) continue;
        if (const auto* s = value.if_string(); s && s->empty()) continue;
        return true;
    }
    return false;
}

// A path in the text breaks between letters where the list is narrower than it.
ui::Element muted_block(const HoxListContext& c, std::string_view text) {
    return ui::div()
        .block()
        .p(16)
        .text_size(12)
        .text_color(ui::Color::rgb(c.theme.text_muted))
        .child(ui::text(text).break_words());
}

// A daemon that takes long to answer: the person sees that the list waits for it and may stop
// waiting; the list loads again by itself once the daemon answers.
ui::Element long_wait_block(const HoxListContext& c) {
    const std::string_view locale = c.store.page_session().locale();
    return ui::div()
        .flex_col()
        .items_start()
        .gap(8)
        .p(16)
        .text_size(12)
        .text_color(ui::Color::rgb(c.theme.text_muted))
        .child(ui::text(ui_format("Waiting for the daemon to list {0}…", locale, {c.source_path}))
                   .with_id("hox-waiting-" + c.node.id)
                   .break_words())
        .child(hox_field_box(c.theme, 4, 10, 11.5f)
                   .with_id("hox-cancel-" + c.node.id)
                   .role(ui::Role::Button)
                   .cursor_pointer()
                   .font_weight(500)
                   .on_click([cx = c.cx](const ui::MouseEvent&, ui::EventContext& e) {
                       e.stop_propagation();
                       cx.with_host([](ListHost& h) { h.vop_cancel_reads(); });
                   })
                   .child(ui::text(std::string(ui_text("Cancel", locale)))));
}

// 100000 as "100,000".
std::string grouped_count(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::ptrdiff_t at = std::ptrdiff_t(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

std::uint64_t page_index(const HoxListContext& c) {
    auto it = c.store.list_controls().pages().find(c.node.id);
    return it == c.store.list_controls().pages().end() ? 0 : it->second;
}

// A listing whose last fetch failed: why, and a way to fetch the same page again.
ui::Element failure_line(const HoxListContext& c) {
    const std::uint64_t page = page_index(c);
    auto reason = c.store.file_cache().list_failure_reasons().find(c.cache_key);
    const runtime::LoadFailure failure = reason == c.store.file_cache().list_failure_reasons().end()
                                             ? runtime::LoadFailure{}
                                             : reason->second;
    const std::string_view locale = c.store.page_session().locale();
    // What a list shows is a folder: one the daemon may not read is said to be that.
    const std::string where = failure.kind == runtime::LoadFailure::Kind::Forbidden
                                  ? std::string(ui_text("this folder", locale))
                                  : c.source_path;
    return hox_load_failure(
        c.theme, c.cx, c.node.id, runtime::describe_load_failure(failure, where, locale),
        c.store.page_session().locale(), [id = c.node.id, path = c.source_path, page](ListHost& h) {
            h.vop_set_list_page(id, path, page);
        });
}

// The folder a list is rooted at, not yet made (an app's own folder before its first file, a served
// root without it): nothing is in it yet, which is its empty state, not a failure. A folder opened
// below it that is gone is one.
bool own_folder_missing(const HoxListContext& c) {
    const auto reason = c.store.file_cache().list_failure_reasons().find(c.cache_key);
    return c.root_prop && !c.can_go_up && reason != c.store.file_cache().list_failure_reasons().end() &&
           reason->second.kind == runtime::LoadFailure::Kind::NotFound;
}

const VopJsonNode* first_child_with_role(const VopJsonNode& node, runtime::PageView store,
                                         std::string_view role) {
    if (!node.children) return nullptr;
    for (const auto& child : *node.children)
        if (runtime::PropReader(child, store).raw_text("role") == role) return &child;
    return nullptr;
}

std::optional<ui::Element> header_child(const HoxListContext& c) {
    const auto* child = first_child_with_role(c.node, c.store, "header");
    if (!child) return std::nullopt;
    auto it = c.store.file_cache().exec_page_headers().find(c.cache_key);
    if (it == c.store.file_cache().exec_page_headers().end()) return std::nullopt;
    const HoxEntry header{"header", c.source_path, it->second, std::nullopt};
    return render_vop_node_with_ctx(*child, c.store, c.theme, c.scope,
                                    runtime::build_entry_event_args(header), c.cx);
}

void append_empty_state(const HoxListContext& c, bool active, ui::Element& root) {
    // A search or filter that leaves nothing says so, in the page's words for that case or the
    // program's: the page's empty texts say the folder itself is empty.
    const VopJsonNode* child =
        first_child_with_role(c.node, c.store, active ? "filtered-empty" : "empty");
    if (child) {
        root.children.push_back(render_vop_node(*child, c.store, c.theme, c.scope, c.cx));
        return;
    }
    const auto* empty_text =
        active ? nullptr : runtime::PropReader(c.node, c.store).json("emptyText");
    std::string text = empty_text && empty_text->is_string()
                           ? c.store.resolve_str(empty_text->as_string(), c.scope)
                           : std::string(ui_text(active ? "No match" : "Empty directory",
                                                 c.store.page_session().locale()));
    if (!text.empty()) root.children.push_back(muted_block(c, text));
    // A later page that came back empty still offers the way back.
    if (c.manual_page_size != 0 && page_index(c) != 0)
        root.children.push_back(
            render_manual_pager(c.node, c.store, c.theme, c.source_path, 0, c.cx));
}

// The template items' spacing token.
float item_gap(const VopJsonNode& node, runtime::PageView store) {
    auto gap = runtime::PropReader(node, store).raw_text("gap");
    if (gap == "xs") return 4;
    if (gap == "md") return 12;
    if (gap == "lg") return 18;
    if (gap == "none") return 0;
    return 8;
}

void append_body(const HoxListContext& c, std::span<const HoxEntry* const> visible,
                 ui::Element& root) {
    std::size_t shown = 0;
    if (const auto* columns = runtime::PropReader(c.node, c.store).json("columns");
        c.effective_layout == "table" && columns && columns->if_array() &&
        !columns->if_array()->empty()) {
        root.children.push_back(
            render_hox_table(c.node, c.store, c.theme, c.scope, visible, c.select_steps, c.cx));
        shown = std::min(visible.size(), hox_body_limit(c, kMaxHoxTableRows));
    } else if (!c.item_templates.empty()) {
        root.children.push_back(render_hox_template_items(c, visible, item_gap(c.node, c.store)));
        shown = hox_template_item_limit(c, visible);
    } else {
        root.children.push_back(render_hox_plain_body(c, visible));
        shown = std::min(visible.size(), hox_plain_body_limit(c));
    }
    if (c.manual_page_size != 0)
        root.children.push_back(
            render_manual_pager(c.node, c.store, c.theme, c.source_path, shown, c.cx));
    else if (shown < visible.size())
        // A folder of thousands shows its first rows only: say so, or the rest seem missing. The
        // count is of the listing, which a daemon may itself have cut short.
        root.children.push_back(muted_block(c, "Showing the first " + grouped_count(shown) +
                                                   " of " + grouped_count(visible.size()) +
                                                   " listed items")
                                    .with_id("hox-more-" + c.node.id));
}

// Whether the body draws the plain list rows over the entries as they come, so that it needs
// later pages only as its view nears the end of what is loaded. A search, a filter that may
// leave out most of a page, a reordering of the whole list, and the bodies that count or show
// only the leading entries of the whole list need all of it.
bool pages_on_scroll(const HoxListContext& c) {
    if (!runtime::trim_unicode_whitespace(c.search_query).empty()) return false;
    if (c.directories_only || c.media_only || runtime::is_shell_layout_target_list(runtime::PropReader(c.node, c.store)))
        return false;
    if (!c.item_templates.empty() || c.item_cards) return false;
    return c.effective_layout != "table" && c.effective_layout != "grid" && !c.is_tree();
}

// A later page that failed, under the rows already shown, with the way to ask for it again.
ui::Element listing_page_failure(const HoxListContext& c) {
    const std::string_view locale = c.store.page_session().locale();
    return hox_load_failure(
        c.theme, c.cx, c.node.id,
        runtime::describe_load_failure(
            *c.partial->failure, ui_format("the rest of {0}", locale, {c.source_path}), locale),
        locale, [key = c.cache_key](ListHost& h) { h.vop_retry_listing_page(key); });
}

// Notes the list's selection for the window to drop when none of the entries the list shows is
// the selected one: a search, filter or drill hid it, or it left the folder. A tree selects its
// root and folders at any depth, which its top-level entries do not list, so it is not judged.
void note_unshown_selection(const HoxListContext& c, std::span<const HoxEntry* const> visible) {
    // A listing still coming may hold the selected entry in a page not asked for yet.
    if (!c.selected_path || c.is_tree() || c.partial) return;
    const std::string& path = *c.selected_path;
    if (std::ranges::any_of(visible, [&](const HoxEntry* e) { return e->path == path; })) return;
    c.store.view_tables().unshown_selections().with(
        [&](runtime::StrMap<std::string>& table) { table.insert_or_assign(c.node.id, path); });
}

}  // namespace

HoxListContext make_hox_list_context(const VopJsonNode& node, runtime::PageView store,
                                     const VopTheme& theme, const core::JsonObject& scope,
                                     const UiCx& cx) {
    HoxListContext c{node, store, theme, scope, cx};
    const runtime::PropReader read(node, store);
    c.source_path = store.effective_src(node).value_or("/");
    std::string_view current = c.source_path;
    while (current.size() > 1 && current.back() == '/') current.remove_suffix(1);
    if (current == "/" && c.source_path.size() > 1) current = "";  // slashes only
    c.current_path = std::string(current);
    if (auto it = store.list_controls().modes().find(node.id);
        it != store.list_controls().modes().end())
        c.raw_layout = it->second;
    else if (auto layout = read.raw_text("layout"))
        c.raw_layout = std::string(*layout);
    c.effective_layout = c.raw_layout.value_or("list");
    if (auto it = store.list_controls().selections().find(node.id);
        it != store.list_controls().selections().end())
        c.selected_path = it->second;
    c.select_steps = event_steps(node, "select");
    c.navigate_steps = event_steps(node, "navigate");
    c.open_steps = event_steps(node, "open");
    c.item_templates = collect_item_templates(node, store);
    c.item_cards = has_item_card_flag(read);
    if (const auto* v = read.json("showBreadcrumb"); v && v->if_bool())
        c.show_breadcrumb = *v->if_bool();
    else
        c.show_breadcrumb = c.item_templates.empty() && !c.item_cards;
    const auto* toggle = read.json("viewToggle");
    c.view_toggle = toggle && toggle->if_array() && !toggle->if_array()->empty();
    c.root_prop = read.raw_text("root");
    if (c.root_prop) c.root_floor = runtime::normalize_hox_root_floor(*c.root_prop);
    c.can_go_up = c.current_path != c.root_floor.value_or("/");
    c.read_only = store.page_session().peer().has_value() ||
                  read.flag("readOnly").value_or(false) ||
                  read.raw_text("accessMode") == "readonly" ||
                  stat_says_read_only(store, c.source_path);
    c.directories_only = read.flag("directoriesOnly").value_or(false);
    c.media_only = read.flag("mediaOnly").value_or(false);
    c.show_hidden = show_hidden_switch(read);
    c.search_query = store.list_search_query(node.id);
    c.cache_key = store.list_cache_key(node).value_or(c.source_path);
    if (read.raw_text("pagination") == "manual")
        c.manual_page_size = manual_pager_page_size(read);
    c.facts = list_entry_facts(store, c.cache_key, facts_needs(c));
    c.partial = store.file_cache().list_cache().partial(c.cache_key);
    return c;
}

ui::Element render_hox_list(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const UiCx& cx) {
    const HoxListContext c = make_hox_list_context(node, store, theme, scope, cx);
    ui::Element root = ui::div().flex_col().w_full().min_h(0);
    if (c.item_templates.empty()) {
        root.style.grow = root.style.shrink = 1;
        root.style.basis = ui::Length::pct(0);
        // Lists sharing a column split its height evenly only up to their content: where the
        // column is as tall as their contents together, each keeps its own, whatever the header
        // rows of the others; with less room, a short list stays whole and the others scroll.
        root.style.max_height = ui::Length::max_content();
        ui::Element spaced = ui::div().p(10).gap(8);
        root.style.padding = spaced.style.padding;
        root.style.row_gap = root.style.column_gap = ui::Length::px(8);
    }

    append_hox_toolbar(c, root);
    append_hox_search(c, root);

    auto cached = store.file_cache().list_cache().find(c.cache_key);
    if (cached == store.file_cache().list_cache().end()) {
        if (auto filters = render_hox_filter_row(c)) root.children.push_back(std::move(*filters));
        if (store.file_cache().list_fetch_failures().contains(c.cache_key)) {
            if (own_folder_missing(c))
                append_empty_state(c, false, root);
            else
                root.children.push_back(failure_line(c));
        }
        else if (const auto started = store.file_cache().fetch_started_at(c.cache_key);
                 started && store.env().now() - *started >= kLongFetchWait)
            root.children.push_back(long_wait_block(c));
        else
            root.children.push_back(muted_block(
                c, ui_format("Loading HOX {0}…", store.page_session().locale(), {c.source_path})));
        return root;
    }

    const auto visible = select_visible_entries(c, cached->second);
    if (c.partial && (visible.empty() || !pages_on_scroll(c)))
        want_more_of_listing(c, runtime::ListingWant::Rest);
    // Nothing to show yet of a listing still coming is no empty folder.
    if (c.partial && visible.empty()) {
        root.children.push_back(
            c.partial->failure
                ? listing_page_failure(c)
                : muted_block(c, ui_format("Loading HOX {0}…", store.page_session().locale(),
                                           {c.source_path})));
        return root;
    }
    note_unshown_selection(c, visible);
    const bool active = filter_active(c);

    if (const auto* app = find_node_variant("hox-list", ""); app && app->list_banner)
        if (auto banner = app->list_banner(node, store, theme, scope, visible.size(), cx))
            root.children.push_back(std::move(*banner));
    if (auto filters = render_hox_filter_row(c); filters && (!visible.empty() || active))
        root.children.push_back(std::move(*filters));
    if (auto header = header_child(c)) root.children.push_back(std::move(*header));
    if (visible.empty()) {
        append_empty_state(c, active, root);
        return root;
    }
    append_body(c, visible, root);
    if (c.partial && c.partial->failure) root.children.push_back(listing_page_failure(c));
    return root;
}

void want_more_of_listing(const HoxListContext& c, runtime::ListingWant want) {
    c.store.view_tables().wanted_listing_pages().with(
        [&](runtime::StrMap<runtime::ListingWant>& table) {
            auto [it, added] = table.try_emplace(c.cache_key, want);
            if (want == runtime::ListingWant::Rest) it->second = want;
        });
}

// ---- small shared pieces ----

ui::MouseHandler single_click(const UiCx& cx, std::function<void(VopHost&)> f) {
    return [cx, f = std::move(f)](const ui::MouseEvent& e, ui::EventContext&) {
        if (e.click_count >= 2) return;
        cx.with_host(f);
    };
}

ui::MouseHandler press_and_stop(const UiCx& cx, std::function<void(VopHost&)> f) {
    return [cx, f = std::move(f)](const ui::MouseEvent&, ui::EventContext& e) {
        e.stop_propagation();
        cx.with_host(f);
    };
}

std::size_t hox_body_limit(const HoxListContext& c, std::size_t cap) {
    return std::max<std::size_t>(cap, c.manual_page_size);
}

std::optional<ui::Element> hox_icon(std::string_view name, std::uint32_t color, float size) {
    auto svg = vop_icons::icon_svg(name, color);
    if (!svg) return std::nullopt;
    return render_inline_svg_icon(*svg, "", size, size);
}

ui::Element hox_scroll_column(const HoxListContext& c, std::string_view id_prefix) {
    std::string id = std::string(id_prefix) + c.node.id;
    ui::ScrollHandleRef handle = c.store.view_tables().scroll_handle_for(id);
    // A body that builds only some of its rows says so again after this.
    if (handle) handle->clear_built_rows();
    return ui::div()
        .with_id(std::move(id))
        .flex_col()
        .grow(1)
        .shrink(1)
        .basis(ui::Length::pct(0))
        .min_h(0)
        .overflow_y_scroll()
        .track_scroll(std::move(handle));
}

}  // namespace renderer
