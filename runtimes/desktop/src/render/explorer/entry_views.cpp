/*
 * Builds two views of the path a node points at: a stat card with two collapsible sections, and a
 * preview that shows an image, a directory's first entries or a file's text. Both renderers start
 * from path_facts, which gathers the stat and listing the store's file cache holds, and both can
 * put a load failure with a retry in place of their normal content. What is drawn follows from the
 * store and the node's state at the time of the call. Clicks go back through cx.with_host, to the
 * host for opening files, retrying a stat or toggling a section. The handlers therefore capture
 * copies of ids and paths, because the gathered facts last no longer than the render call.
 */
#include "render/explorer/entry_views.hpp"

#include "ui/surface/surface.hpp"
#include "render/markdown/markdown_render.hpp"

#include "render/explorer/hox_list.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/state_keys.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/file_preview.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {
namespace {

// Caps the rows drawn, not the count above them: a directory with 40 visible entries says 40 items
// and lists the first 12.
constexpr std::size_t kPreviewRows = 12;
// Applies to plain text; the markdown branch of file_text_view does not use it.
constexpr std::size_t kPreviewTextLines = 80;

using ui::rgb;

// A null pointer, a value that is not a boolean and a plain false all give false, so callers can
// pass the result of a failed lookup straight in.
bool json_true(const core::JsonValue* v) {
    return v && v->if_bool() && *v->if_bool();
}

// `showHidden` true, else `listOptions.showHidden` true.
bool shows_hidden(const runtime::PropReader& read) {
    // A false here does not settle the matter: with showHidden false and listOptions.showHidden
    // true, hidden entries are still shown.
    if (json_true(read.json("showHidden"))) return true;
    const auto* options = read.json("listOptions");
    return options && options->is_object() && json_true(options->as_object().find("showHidden"));
}

// Gives nullptr for missing metadata, a missing key or a value that is not a string. The pointer
// otherwise refers to text inside meta, so it must not outlive the stat it came from.
const std::string* meta_str(const core::JsonObject* meta, std::string_view key) {
    if (!meta) return nullptr;
    const auto* v = meta->find(key);
    return v ? v->if_string() : nullptr;
}

// Empty when there is no icon of that name; callers then leave the glyph out and still draw the
// text beside it.
std::optional<ui::Element> icon(std::string_view name, std::uint32_t color, float size) {
    auto svg = vop_icons::icon_svg(name, color);
    if (!svg) return std::nullopt;
    return render_inline_svg_icon(*svg, "", size, size);
}

std::string items_text(std::size_t count, std::string_view locale) {
    // One item has its own string, so a translation need not derive a singular from the plural
    // pattern. Zero takes the plural form, "Directory · 0 items".
    return count == 1 ? std::string(ui_text("Directory · 1 item", locale))
                      : ui_format("Directory · {0} items", locale, {std::to_string(count)});
}

// What the store holds about one path.
struct PathFacts {
    std::string path;
    // Both pointers are borrowed from the store's file cache and are null when it holds nothing
    // for the path. A null listing means not known, which differs from a listing that is known and
    // empty.
    const HoxStatInfo* stat = nullptr;
    const std::vector<HoxEntry>* listing = nullptr;
};

PathFacts path_facts(const VopJsonNode& node, runtime::PageView store) {
    // A node without an effective source is treated as pointing at the root.
    PathFacts facts{store.effective_src(node).value_or("/")};
    if (auto it = store.file_cache().stat_cache().find(facts.path);
        it != store.file_cache().stat_cache().end())
        facts.stat = &it->second;
    facts.listing = store.file_cache().find_cached_listing(facts.path);
    return facts;
}

// Why the path's stat failed, when nothing else about it is known to show instead.
std::optional<ui::Element> stat_failure(const VopJsonNode& node, runtime::PageView store,
                                        const VopTheme& theme, const UiCx& cx,
                                        const PathFacts& facts) {
    auto reason = store.file_cache().stat_failure_reasons().find(facts.path);
    // A cached listing suppresses the failure, since the path's contents can be shown even though
    // its stat failed.
    if (reason == store.file_cache().stat_failure_reasons().end() || facts.listing)
        return std::nullopt;
    // The retry handler owns its copy of the path because facts is gone by the time the button is
    // pressed.
    return hox_load_failure(
        theme, cx, node.id,
        runtime::describe_load_failure(reason->second, facts.path, store.page_session().locale()),
        store.page_session().locale(),
        [path = facts.path](ListHost& h) { h.vop_retry_stat(path); });
}

// Why the path cannot be shown as its kind says: its stat's word, else its folder's listing's, else
// a path the program would not even ask the daemon about.
runtime::EntryProblem path_problem(runtime::PageView store, const PathFacts& facts) {
    using runtime::EntryProblem;
    // A stat without a problem does not end the search; the parent's listing may still report one.
    if (facts.stat && facts.stat->meta)
        if (auto problem = runtime::entry_problem(&*facts.stat->meta); problem != EntryProblem::None)
            return problem;
    // The first sibling with this path and with metadata decides, even when its answer is None,
    // and the path check below is then skipped. A matching entry without metadata is passed over.
    if (const auto* siblings = store.file_cache().find_cached_listing(runtime::parent_hox_path(facts.path)))
        for (const HoxEntry& entry : *siblings)
            if (entry.path == facts.path && entry.meta) return runtime::entry_problem(&*entry.meta);
    return runtime::is_safe_hox_path(facts.path) ? EntryProblem::None : EntryProblem::BadName;
}

// Returns pointers rather than copies, so the cached listing must stay unchanged while they are in
// use. No listing gives an empty result, which callers that care must tell apart by checking
// facts.listing.
std::vector<const HoxEntry*> shown_entries(const PathFacts& facts, bool show_hidden) {
    if (!facts.listing) return {};
    return filter_visible_entries(*facts.listing, false, show_hidden);
}

// ---- stat card ----

std::string stat_title(std::string_view path) {
    // The root is answered first because trimming trailing slashes would leave it with no name.
    if (path == "/") return "/";
    while (path.ends_with('/')) path.remove_suffix(1);
    // For "/docs/a/" the trimmed path is "/docs/a", the last slash is at index 5 and the title is
    // "a". A path without a slash is its own title.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ui::Element stat_row(const VopTheme& theme, std::string label, std::string value,
                     bool mono = false) {
    auto shown = ui::text(std::move(value)).text_size(11).text_color(rgb(theme.text));
    if (mono) shown.font_family(theme.font_mono);
    return ui::div()
        .flex_row()
        .justify_between()
        .gap(8)
        .child(ui::text(std::move(label)).text_size(11).text_color(rgb(theme.text_muted)))
        .child(std::move(shown));
}

// Draws the header alone; the caller adds the body when open is true. open_key names the node
// state that holds the flag, while key just keeps the element ids of one node's sections apart.
ui::Element section_header(const VopJsonNode& node, const VopTheme& theme, std::string_view key,
                           std::string_view open_key, std::string_view label, bool open,
                           const UiCx& cx) {
    auto header = ui::div()
                      .with_id("stat-sec-" + node.id + "-" + std::string(key))
                      .flex_row()
                      .items_center()
                      .gap(5)
                      .padding({ui::Length::px(8), {}, ui::Length::px(4), {}})
                      .border_widths({1, 0, 0, 0})
                      .border_color(rgb(theme.border))
                      .cursor_pointer()
                      .expanded(open)
                      .on_click([cx, id = node.id, state_key = std::string(open_key), open](
                                    const ui::MouseEvent&, ui::EventContext&) {
                          // Writes the opposite of the value captured at render time, not of the
                          // state at the moment of the click, so the header has to be rendered
                          // again before another click can toggle it back.
                          cx.with_host([&](NodeHost& h) {
                              h.vop_set_node_state(id, state_key, core::JsonValue(!open));
                          });
                      });
    if (auto chevron = icon(open ? "chevron-down" : "chevron-right", theme.text_muted, 11.5f))
        header.child(std::move(*chevron));
    return header.child(ui::text(std::string(label))
                            .text_size(10.5f)
                            .font_weight(600)
                            .text_color(rgb(theme.text_muted)));
}

ui::Element section_body() {
    return ui::div().flex_col().gap(5).padding({{}, {}, {}, ui::Length::px(4)});
}

// A key that is absent counts as closed.
bool state_open(const core::JsonObject& state, std::string_view key) {
    return json_true(state.find(key));
}

// ---- file text ----

// A text file's leading lines in the monospace face; a markdown file drawn as markdown, what it
// leaves out said in the page's language.
ui::Element file_text_view(const VopJsonNode& node, const HoxStatInfo& stat, std::string_view text,
                           const VopTheme& theme, std::string_view locale) {
    // The zero minimum height lets the box shrink below its content inside a flex column, and the
    // hidden overflow then clips the lines that do not fit.
    auto box = ui::div()
                   .with_id("hox-preview-text-" + node.id)
                   .flex_col()
                   .w_full()
                   .min_h(0)
                   .p(12)
                   .gap(2)
                   .rounded(theme.radius_md)
                   .bg(rgb(theme.surface_muted))
                   .overflow_hidden();
    // Markdown is handed over as the entire text, since cutting it by lines could split a
    // construct such as a fenced block.
    if (runtime::preview_kind(stat) == runtime::PreviewKind::Markdown)
        return box.child(markdown::render_markdown(text, theme, locale));
    std::size_t shown = 0;
    // Takes "a\n\nb" as three rows: "a" at 0, an empty line at 2 and "b" at 3. A final newline
    // adds no extra row, because the position then equals the text's size and the loop ends.
    for (std::size_t at = 0; at < text.size() && shown < kPreviewTextLines; ++shown) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Splitting at the newline leaves the carriage return of a CRLF file at the end of the
        // line, where it would be passed on as text.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // An empty line keeps its height.
        box.child(ui::text(line.empty() ? std::string(" ") : std::string(line))
                      .text_size(11.5f)
                      .font_family(theme.font_mono)
                      .text_color(rgb(theme.text)));
        // After a last line without a newline this lands one past the size, which the loop
        // condition also treats as the end.
        at = end + 1;
    }
    return box;
}

