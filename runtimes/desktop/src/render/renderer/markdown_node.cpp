/*
 * Draws a node's Markdown by picking the source text, deciding whether its templates are expanded,
 * and handing the result to the Markdown renderer with three callbacks. The callbacks find
 * pictures, draw links and add copy buttons to code blocks. Links and copy buttons build their ids
 * from one key taken from the node, so the ids stay the same from one render to the next. What a
 * later click needs is copied into its handler, because the locals of the render call are gone by
 * then.
 */
#include "render/renderer/markdown_node.hpp"

#include <algorithm>
#include <cstdio>

#include "render/markdown/markdown_render.hpp"
#include "render/renderer/context_flags.hpp"
#include "render/renderer/href_route.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/renderer/text_node.hpp"
#include "render/site_reader/nav_target.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

// The node's id, else an identity that holds while the page tree stays loaded.
std::string element_key(const VopJsonNode& node) {
    if (!node.id.empty()) return node.id;
    // Large enough: "md-", up to 16 hex digits of a 64-bit address and the terminator take 20
    // bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "md-%zx", reinterpret_cast<std::uintptr_t>(&node));
    return buf;
}

// Returns a view and not a copy, so what the reader reads from must outlive its use. A node with
// no text gives an empty view.
std::string_view source_text(const VopJsonNode& node, runtime::PageView store) {
    const runtime::PropReader read(node, store);
    // A missing or blank `contentZh` falls through to `content`, so a Chinese page without a
    // translation still shows text.
    if (store.page_session().language() == core::Language::zh)
        if (auto zh = read.raw_text("contentZh"); zh && !runtime::is_blank(*zh)) return *zh;
    return read.raw_text("content").value_or(std::string_view{});
}

// The text size is 17 times the reader scale, held between 14 and 23: a scale of 1.2 gives 20.4,
// while 1.5 would give 25.5 and is cut to 23. A measure other than "wide" or "narrow" gets the
// middle width.
markdown::MarkdownTypography reader_typography(runtime::PageView store) {
    const std::string& measure = store.page_chrome().reader_measure();
    return {.text_size = std::min(23.f, std::max(14.f, 17.f * store.page_chrome().reader_scale())),
            .max_width = measure == "wide"     ? 820.f
                         : measure == "narrow" ? 560.f
                                               : 672.f,
            .block_gap = 14,
            .serif = store.page_chrome().reader_serif()};
}

// Looks the URL up in the decoded images, then its size; one table lock at a time.
markdown::ImageLookup image_lookup(runtime::PageView store) {
    return [images = store.view_tables().images().share(),
            sizes = store.view_tables().image_sizes().share()](
               std::string_view text) -> std::optional<markdown::FoundImage> {
        const std::string url(text);
        ui::ImageRef image = images.with([&](const auto& table) { return table.find(url); });
        if (!image) return std::nullopt;
        markdown::FoundImage found{std::move(image), std::nullopt};
        // A picture without a recorded size is still returned, with the size left empty; only a
        // missing picture gives nothing.
        sizes.with([&](const auto& table) {
            if (auto it = table.find(url); it != table.end()) found.size = it->second;
        });
        return found;
    };
}

// The store view, the key and the host context are captured by copy, since the drawer is called by
// the renderer and its click handlers run later still.
markdown::LinkDrawer link_drawer(runtime::PageView store, const std::string& key, const UiCx& cx) {
    return [store, key, cx](const markdown::LinkToken& t) {
        ui::TextRun run = markdown::draw_plain_link(t);
        run.style.underline = true;
        run.style.weight = t.bold ? 700 : 500;
        auto link =
            ui::div()
                .with_id("md-lk-" + key + "-" + std::to_string(t.index))
                .cursor_pointer()
                .hover([bg = ui::Color::rgb(t.hover_bg)](ui::Style& s) { s.background = bg; });
        // In-app targets are tried first, so a web address that resolves to a page navigates and
        // is not copied. A target that is neither keeps the link's look but gets no click handler.
        if (auto page = site_reader::resolve_site_or_app_nav_target(store, t.target)) {
            link.on_click([cx, page = *page](const ui::MouseEvent&, ui::EventContext& ev) {
                // Keeps the click from also triggering a clickable element around the text.
                ev.stop_propagation();
                cx.with_host([&](NodeHost& host) {
                    host.vop_dispatch_events({}, {make_page_nav_step(page)}, core::JsonObject{});
                });
            });
        } else if (t.target.starts_with("http://") || t.target.starts_with("https://")) {
            // Only a clean address reaches the clipboard; the click stops either way.
            link.on_click([url = sanitize_clipboard_http_url(t.target)](const ui::MouseEvent&,
                                                                        ui::EventContext& ev) {
                ev.stop_propagation();
                if (url) ev.write_clipboard(*url);
            });
        }
        // The element has no child: the words stay in the run, and the element adds the id, the
        // cursor, the hover colour and the click.
        run.link = std::make_shared<const ui::Element>(std::move(link));
        return run;
    };
}

markdown::CodeBlockAction copy_action(const VopTheme& theme, const std::string& key,
                                      std::string_view locale) {
    // The theme is captured by reference, so the action must not outlive the theme it was given,
    // here a by-value parameter of the render call. The locale arrives as a view and is copied.
    return [&theme, key, locale = std::string(locale)](
               std::string_view code, std::size_t index) -> std::optional<ui::Element> {
        // The code is also just a view, so the handler keeps its own stripped copy, made when the
        // button is built.
        return copy_button("md-cp-" + key + "-" + std::to_string(index), locale, theme,
                           theme.surface, theme.text, 7, 2,
                           [text = strip_controls_for_copy(code)](const ui::MouseEvent&,
                                                                  ui::EventContext& ev) {
                               ev.stop_propagation();
                               ev.write_clipboard(text);
                           })
            .hover([accent = ui::Color::rgb(theme.accent)](ui::Style& s) {
                s.border_color = {accent, accent, accent, accent};
            });
    };
}

}  // namespace

ui::Element render_vop_markdown_node(const VopJsonNode& node, runtime::PageView store,
                                     VopTheme theme, const core::JsonObject& scope,
                                     const core::JsonObject& ctx, const UiCx& cx) {
    const std::string key = element_key(node);
    const std::string_view source = source_text(node, store);
    // Either the node's own flag or the surrounding article reader switches reader mode on; a
    // false flag does not switch it off inside the reader.
    const bool reader = runtime::PropReader(node, store).flag("readerMode").value_or(false) ||
                        read_context_flags(ctx).in_article_reader;
    const bool verbatim = runtime::PropReader(node, store).flag("verbatim").value_or(false);
    // In reader and verbatim mode, text that looks like a template stays as written.
    const std::string text =
        reader || verbatim ? std::string(source) : store.resolve_str_with_args(source, scope, ctx);
    const markdown::MarkdownTypography typography =
        reader ? reader_typography(store) : markdown::MarkdownTypography{};
    return markdown::render_markdown_interactive(
        text, theme, typography, image_lookup(store), link_drawer(store, key, cx),
        copy_action(theme, key, store.page_session().locale()), store.page_session().locale());
}

}  // namespace renderer
