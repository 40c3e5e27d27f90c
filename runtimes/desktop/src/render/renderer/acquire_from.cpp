/*
 * Draws an already fetched answer as one wrapping row: what was seen, then a lead, a name and a
 * tail. Nothing is fetched here; the node's spec yields a key, and without a spec or a filled
 * cache entry under that key the result is an empty element. The name becomes a link when the
 * entry carries an href, and plain text otherwise.
 */
#include "render/renderer/acquire_from.hpp"

#include "render/renderer/node_dispatch.hpp"
#include "runtime/acquire_from_entry.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {

ui::Element render_acquire_from(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const UiCx& cx) {
    // The key is formed exactly as the store's collector forms it, so the answer the page window
    // fetched for that spec is the one found here.
    auto spec = runtime::acquire_from_spec(node, store);
    if (!spec) return empty_element();
    auto it = store.file_cache().acquire_cache().find(spec->key);
    // A key may be present with a null entry, so both the lookup and the pointer are checked
    // before the dereference below.
    if (it == store.file_cache().acquire_cache().end() || !it->second) return empty_element();
    const AcquireFromEntry& entry = *it->second;

    auto row = ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .gap(4)
                   .min_h(44)
                   .text_size(theme.body_size)
                   .text_color(ui::Color::rgb(theme.text_muted));
    row.child(ui::text(entry.seen));
    if (!entry.open_lead.empty()) row.child(ui::text(entry.open_lead));
    if (!entry.open_name.empty()) {
        if (entry.href) {
            row.child(ui::div()
                          .with_id("acquire-from-open-" + node.id)
                          .cursor_pointer()
                          .font_weight(500)
                          .text_color(ui::Color::rgb(theme.accent))
                          .hover([](ui::Style& s) { s.opacity = 0.85f; })
                          // The click is left to propagate: an enclosing clickable row hears it too.
                          .on_click([cx, href = *entry.href](const ui::MouseEvent&,
                                                             ui::EventContext&) {
                              // The handler owns a copy of the href, since the click comes after
                              // this call has returned and the cache entry is only borrowed here.
                              cx.with_host([&](NavigationHost& host) { host.vop_open_href(href); });
                          })
                          .child(ui::text(entry.open_name)));
        } else {
            // With no href the name gets no id, pointer cursor or handler, and takes the text
            // colour instead of the accent, so it does not look clickable.
            row.child(ui::div()
                          .font_weight(500)
                          .text_color(ui::Color::rgb(theme.text))
                          .child(ui::text(entry.open_name)));
        }
    }
    if (!entry.open_tail.empty()) row.child(ui::text(entry.open_tail));
    return row;
}

}  // namespace renderer