// A file too big for its preview says so, and offers the desktop's application for its type.
ui::Element too_large_view(const VopJsonNode& node, const runtime::PreviewTooLarge& big,
                           const std::string& path, const VopTheme& theme, const UiCx& cx,
                           std::string_view locale) {
    auto open = hox_field_box(theme, 4, 10, 11.5f)
                    .with_id("hox-preview-open-" + node.id)
                    .cursor_pointer()
                    .font_weight(500)
                    .role(ui::Role::Button)
                    .on_click([cx, path](const ui::MouseEvent&, ui::EventContext& e) {
                        // Keeps the click from also reaching click handlers on the enclosing
                        // elements.
                        e.stop_propagation();
                        cx.with_host([&](ListHost& h) { h.vop_open_file_externally(path); });
                    })
                    .child(ui::text(std::string(ui_text("Open with the default application", locale))));
    return ui::div()
        .flex_col()
        .items_start()
        .gap(8)
        .child(ui::text(ui_format("Too large to preview: {0}; previews show up to {1}.", locale,
                                  {runtime::preview_size_text(big.size),
                                   runtime::preview_size_text(big.limit)}))
                   .with_id("hox-preview-too-large-" + node.id)
                   .text_size(12)
                   .text_color(rgb(theme.text)))
        .child(std::move(open));
}

}  // namespace

