// The cursor pager of a manually paged explorer: the range shown, the page number, and buttons
// that ask the host for the page before or after. All counts saturate at the 64-bit limit.

#include <algorithm>
#include <limits>

#include "render/explorer/hox_list.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_list_controls.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

// Works out where a list stands in its pages and draws that as a summary with up to two buttons.
// render_manual_pager reads the page stored under the node's id, lets has_more decide whether
// another page follows, and then either returns an empty element or builds the bar. Pages count
// from 0 in the store and in calls to the host, and from 1 in the text. A button changes nothing
// here itself: its handler asks the host to set the new page.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, because the unsigned sum would wrap round to a small number: (kMax - 1)
// + 5 gives kMax, not 3.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return a > kMax - b ? kMax : a + b;
}
// The zero test must come first, as it guards the division. After it, a > kMax / b holds exactly
// when the product would not fit.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > kMax / b ? kMax : a * b;
}

// An exec source whose result is one entry rather than a list.
bool single_entry_source(const core::JsonValue* exec) {
    if (!exec || !exec->is_object()) return false;
    const auto& source = exec->as_object();
    // The mere presence of "entriesField" marks a list, whatever "resultField" says.
    if (source.contains("entriesField")) return false;
    const auto* field = source.find("resultField");
    return field && field->is_string() &&
           (field->as_string() == "." || field->as_string() == "entry");
}

bool has_more(const VopJsonNode& node, runtime::PageView store, std::string_view list_path,
              std::uint64_t shown, std::uint64_t page_size) {
    const auto* exec = runtime::PropReader(node, store).json("execSource");
    if (single_entry_source(exec)) return false;
    if (exec && exec->is_object()) {
        // The headers are looked up under the node's list cache key, or under the list's path when
        // it has none.
        const std::string key = store.list_cache_key(node).value_or(std::string(list_path));
        if (auto it = store.file_cache().exec_page_headers().find(key);
            it != store.file_cache().exec_page_headers().end()) {
            const auto* cursor = it->second.find("nextCursor");
            // "cursor" is read only if "nextCursor" is absent. A "nextCursor" that is present but
            // blank or not a string means no further page, even beside a filled "cursor". Once a
            // header is found, the number of entries shown no longer matters.
            if (!cursor) cursor = it->second.find("cursor");
            return cursor && cursor->is_string() && !runtime::is_blank(cursor->as_string());
        }
    }
    // With no header to go by, a full page is taken as a sign that more follows: 24 shown at size
    // 24 offers the next page, 23 does not.
    return shown >= page_size;
}

ui::Element pager_button(const VopTheme& theme, std::string id, std::string label) {
    return ui::div()
        .with_id(std::move(id))
        .cursor_pointer()
        .px(10)
        .py(4)
        .rounded(theme.radius_sm)
        .bg(ui::Color::rgb(theme.surface))
        .border(1, ui::Color::rgb(theme.border))
        .text_size(11.5f)
        .text_color(ui::Color::rgb(theme.text))
        .child(ui::text(std::move(label)));
}

// The handler owns its id and path, since it can run long after the strings used to build the
// pager are gone.
ui::MouseHandler set_page(const UiCx& cx, std::string id, std::string path, std::uint64_t page) {
    return [cx, id = std::move(id), path = std::move(path), page](const ui::MouseEvent&,
                                                                  ui::EventContext&) {
        cx.with_host([&](ListHost& h) { h.vop_set_list_page(id, path, page); });
    };
}

}  // namespace

std::uint64_t manual_pager_page_size(const runtime::PropReader& read) {
    // A missing size becomes 24, 0 becomes 1 and 500 becomes 96. The lower bound matters to
    // has_more: at size 0 even an empty page would count as full.
    return std::clamp<std::uint64_t>(read.index("pageSize").value_or(24), 1, 96);
}

std::string manual_pager_summary(std::uint64_t page, std::uint64_t page_size, std::uint64_t shown,
                                 std::string_view locale) {
    const std::string number = std::to_string(add_sat(page, 1));
    // An empty page needs its own text, as the range below would read "1–0" on the first page.
    if (shown == 0) return ui_format("Showing 0 · Page {0}", locale, {number});
    // Page 2 at size 24 with 10 entries shown starts at 48 and reads "Showing 49–58 · Page 3".
    const std::uint64_t start = mul_sat(page, page_size);
    return ui_format(
        "Showing {0}–{1} · Page {2}", locale,
        {std::to_string(add_sat(start, 1)), std::to_string(add_sat(start, shown)), number});
}

ui::Element render_manual_pager(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                std::string_view list_path, std::uint64_t shown, const UiCx& cx) {
    std::uint64_t page = 0;
    if (auto it = store.list_controls().pages().find(node.id);
        it != store.list_controls().pages().end())
        page = it->second;
    const std::uint64_t page_size = manual_pager_page_size(runtime::PropReader(node, store));
    const bool single = single_entry_source(runtime::PropReader(node, store).json("execSource"));
    const bool more = has_more(node, store, list_path, shown, page_size);
    // The compact pager hides when there is nowhere to go. Other styles stay visible even on an
    // only page, unless the source yields a single entry. Neither hides beyond the first page, so
    // the way back remains.
    const bool hidden = runtime::PropReader(node, store).raw_text("pagerStyle") == "compact"
                            ? page == 0 && !more
                            : single && page == 0;
    if (hidden) return empty_element();

    auto buttons = ui::div().flex_row().items_center().gap(6);
    // This condition also protects page - 1, which would wrap to the largest number on page 0.
    if (page > 0)
        buttons.child(
            pager_button(theme, "hox-pager-prev-" + node.id,
                         std::string(ui_text("← Previous", store.page_session().locale())))
                .on_click(set_page(cx, node.id, std::string(list_path), page - 1)));
    if (more)
        buttons.child(
            pager_button(theme, "hox-pager-next-" + node.id,
                         std::string(ui_text("Next →", store.page_session().locale())))
                .on_click(set_page(cx, node.id, std::string(list_path), add_sat(page, 1))));
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .padding({ui::Length::px(10), {}, ui::Length::px(4), {}})
        .border_widths({1, 0, 0, 0})
        .border_color(ui::Color::rgb(theme.border))
        .child(ui::text(manual_pager_summary(page, page_size, shown, store.page_session().locale()))
                   .text_size(11.5f)
                   .text_color(ui::Color::rgb(theme.text_muted)))
        .child(std::move(buttons));
}

}  // namespace renderer
