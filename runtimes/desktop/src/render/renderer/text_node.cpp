/*
 * Works out what a text node says and chooses how it is drawn. After a shortcut for plain constant
 * texts, render_text expands the raw content, swaps in a value label, fills "{name}", formats
 * dates and applies letter case, each step working on the result of the one before. Format,
 * variant and mode then pick a drawing here, and what none of them claims goes to
 * render_text_element. The props are read once into a record that mostly holds views and pointers,
 * so their source must outlive the render.
 */
#include "render/renderer/text_node.hpp"
#include "ui/surface/surface.hpp"

#include <charconv>
#include <cstdio>

#include "core/expr.hpp"
#include "render/format_cell/format_cell.hpp"
#include "render/markdown/markdown_render.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/text_badges.hpp"
#include "render/renderer/tinket_embed.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_action_states.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

using ui::rgb;

// An override of "content" wins on a node with an id, then the value bound under src, then the
// content prop. An empty override is kept and blanks the text, whereas a bound value that comes
// out empty falls back to the content prop.
std::string raw_content(const RenderInput& r, const TextProps& props) {
    const VopJsonNode& node = r.node;
    const runtime::PageView store = r.store;
    if (!node.id.empty())
        if (const auto* c = r.read.override_value("content"); c && c->is_string())
            return c->as_string();
    if (node.src)
        if (auto it = store.action_states().prop_bind_values().find(*node.src);
            it != store.action_states().prop_bind_values().end())
            if (auto text = core::scalar_to_string(it->second); !text.empty()) return text;
    return std::string(props.content.value_or(""));
}