// Settles first whether the stat failed, then whether the path is a directory, since the subtitle
// and the icon both depend on that. The sections come last and are filled in when the node's state
// says they are open.
ui::Element render_hox_stat(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const UiCx& cx) {
    const PathFacts facts = path_facts(node, store);
    if (auto failed = stat_failure(node, store, theme, cx, facts))
        return ui::div().flex_col().w_full().child(std::move(*failed));
    // Null both when there is no stat and when the stat carries no metadata; the code below treats
    // the two alike.
    const core::JsonObject* meta = facts.stat && facts.stat->meta ? &*facts.stat->meta : nullptr;
    std::optional<bool> stat_dir = facts.stat ? facts.stat->is_directory_opt() : std::nullopt;
    // The stat's own answer wins. Without one, the root or a listing with entries counts as a
    // directory, while an empty listing proves nothing and the path is shown as a file.
    const bool directory =
        stat_dir.value_or(facts.path == "/" || (facts.listing && !facts.listing->empty()));

    const auto text = [&](std::string_view english) {
        return std::string(ui_text(english, store.page_session().locale()));
    };
    std::string subtitle;
    if (directory) {
        // A cached listing gives the count after hidden entries are filtered out, so 10 entries
        // with 3 hidden read as 7 items. The stat's childrenCount is used when no listing is
        // cached, and takes no account of that filter. With neither, the subtitle is the bare word
        // for a directory.
        std::optional<std::uint64_t> count;
        if (facts.listing)
            count = shown_entries(facts, shows_hidden(runtime::PropReader(node, store))).size();
        else if (const auto* n = meta ? meta->find("childrenCount") : nullptr; n && n->if_u64())
            count = *n->if_u64();
        subtitle = count ? items_text(*count, store.page_session().locale()) : text("Directory");
    } else if (!meta) {
        subtitle = text("File");
    } else {
        const auto* mime = meta_str(meta, "mimeType");
        subtitle = mime ? *mime : text("File");
        // The size is appended to whichever label was chosen, the MIME type or the generic word,
        // and is left out when it is not an unsigned integer.
        if (const auto* size = meta->find("size"); size && size->if_u64())
            subtitle += " · " + hox_byte_size_text(*size->if_u64());
    }

    auto heading = ui::div().flex_row().items_center().gap(10);
    if (auto glyph = icon(directory ? "folder" : "file-text", theme.accent, 17))
        heading.child(ui::div()
                          .w(34)
                          .h(34)
                          .flex()
                          .items_center()
                          .justify_center()
                          .rounded(theme.radius_sm)
                          .bg(rgb(theme.accent_bg))
                          .child(std::move(*glyph)));
    heading.child(
        ui::div()
            .flex_col()
            .min_w(0)
            .gap(2)
            .child(ui::text(stat_title(facts.path))
                       .text_size(13.5f)
                       .font_weight(600)
                       .text_color(rgb(theme.text)))
            .child(
                ui::text(std::move(subtitle)).text_size(11.5f).text_color(rgb(theme.text_muted))));

    const auto state = store.effective_state(node);
    const bool details_open = state_open(state, runtime::state_key::kDetailsOpen);
    const bool about_open = state_open(state, state_key::kAboutOpen);
    auto card = ui::div().flex_col().w_full().p(14).gap(10).child(std::move(heading));
    card.child(section_header(node, theme, "details", runtime::state_key::kDetailsOpen,
                              text("DETAILS"), details_open, cx));
    // The path row needs no metadata, so an opened section shows at least that.
    if (details_open) {
        auto body = section_body().child(stat_row(theme, text("Path"), facts.path, true));
        if (meta) {
            // The node's own access value wins over the stat's.
            std::optional<std::string> access;
            // An explicit accessMode property beats readOnly: a node with both shows the mode's
            // own text, not "readonly".
            if (auto mode = runtime::PropReader(node, store).raw_text("accessMode"))
                access = std::string(*mode);
            else if (json_true(runtime::PropReader(node, store).json("readOnly")))
                access = "readonly";
            if (const auto* kind = meta_str(meta, "kind"))
                body.child(stat_row(theme, text("Kind"), *kind));
            // The stat's mode just fills the gap when neither node property gave a value.
            if (!access)
                if (const auto* mode = meta_str(meta, "accessMode")) access = *mode;
            if (access) body.child(stat_row(theme, text("Access"), *access));
            if (const auto* mime = meta_str(meta, "mimeType"))
                body.child(stat_row(theme, "MIME", *mime));
        }
        card.child(std::move(body));
    }
    card.child(
        section_header(node, theme, "about", state_key::kAboutOpen, text("ABOUT"), about_open, cx));
    if (about_open) {
        auto body = section_body();
        // meta may be null here; meta_str accepts that, and the open section then has an empty
        // body.
        if (const auto* provider = meta_str(meta, "providerKind"))
            body.child(stat_row(theme, text("Provider"), *provider));
        if (const auto* storage = meta_str(meta, "storageMode"))
            body.child(stat_row(theme, text("Storage"), *storage));
        card.child(std::move(body));
    }
    return card;
}

