/*
 * Turns a route's markdown files into a page tree and wraps it as a generated page.
 * site_content_page calls synthesize_site_content_reader_page, which finds the folder, parses the
 * files, fills a ReaderTexts, builds the nodes as JSON and converts the finished root to a
 * VopJsonNode in one step. Header, back link and sibling texts are referred to by keys under
 * reader_key(route), so a tree works only with the tables returned beside it. The article body is
 * carried in both languages inside its own node.
 */
#include "render/site_reader/reader_page.hpp"

#include <array>
#include <cstdio>

#include "core/fnv.hpp"
#include "runtime/site_media.hpp"
#include "runtime/page_view.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "render/site_reader/content_files.hpp"
#include "render/site_reader/reader_links.hpp"

namespace site_reader {

namespace {

using core::JsonArray;
using core::JsonObject;
using core::JsonValue;
using Meta = std::unordered_map<std::string, JsonValue>;

constexpr std::string_view kSeparator = "  \u00B7  ";
constexpr std::string_view kBorder = "1px solid var(--color-border)";

struct BackLink {
    std::string_view section;
    std::string_view href;
    std::string_view label;  // the English, a key of the [site_reader] section
};
constexpr std::array<BackLink, 7> kBackLinks{{
    {"docs", "/docs", "← Documentation"},
    {"learn", "/learn", "← Learning Center"},
    {"events", "/events", "← Events"},
    {"articles", "/articles", "← All Articles"},
    {"products", "/products", "← Products"},
    {"glossary", "/glossary", "← Glossary"},
    {"publications", "/publications", "← Publications"},
}};
// The answer for sections not in the table: a route "blog/x" links back to "/".
constexpr BackLink kHome{"", "/", "← Home"};

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns a reference to a namespace constant, so callers may keep it.
const BackLink& back_link(std::string_view section) {
    for (const auto& link : kBackLinks)
        if (link.section == section) return link;
    return kHome;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string meta_or(const Meta& meta, std::initializer_list<std::string_view> keys,
                    std::string_view fallback) {
    auto text = meta_str(meta, keys);
    return std::string(text ? *text : fallback);
}

// Empty items leave no stray separator: "GUIDE", "" and "Ann" give "GUIDE  ·  Ann". When all are
// empty the line is empty, which is how the caller knows to leave it out of the header.
std::string join_meta_line(std::initializer_list<std::string_view> items) {
    std::string line;
    for (auto item : items) {
        if (item.empty()) continue;
        if (!line.empty()) line += kSeparator;
        line += item;
    }
    return line;
}

// The en and zh values of one metadata item: the zh document's own, else the en value.
struct Pair {
    std::string en;
    std::string zh;
};
Pair meta_pair(const ParsedMarkdownDoc& en, const ParsedMarkdownDoc& zh,
               std::initializer_list<std::string_view> keys, std::string_view fallback = {}) {
    Pair out;
    out.en = meta_or(en.meta, keys, fallback);
    // The fallback here is the resolved English value, not `fallback`. If neither document has a
    // title, both languages get the slug. If only the English has an author, the Chinese page
    // shows that author.
    out.zh = meta_or(zh.meta, keys, out.en);
    return out;
}

// The title is unconditional, while the other two lines depend on flags. One tree serves both
// languages, so the caller sets a flag when either language has the text.
JsonValue header_node(const ReaderTexts& texts, bool has_meta, bool has_desc) {
    JsonArray children;
    if (has_meta)
        children.push_back(JsonObject{{"type", "text"},
                                      {"props", JsonObject{{"content", texts.ref("meta")},
                                                           {"scale", "xs"},
                                                           {"intent", "accent"},
                                                           {"weight", "semibold"},
                                                           {"format", "code"}}}});
    children.push_back(JsonObject{
        {"type", "text"},
        {"props", JsonObject{{"content", texts.ref("title")},
                             {"level", 1u},
                             {"style", JsonObject{{"fontSize", "34px"}, {"fontWeight", "700"}}}}}});
    if (has_desc)
        children.push_back(
            JsonObject{{"type", "text"},
                       {"props", JsonObject{{"content", texts.ref("desc")},
                                            {"intent", "muted"},
                                            {"style", JsonObject{{"fontSize", "17.5px"}}}}}});
    return JsonObject{{"id", texts.key + "-hdr"},
                      {"type", "view"},
                      {"props", JsonObject{{"style", JsonObject{{"gap", "12px"},
                                                                {"paddingBottom", "18px"},
                                                                {"borderBottom", kBorder}}}}},
                      {"children", std::move(children)}};
}

JsonValue row_node(std::string id, JsonObject layout, JsonArray children) {
    return JsonObject{
        {"id", std::move(id)},
        {"type", "view"},
        {"props",
         JsonObject{{"layout", std::move(layout)},
                    {"style", JsonObject{{"paddingTop", "16px"}, {"borderTop", kBorder}}}}},
        {"children", std::move(children)}};
}

// The index page's footer, when its last child is one, copied through its JSON form.
std::optional<JsonValue> borrowed_footer(const VopAppBundle& bundle) {
    // An index page that is missing or has no children gives no footer, and the reader page is
    // then built without one.
    auto index = bundle.pages.find("index");
    if (index == bundle.pages.end() || !index->second.children || index->second.children->empty())
        return std::nullopt;
    const auto& last = index->second.children->back();
    // Either sign is enough, the type "app-footer" or an id that contains "footer", such as
    // "site-footer-2". A footer that is not the last child is not found.
    if (last.type != "app-footer" && last.id.find("footer") == std::string::npos)
        return std::nullopt;
    return last.to_value();
}


}  // namespace

std::string reader_key(std::string_view route) {
    std::string key(kReaderKeyPrefix);
    for (char c : route) key += c == '/' ? '_' : c;
    // Replacing "/" is ambiguous only when the route has an underscore of its own, so other routes
    // keep the plain form: "docs/intro" becomes "__rdr_docs_intro".
    if (route.find('_') != std::string_view::npos) {
        // Ten bytes hold the dash, eight hex digits and the terminating null.
        char suffix[10];
        std::snprintf(suffix, sizeof suffix, "-%08x", core::fnv1a32(route));
        key += suffix;
    }
    return key;
}

std::string reader_date_display(std::string_view raw) {
    const std::string_view date = runtime::trim_unicode_whitespace(raw);
    // The length test has to come first, since the indexing after it relies on ten characters.
    // Text after the tenth, such as a time, is ignored.
    const bool dated = date.size() >= 10 && date[4] == '-' && date[7] == '-' && is_digit(date[0]) &&
                       is_digit(date[1]) && is_digit(date[2]) && is_digit(date[3]) &&
                       is_digit(date[5]) && is_digit(date[6]) && is_digit(date[8]) &&
                       is_digit(date[9]);
    if (!dated) return std::string(date);
    const std::string_view month_digits = date.substr(5, 2);
    const int month = (month_digits[0] - '0') * 10 + (month_digits[1] - '0');
    // The range test guards the table index. A month outside 1 to 12 keeps its digits, so
    // "2024-13-05" becomes "13 5, 2024".
    std::string out(month >= 1 && month <= 12 ? kMonths[month - 1] : month_digits);
    std::string_view day = date.substr(8, 2);
    if (day.front() == '0') day.remove_prefix(1);
    out += ' ';
    // Day "00" has become "0" by now and is shown as 1: "2024-03-00" gives "Mar 1, 2024".
    out += day == "0" ? "1" : day;
    out += ", ";
    out += date.substr(0, 4);
    return out;
}

std::optional<ReaderPage> synthesize_site_content_reader_page(runtime::PageView store,
                                                              std::string_view route) {
    const VopAppBundle& bundle = store.bundle();
    if (!bundle.is_site) return std::nullopt;
    auto folder = resolve_confined_content_markdown_dir(bundle.app_dir, route);
    if (!folder) return std::nullopt;
    auto en_text = read_confined_md_file(*folder, "content.md");
    auto zh_text = read_confined_md_file(*folder, "content.zh.md");
    if (!en_text && !zh_text) return std::nullopt;
    // With one file present, both documents hold its content, so the code below needs no case for
    // a missing language. A lone Chinese file fills the English side too.
    const ParsedMarkdownDoc en = parse_markdown_frontmatter_and_body(en_text ? *en_text : *zh_text);
    const ParsedMarkdownDoc zh = zh_text ? parse_markdown_frontmatter_and_body(*zh_text) : en;

    // For "docs/a/b" the section is "docs" and the slug is "b". A route without a slash is both
    // its own section and its own slug.
    const std::string_view section = route.substr(0, route.find('/'));
    const auto last_slash = route.rfind('/');
    const std::string_view slug =
        last_slash == std::string_view::npos ? route : route.substr(last_slash + 1);
    ReaderTexts texts{.key = reader_key(route), .en = {}, .zh = {}};

    // The slug as fallback gives the page a heading even when the front matter names none. The
    // pairs after it fall back to empty text.
    const Pair title = meta_pair(en, zh, {"name", "title", "seo-title"}, slug);
    const Pair desc = meta_pair(en, zh, {"description", "summary", "subtitle"});
    const Pair author = meta_pair(en, zh, {"author", "publisher"});
    const Pair category = meta_pair(en, zh, {"category", "kind", "status"});
    const Pair reading = meta_pair(en, zh, {"readingTime"});
    // The date is taken from the English document alone, and both meta lines show it in the same
    // form.
    const std::string date =
        reader_date_display(meta_or(en.meta, {"datePublished", "published", "start"}, ""));
    // Only the English category is put in capitals: "guide" shows as "GUIDE" here, and the Chinese
    // line keeps the category as written.
    const std::string en_meta =
        join_meta_line({runtime::unicode_upper(category.en), date, author.en, reading.en});
    const std::string zh_meta = join_meta_line({category.zh, date, author.zh, reading.zh});
    const BackLink& back = back_link(section);

    std::optional<std::string> cover;
    // One cover serves both languages and is read from the English document. A reference that
    // cannot be made into a media URL leaves the page without a cover.
    if (auto raw = meta_str(en.meta, {"cover", "coverImage", "image", "previewImage"})) {
        cover = normalize_content_media_ref(*raw, route);
        // A body that opens with its own image would show an SVG cover twice.
        if (cover && cover->ends_with(".svg") && en.body.starts_with("![")) cover.reset();
    }
    std::string en_body = rewrite_relative_markdown_media(en.body, route);
    std::string zh_body = rewrite_relative_markdown_media(zh.body, route);
    JsonArray refs = reference_links(en.meta, texts.key);

    texts.add_own("back", back.label);
    // Both lines are copied here, not moved, because the header's flags below still read them.
    texts.add("meta", en_meta, zh_meta);
    texts.add("title", title.en, title.zh);
    texts.add("desc", desc.en, desc.zh);
    // Adds the label and title of each card to the same `texts`, so it has to run before the
    // locale tables are filled from them at the end.
    JsonArray siblings = sibling_cards(bundle.app_dir, *folder, route, slug, texts);

    JsonArray reader_children;
    reader_children.push_back(header_node(texts, !en_meta.empty() || !zh_meta.empty(),
                                          !desc.en.empty() || !desc.zh.empty()));
    if (cover)
        reader_children.push_back(
            JsonObject{{"id", texts.key + "-cover"},
                       {"type", "media"},
                       {"src", *cover},
                       {"props", JsonObject{{"alt", title.en},
                                            {"fit", "contain"},
                                            {"maxWidth", 720u},
                                            {"style", JsonObject{{"borderRadius", "8px"}}}}}});
    // The bodies are stored directly under `content` and `contentZh`, with no "$t(...)" reference
    // and no entry in the locale tables.
    reader_children.push_back(JsonObject{{"id", texts.key + "-md"},
                                         {"type", "markdown"},
                                         {"props", JsonObject{{"content", std::move(en_body)},
                                                              {"contentZh", std::move(zh_body)},
                                                              {"readerMode", true},
                                                              {"verbatim", true}}}});
    // Each row draws a border along its top, so an empty one is left out; it would show as a line
    // with nothing under it.
    if (!refs.empty())
        reader_children.push_back(row_node(
            texts.key + "-refs", JsonObject{{"direction", "row"}, {"wrap", true}, {"gap", "sm"}},
            std::move(refs)));
    if (!siblings.empty())
        reader_children.push_back(
            row_node(texts.key + "-siblings",
                     JsonObject{{"direction", "row"}, {"gap", "md"}, {"crossAlign", "stretch"}},
                     std::move(siblings)));

    JsonArray root_children;
    // The back link is no child node: its href and label are properties of the reader view.
    root_children.push_back(JsonObject{{"id", texts.key + "-reader"},
                                       {"type", "view"},
                                       {"props", JsonObject{{"variant", "native-article-reader"},
                                                            {"backHref", back.href},
                                                            {"backLabel", texts.ref("back")}}},
                                       {"children", std::move(reader_children)}});
    // The footer is placed beside the reader view, not inside it, as the last child of the root.
    if (auto footer = borrowed_footer(bundle)) root_children.push_back(std::move(*footer));
    JsonValue root =
        JsonObject{{"id", "page-" + texts.key},
                   {"type", "view"},
                   {"props", JsonObject{{"bleed", "full"}, {"style", JsonObject{{"gap", "0px"}}}}},
                   {"children", std::move(root_children)}};
    auto tree = VopJsonNode::from_value(root);
    // A tree that fails to convert gives the same answer as a route without content, so callers
    // have one case to handle.
    if (!tree) return std::nullopt;

    ReaderPage page{.tree = std::move(*tree), .texts = {}};
    // The tables are copies of the finished texts, so anything added to `texts` after this would
    // not reach the page.
    page.texts["en"] = VopLocaleTable(texts.en.begin(), texts.en.end());
    page.texts["zh"] = VopLocaleTable(texts.zh.begin(), texts.zh.end());
    return page;
}

std::optional<runtime::GeneratedPage> site_content_page(runtime::PageView store,
                                                        std::string_view page_id) {
    auto page = synthesize_site_content_reader_page(store, page_id);
    if (!page) return std::nullopt;
    const VopAppBundle& bundle = store.bundle();
    VopPageRef ref;
    // The path is put together from the page id and is not looked up. The tree itself travels in
    // the GeneratedPage.
    ref.tree = "content/" + std::string(page_id) + "/content.md";
    ref.title = std::string(page_id);
    ref.tone = "reading";
    // Palette and font pair come from the manifest, which gives the reader page the bundle's own
    // look. The wrapper is turned on only when the bundle has one.
    ref.palette = bundle.manifest.palette;
    ref.font_pair = bundle.manifest.font_pair;
    ref.wrapper = bundle.wrapper.has_value();
    return runtime::GeneratedPage{std::move(ref), std::move(page->tree), std::move(page->texts)};
}

}  // namespace site_reader