// Labels come either as an object from value to label or as a list of items with "value" and
// "label". The match is exact, against the text after its templates are expanded, and the label
// found is expanded in turn. No result means the caller keeps the text.
std::optional<std::string> value_label(const RenderInput& r, const core::JsonValue* labels,
                                       const std::string& text) {
    if (!labels) return std::nullopt;
    if (const auto* obj = labels->if_object()) {
        if (const auto* v = obj->find(text); v && v->is_string()) return r.expand(v->as_string());
        return std::nullopt;
    }
    if (const auto* arr = labels->if_array()) {
        for (const auto& item : *arr) {
            // The first complete match wins; an item whose label is missing or not a string is
            // passed over, so a later item with the same value can still match.
            const auto* value = item.find("value");
            const auto* label = item.find("label");
            if (value && value->is_string() && value->as_string() == text && label &&
                label->is_string())
                return r.expand(label->as_string());
        }
    }
    return std::nullopt;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again and the loop ends. `from` must not be empty, since an empty one would match for
// ever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

ui::Element code_block(const RenderInput& r, const std::string& text, const std::string& part,
                       const std::string& entry) {
    // Copied as shown, less the controls a terminal would act on.
    auto copy =
        copy_button("vop-copy-code-" + part + "-" + entry, r.store.page_session().locale(), r.theme,
                    r.theme.surface, r.theme.text, 7, 2,
                    [t = strip_controls_for_copy(text)](
                        const ui::MouseEvent&, ui::EventContext& ev) { ev.write_clipboard(t); });
    auto header =
        ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .padding({ui::Length::px(4), ui::Length::px(10), ui::Length::px(4), ui::Length::px(10)})
            .border_widths({0, 0, 1, 0})
            .border_color(rgb(r.theme.border))
            .child(ui::text("code")
                       .font_family(r.theme.font_mono)
                       .text_size(10)
                       .text_color(rgb(r.theme.text_muted)))
            .child(std::move(copy));
    // Clipping keeps the header and the code inside the rounded corners.
    return ui::div()
        .flex_col()
        .w_full()
        .rounded(r.theme.radius_sm)
        .bg(rgb(r.theme.surface_muted))
        .border(1, rgb(r.theme.border))
        .overflow_hidden()
        .child(std::move(header))
        .child(ui::div().p(10).child(markdown::render_highlighted_code(text, r.theme,
                                                                        r.store.page_session().locale())));
}

ui::Element badge(const RenderInput& r, const std::string& text, std::string_view intent) {
    // Without this an empty text would still show a small pill made of padding and border.
    if (text.empty()) return empty_element();
    const BadgeColors c = text_badge_colors(r.theme, intent);
    // The outer row takes any stretching by the parent, so the pill inside keeps the width of its
    // text.
    return ui::div().flex_row().items_center().shrink(0).child(
        ui::div()
            .padding({ui::Length::px(1), ui::Length::px(8), ui::Length::px(1), ui::Length::px(8)})
            .rounded(999)
            .bg(rgb(c.background))
            .border(1, rgb(c.border))
            .text_size(11.5f)
            .font_weight(500)
            .nowrap()
            .text_color(rgb(c.foreground))
            .child(ui::text(text)));
}

std::string value_cell_text(const std::string& text) {
    // The length is tested first so that indexes 4 and 10 exist. "2024-05-01T10:00:00Z" is exactly
    // 20 characters with '-' and 'T' at those places; a text that only looks like a timestamp and
    // fails to parse is shown unchanged.
    if (text.size() >= 20 && text[4] == '-' && text[10] == 'T')
        if (auto local = format_cell::format_rfc3339_local_plain(text)) return *local;
    return text;
}

// The named presets of the application shell; nothing for any other variant.
std::optional<ui::Element> preset(const RenderInput& r, std::string_view variant,
                                  const std::string& text) {
    const VopTheme& t = r.theme;
    auto plain = [&](std::string_view shown) { return ui::text(shown); };
    if (variant == "metric-value")
        return plain(text)
            .font_family(t.font_heading)
            .text_size(26)
            .font_weight(700)
            .text_color(rgb(t.text));
    if (variant == "app-shell-prop-key")
        return plain(text).shrink(0).text_size(11.5f).text_color(rgb(t.text_muted));
    // The value may shrink to nothing while the key's text above does not, so in a narrow row the
    // value gives way first.
    if (variant == "app-shell-prop-val" || variant == "app-shell-prop-val-mono") {
        auto e = plain(value_cell_text(text))
                     .flex_1()
                     .min_w(0)
                     .text_align(ui::TextAlign::Right)
                     .text_size(11.5f)
                     .text_color(rgb(t.text));
        if (variant.ends_with("-mono")) e.font_family(t.font_mono);
        return e;
    }
    if (variant == "app-shell-brand-title")
        return plain(text)
            .font_family(t.font_heading)
            .text_size(14.5f)
            .font_weight(600)
            .nowrap()
            .text_color(rgb(t.text));
    if (variant == "app-shell-bar-subtitle")
        return plain(text).text_size(12).nowrap().text_color(rgb(t.text_muted));
    if (variant == "app-shell-section-title")
        return plain(runtime::unicode_upper(text))
            .padding({ui::Length::px(6), ui::Length::px(8), ui::Length::px(3), ui::Length::px(8)})
            .text_size(10.5f)
            .font_weight(600)
            .text_color(rgb(t.text_muted));
    if (variant == "app-shell-preview-title")
        return plain(text)
            .padding({ui::Length::px(4), ui::Length::px(0), ui::Length::px(0), ui::Length::px(0)})
            .text_size(12.5f)
            .font_weight(600)
            .text_color(rgb(t.text));
    if (variant == "app-shell-inspector-title")
        return plain(text).text_size(12.5f).font_weight(600).nowrap().text_color(rgb(t.text));
    if (variant == "app-shell-inspector-count") {
        // A blank count draws no pill, for the same reason as an empty badge.
        if (runtime::is_blank(text)) return empty_element();
        return plain(text)
            .padding(
                {ui::Length::px(1.5f), ui::Length::px(7), ui::Length::px(1.5f), ui::Length::px(7)})
            .rounded(999)
            .bg(rgb(t.accent_bg))
            .text_size(10.5f)
            .font_weight(500)
            .nowrap()
            .text_color(rgb(t.accent));
    }
    if (variant == "app-shell-preview-subtitle")
        return plain(text).text_size(11.5f).text_color(rgb(t.text_muted));
    // No match is not an error: render_text goes on to the badge mode, the nav label and the
    // general text.
    return std::nullopt;
}

ui::Element nav_label(const RenderInput& r, const std::string& text) {
    return ui::text(runtime::unicode_upper(text))
        .padding({ui::Length::px(8), ui::Length::px(10), ui::Length::px(3), ui::Length::px(10)})
        .text_size(10)
        .font_weight(600)
        .text_color(rgb(r.theme.text_muted));
}

}  // namespace