// Checks run in order of precedence: a known problem with the entry, then an available image, then
// a stat failure, and after those the choice between directory and file.
ui::Element render_hox_preview(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const UiCx& cx) {
    const PathFacts facts = path_facts(node, store);
    // Said instead of anything fetched for it, or for the file shown before.
    if (const auto problem = path_problem(store, facts); problem != runtime::EntryProblem::None)
        return ui::div().flex_col().py(10).px(14).gap(8).child(
            ui::text(std::string(ui_text(runtime::entry_problem_text(problem), store.page_session().locale())))
                .with_id("hox-preview-reason-" + node.id)
                .text_size(12)
                .text_color(rgb(theme.text_muted)));
    // Looked up before the stat failure, so an image already at hand is shown even when the stat
    // could not be loaded.
    const ui::ImageRef image = hox_image(store, facts.path);
    if (!image)
        if (auto failed = stat_failure(node, store, theme, cx, facts)) return std::move(*failed);
    enum class View { Image, Directory, File } view;
    const std::optional<bool> stat_dir = facts.stat ? facts.stat->is_directory_opt() : std::nullopt;
    // An image outranks the stat's kind. Otherwise the fallbacks match those of the stat card, so
    // both views class a path without a stat the same way.
    if (image)
        view = View::Image;
    else if (stat_dir)
        view = *stat_dir ? View::Directory : View::File;
    else if (facts.path == "/")
        view = View::Directory;
    else
        view = facts.listing && !facts.listing->empty() ? View::Directory : View::File;

    // The zero basis with grow makes the preview take the space its flex parent has left, rather
    // than a size set by its content.
    auto container =
        ui::div().flex_col().grow(1).shrink(1).basis(ui::Length::px(0)).py(10).px(14).gap(8);
    switch (view) {
        case View::Image:
            // The height is fixed and the image is fitted whole inside it, so pictures of
            // differing shapes leave the layout below unchanged.
            container.child(ui::div()
                                .w_full()
                                .h(220)
                                .rounded(theme.radius_md)
                                .overflow_hidden()
                                .bg(rgb(theme.surface_muted))
                                .child(ui::img(image, ui::ImageFit::Contain).size_full()));
            break;
        case View::Directory: {
            // Uses the same hidden-entry rule as the stat card, so the counts agree for the same
            // node properties and listing.
            const auto entries =
                shown_entries(facts, shows_hidden(runtime::PropReader(node, store)));
            container.child(ui::text(items_text(entries.size(), store.page_session().locale()))
                                .text_size(11.5f)
                                .text_color(rgb(theme.text_muted)));
            auto rows = ui::div().flex_col().gap(5).padding({ui::Length::px(2), {}, {}, {}});
            for (std::size_t i = 0; i < entries.size() && i < kPreviewRows; ++i) {
                const HoxEntry& entry = *entries[i];
                auto row = ui::div().flex_row().items_center().gap(7);
                // The directory test comes first, so an entry that answers yes to both tests gets
                // the folder icon.
                if (auto glyph = icon(entry.is_directory() ? "folder"
                                      : entry.is_image()   ? "image"
                                                           : "file-text",
                                      theme.text_muted, 13))
                    row.child(std::move(*glyph));
                rows.child(std::move(row).child(
                    ui::text(entry.display_title()).text_size(12).text_color(rgb(theme.text))));
            }
            container.child(std::move(rows));
            break;
        }
        case View::File: {
            // The size check and the choice between markdown and plain text both need the stat.
            // Until there is one the container stays empty and has no double-click handler.
            if (!facts.stat) break;
            const core::JsonObject* meta = facts.stat->meta ? &*facts.stat->meta : nullptr;
            std::string kind(ui_text("Entry", store.page_session().locale()));
            // The kind is consulted when the mimeType key is absent. A mimeType that is present
            // but not a string keeps the generic label instead of falling through to the kind.
            if (meta && meta->contains("mimeType")) {
                if (const auto* mime = meta_str(meta, "mimeType")) kind = *mime;
            } else if (const auto* k = meta_str(meta, "kind")) {
                kind = *k;
            }
            container.child(ui::text(kind + " · " + facts.path)
                                .text_size(11.5f)
                                .text_color(rgb(theme.text_muted)));
            // Tested before the cached text, so a file over the limit gets the notice even if its
            // text is in the cache. A file within the limit whose text is not cached shows the
            // label line alone.
            if (auto big = runtime::preview_too_large(*facts.stat)) {
                container.child(too_large_view(node, *big, facts.path, theme, cx,
                                               store.page_session().locale()));
            } else if (auto text = store.file_cache().file_texts().find(facts.path);
                       text != store.file_cache().file_texts().end()) {
                container.child(file_text_view(node, *facts.stat, text->second, theme,
                                               store.page_session().locale()));
            }
            // As in a file manager, a double click opens the file with its application.
            container.on_mouse_down(ui::MouseButton::Left,
                                    [cx, path = facts.path](const ui::MouseEvent& e, ui::EventContext&) {
                                        // Requires exactly two, so the third press of a triple
                                        // click does not open the file again.
                                        if (e.click_count != 2) return;
                                        cx.with_host(
                                            [&](ListHost& h) { h.vop_open_file_externally(path); });
                                    });
            break;
        }
    }
    return container;
}

}  // namespace renderer