// Shared by code blocks and copyable texts. The caller's handler decides what is copied and how it
// is cleaned, so the button itself never sees the text.
ui::Element copy_button(std::string id, std::string_view locale, const VopTheme& theme,
                        std::uint32_t background,
                        std::uint32_t foreground, float pad_x, float pad_y,
                        ui::MouseHandler on_click) {
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .padding({ui::Length::px(pad_y), ui::Length::px(pad_x), ui::Length::px(pad_y),
                  ui::Length::px(pad_x)})
        .rounded(4)
        .bg(rgb(background))
        .border(1, rgb(theme.border))
        .text_size(10)
        .text_color(rgb(foreground))
        .on_click(std::move(on_click))
        .child(ui::text(ui_text("Copy", locale)));
}

// Walks the text by code point and drops control characters except tab and newline, so code keeps
// its lines and indentation while an escape character is lost.
std::string strip_controls_for_copy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // The loop relies on this call moving pos past what it read. Bytes that do not decode give
        // no code point and are copied as they are.
        auto c = runtime::decode_utf8_at(text, pos);
        if (c && *c != U'\t' && *c != U'\n' && runtime::is_control_char(*c)) continue;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

namespace {

// A value of another type counts as absent, so the prop's default applies.
std::optional<std::string_view> text_props_text(const core::JsonValue& value) {
    if (const auto* text = value.if_string()) return std::string_view(*text);
    return std::nullopt;
}

// Only a JSON true counts; the string "true", a number or a missing value is false.
bool text_props_true(const core::JsonValue* value) {
    const bool* b = value ? value->if_bool() : nullptr;
    return b && *b;
}

// A node with overrides: each field as the reader reads it.
TextProps read_overridden_text_props(const runtime::PropReader& read) {
    // The fields and defaults here must stay in step with the loop in read_text_props, or a node
    // would be drawn differently as soon as it has an override.
    TextProps p;
    p.content = read.raw_text("content");
    p.value_labels = read.json("valueLabels");
    p.format = read.raw_text("format");
    p.name = read.raw_text("name");
    p.style = read.object("style");
    // A non-bool `copyable` still hides `selectable`.
    const core::JsonValue* copyable = read.json("copyable");
    p.copyable = copyable ? text_props_true(copyable) : text_props_true(read.json("selectable"));
    p.variant = read.raw_text("variant").value_or("");
    p.intent = read.raw_text("intent");
    p.badge_mode = read.raw_text("mode") == "badge";
    p.scale = read.raw_text("scale");
    p.level = read.index("level");
    p.weight = read.raw_text("weight");
    p.align = read.raw_text("align");
    p.href = read.raw_text("href");
    return p;
}

}  // namespace

// One pass over the props, which keys are unique in: a text node holds a key or two, and looking
// each of the record's fields up by name took more than the rest of reading it.
TextProps read_text_props(const runtime::PropReader& read) {
    // The loop below sees only the node's own props, so a node with overrides has to go through
    // the reader.
    if (read.overridden()) return read_overridden_text_props(read);
    const VopJsonNode& node = read.node();
    TextProps p;
    if (!node.props) return p;
    // Both are held until the loop is done because the props may come in either order and
    // "copyable" has to win in both.
    const core::JsonValue* copyable = nullptr;
    const core::JsonValue* selectable = nullptr;
    for (const auto& [name, value] : *node.props) {
        const std::string_view key = name;
        // Sorting by length first leaves a handful of comparisons per key. A new key must go under
        // the case of its exact length, as "valueLabels" does under 11; under any other it would
        // never match.
        switch (key.size()) {
            case 4:
                if (key == "name") p.name = text_props_text(value);
                else if (key == "mode") p.badge_mode = text_props_text(value) == "badge";
                else if (key == "href") p.href = text_props_text(value);
                break;
            case 5:
                if (key == "style") p.style = value.if_object();
                else if (key == "scale") p.scale = text_props_text(value);
                else if (key == "level") {
                    // A value that is not an unsigned integer, such as -1 or the string "2",
                    // leaves the level unset, and the text is then no heading.
                    if (const auto* level = value.if_u64()) p.level = *level;
                } else if (key == "align") p.align = text_props_text(value);
                break;
            case 6:
                if (key == "format") p.format = text_props_text(value);
                else if (key == "intent") p.intent = text_props_text(value);
                else if (key == "weight") p.weight = text_props_text(value);
                break;
            case 7:
                if (key == "content") p.content = text_props_text(value);
                else if (key == "variant") p.variant = text_props_text(value).value_or("");
                break;
            case 8:
                if (key == "copyable") copyable = &value;
                break;
            case 10:
                if (key == "selectable") selectable = &value;
                break;
            case 11:
                if (key == "valueLabels") p.value_labels = &value;
                break;
            default: break;
        }
    }
    // A non-bool `copyable` still hides `selectable`.
    p.copyable = copyable ? text_props_true(copyable) : text_props_true(selectable);
    return p;
}

// Accepts a text node whose single prop is a constant string and which has no id, binding, state,
// condition, event or child. Its drawing then depends on nothing but theme and locale, so no scope
// or context is needed. A node field that comes to affect drawing must be added to this test, or
// the shortcut would ignore it. The view points into the node's props.
std::optional<std::string_view> plain_text_content(const VopJsonNode& node) {
    if (node.type != "text" || !node.id.empty() || node.ref || node.src || node.bind ||
        node.prop_bind || node.state || node.visible || node.events || node.children ||
        node.test_id || !node.props || node.props->size() != 1)
        return std::nullopt;
    const auto* content = node.props->find("content");
    const std::string* text = content ? content->if_string() : nullptr;
    // A '$' may start a template, which needs the scope to expand, so such a text takes the full
    // route.
    if (!text || text->find('$') != std::string::npos) return std::nullopt;
    return std::string_view(*text);
}

ui::Element render_text(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx,
                        const UiCx& cx) {
    // One drawing for such a text, whether a column builds it now or as it is laid out.
    if (auto plain = plain_text_content(node))
        return render_plain_text(std::string(*plain), theme, store.page_session().locale());
    const RenderInput r{node, store, theme, scope, ctx, cx};
    const TextProps props = read_text_props(r.read);
    // Expansion comes before the label lookup, because labels are keyed by the final value and not
    // by the template that yields it.
    std::string text = r.expand(raw_content(r, props));
    if (!text.empty())
        if (auto label = value_label(r, props.value_labels, text)) text = std::move(*label);

    // Filled in after the label is chosen, so a label may hold the placeholder too: "Delete
    // {name}" with the name "notes" becomes "Delete notes". Without a name prop the placeholder
    // stays as written.
    const auto format = props.format;
    if (format != "html" && format != "markdown" && text.find("{name}") != std::string::npos)
        if (props.name) replace_all(text, "{name}", r.expand(*props.name));
    // Markdown leaves here, so letter case, variant, badge mode and the style props have no effect
    // on it.
    if (format == "markdown")
        return markdown::render_markdown(text, theme, store.page_session().locale());
    // When the formatter gives nothing for this text and format, the text goes on unchanged.
    if (format)
        if (auto formatted = format_cell::format_datetime_cell(text, *format))
            text = std::move(*formatted);
    // Done after the date format, so words in a formatted date change case too, and before the
    // drawing is chosen, so a copy button copies the text in the case shown.
    if (props.style) {
        const auto* tt = props.style->find("textTransform");
        if (tt && tt->is_string() && tt->as_string() == "uppercase")
            text = runtime::unicode_upper(text);
        else if (tt && tt->is_string() && tt->as_string() == "lowercase")
            text = runtime::unicode_lower(text);
    }
    if (format == "did") return render_did_text(node, store, theme, scope, ctx, text, cx);

    // Prefixes the ids of copy buttons and links. A node without an id uses its address instead,
    // and the entry's id below tells apart the same node drawn for several entries.
    const std::string part = node.id.empty() ? node_address_id("ptr-", node) : node.id;
    const std::string entry = context_entry_id(ctx);
    // Code on a single line is not boxed; it goes on and gets the mono font from font_family
    // unless something else there decides first.
    if (format == "code" && text.find('\n') != std::string::npos)
        return code_block(r, text, part, entry);

    const std::string_view variant = props.variant;
    std::string intent;
    if (auto raw = props.intent) {
        // Trimmed after expansion because the colour tables match the word exactly: " info " would
        // otherwise get the default colours.
        intent = raw->find('$') != std::string_view::npos ? r.expand(*raw) : std::string(*raw);
        intent = std::string(runtime::trim_unicode_whitespace(intent));
    }
    if (variant == "badge") return badge(r, text, intent);
    if (auto e = preset(r, variant, text)) return std::move(*e);
    // Tested after the presets and before the nav label, so the badge mode does nothing on a
    // preset variant but overrides "nav-label".
    if (props.badge_mode) return badge(r, text, intent);
    if (variant == "nav-label") return nav_label(r, text);

    // Text and intent are moved in, so neither may be used here after this call.
    return render_text_element(
        TextElementCall{r, props, std::move(text), std::move(intent), part, entry});
}

}  // namespace renderer
