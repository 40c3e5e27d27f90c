/*
 * Rewrites image targets in markdown bodies and builds the reference buttons and neighbour cards
 * as JSON nodes. The cards come from a scan of the article's parent folder, and their visible
 * texts do not sit in the nodes: ReaderTexts holds the English and Chinese under one key and the
 * node carries a "$t(...)" reference to it. A card and its texts therefore have to be made
 * together. Folders that cannot be listed and entries that fail a check lead to fewer links, not
 * to an error.
 */
#include "render/site_reader/reader_links.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/ui_text.hpp"
#include "runtime/site_media.hpp"
#include "runtime/unicode_text.hpp"
#include "render/site_reader/content_files.hpp"

namespace site_reader {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRefsPerGroup = 6;

// The image target's first word without its angle brackets.
std::string_view clean_target(std::string_view target) {
    target = runtime::trim_unicode_whitespace(target);
    std::size_t end = 0;
    // Steps by code point so that whitespace of more than one byte also ends the word. A byte that
    // does not decode is kept and passed over singly, which keeps the loop moving. With `<a.png>
    // "Title"` the word is `<a.png>`, and the trim below leaves `a.png`.
    while (end < target.size()) {
        std::size_t at = end;
        auto c = runtime::decode_utf8_at(target, at);
        if (c && runtime::is_unicode_whitespace(*c)) break;
        end = c ? at : end + 1;
    }
    return trim_char(trim_char(target.substr(0, end), '<'), '>');
}

// When only the Chinese file exists, `en` stays default-constructed, and sibling_cards then takes
// the English title from the folder name.
struct SiblingDocs {
    ParsedMarkdownDoc en;
    std::optional<ParsedMarkdownDoc> zh;
};

std::optional<SiblingDocs> read_sibling(const fs::path& site_dir, const std::string& route) {
    auto folder = resolve_confined_content_markdown_dir(site_dir, route);
    if (!folder) return std::nullopt;
    auto en = read_confined_md_file(*folder, "content.md");
    auto zh = read_confined_md_file(*folder, "content.zh.md");
    if (!en && !zh) return std::nullopt;
    SiblingDocs docs;
    if (en) docs.en = parse_markdown_frontmatter_and_body(*en);
    if (zh) docs.zh = parse_markdown_frontmatter_and_body(*zh);
    return docs;
}

// Applies the same condition as read_sibling but parses nothing: it is run on each entry of the
// parent folder, while parsing is left to the two neighbours at most.
bool has_readable_content(const fs::path& site_dir, const std::string& route) {
    auto folder = resolve_confined_content_markdown_dir(site_dir, route);
    return folder && (read_confined_md_file(*folder, "content.md") ||
                      read_confined_md_file(*folder, "content.zh.md"));
}

struct SiblingKind {
    std::string_view word;
    std::string_view label;  // the English, a key of the [site_reader] section
};
constexpr SiblingKind kPrevious{"prev", "← Previous"};
constexpr SiblingKind kNext{"next", "Next →"};

core::JsonValue sibling_card(const SiblingKind& kind, const std::string& parent_route,
                             const std::string& name, ReaderTexts& texts) {
    // These two names have to match the ones sibling_cards registers, "sibLbl_prev" and
    // "sibTitle_prev" for the previous card, or the references point at keys that have no text.
    const std::string label = "sibLbl_" + std::string(kind.word);
    const std::string title = "sibTitle_" + std::string(kind.word);
    core::JsonArray children;
    children.push_back(core::JsonObject{{"type", "text"},
                                        {"props", core::JsonObject{{"content", texts.ref(label)},
                                                                   {"scale", "xs"},
                                                                   {"intent", "accent"},
                                                                   {"weight", "semibold"}}}});
    children.push_back(core::JsonObject{
        {"type", "text"},
        {"props", core::JsonObject{
                      {"content", texts.ref(title)}, {"scale", "base"}, {"weight", "semibold"}}}});
    return core::JsonObject{
        {"id", texts.key + "-sib-" + name},
        {"type", "view"},
        {"props",
         core::JsonObject{
             {"mode", "card"},
             {"href", "/" + parent_route + "/" + name},
             {"style", core::JsonObject{{"flex", "1"}, {"gap", "4px"}, {"padding", "16px 18px"}}}}},
        {"children", std::move(children)}};
}

}  // namespace

std::string ReaderTexts::text_key(std::string_view name) const {
    return key + "." + std::string(name);
}

std::string ReaderTexts::ref(std::string_view name) const {
    return "$t(" + text_key(name) + ")";
}

// Both tables get the key in the same call, so they hold the same set of keys. Adding a name again
// replaces its earlier text.
void ReaderTexts::add(std::string_view name, std::string en_text, std::string zh_text) {
    en.insert_or_assign(text_key(name), std::move(en_text));
    zh.insert_or_assign(text_key(name), std::move(zh_text));
}

void ReaderTexts::add_own(std::string_view name, std::string_view english) {
    // The section is fetched on the first call and kept for all later ones.
    static const auto section = core::ui_text_section("site_reader");
    add(name, std::string(english),
        std::string(core::ui_text_in(section, english, core::Language::zh)));
}

std::string rewrite_relative_markdown_media(std::string_view body, std::string_view route) {
    std::string out;
    out.reserve(body.size() + 128);
    std::string_view rest = body;
    while (true) {
        const auto bang = rest.find("![");
        if (bang == std::string_view::npos) {
            out += rest;
            return out;
        }
        out += rest.substr(0, bang);
        const std::string_view candidate = rest.substr(bang + 2);
        const auto open = candidate.find("](");
        // When "](" is missing, `close` takes over npos from `open`, so the one test below covers
        // both a missing target and an unclosed one.
        const auto close = open == std::string_view::npos ? open : candidate.find(')', open + 2);
        if (close == std::string_view::npos) {
            // An unfinished image is copied as plain text, and the search resumes right after its
            // "![", so a complete image further on is still rewritten.
            out += "![";
            rest = candidate;
            continue;
        }
        const std::string_view alt = candidate.substr(0, open);
        const std::string_view word = clean_target(candidate.substr(open + 2, close - open - 2));
        auto url = normalize_content_media_ref(word, route);
        out += "![";
        // The alt text is copied back untouched, including any brackets that stood before the
        // "](".
        out += alt;
        out += "](";
        out += url ? std::string_view(*url) : word;
        out += ')';
        rest = candidate.substr(close + 1);
    }
}

core::JsonArray reference_links(const std::unordered_map<std::string, core::JsonValue>& meta,
                                std::string_view key) {
    core::JsonArray links;
    auto refs = meta.find("refs");
    // Front matter without `refs`, or with a `refs` that is not an object, gives an empty list,
    // and the caller then leaves the row out.
    if (refs == meta.end() || !refs->second.is_object()) return links;
    for (std::string_view group : {"products", "glossary"}) {
        const auto* list = refs->second.find(group);
        if (!list || !list->is_array()) continue;
        const auto& items = list->as_array();
        // The limit counts list positions, not buttons made: if the second of eight entries is a
        // number, the first six positions give at most five buttons.
        for (std::size_t i = 0; i < items.size() && i < kRefsPerGroup; ++i) {
            if (!items[i].is_string()) continue;
            const std::string ref(runtime::trim_unicode_whitespace(items[i].as_string()));
            // The text goes straight into the node id and the href, "/glossary/" plus the entry
            // for that group, so one that fails the route check is skipped.
            if (!is_safe_route_rel(ref)) continue;
            links.push_back(core::JsonObject{
                {"id", std::string(key) + "-ref-" + std::string(group) + "-" + ref},
                {"type", "action"},
                {"props", core::JsonObject{{"label", ref + " \u2192"},
                                           {"variant", "secondary"},
                                           {"size", "xs"},
                                           {"href", "/" + std::string(group) + "/" + ref}}}});
        }
    }
    return links;
}

core::JsonArray sibling_cards(const fs::path& site_dir, const fs::path& folder,
                              std::string_view route, std::string_view slug, ReaderTexts& texts) {
    core::JsonArray cards;
    if (!folder.has_parent_path()) return cards;
    const auto slash = route.rfind('/');
    const std::string parent_route(slash == std::string_view::npos ? route
                                                                   : route.substr(0, slash));
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder.parent_path(), ec);
    // A folder that cannot be opened gives no cards. A scan that fails part-way ends the loop and
    // keeps the names found so far.
    if (ec) return cards;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        // The name is checked before it is joined to a route and used for reading, and later it
        // becomes part of a node id and an href.
        if (!runtime::is_valid_utf8(name) || !is_safe_route_rel(name)) continue;
        if (has_readable_content(site_dir, parent_route + "/" + name))
            names.push_back(std::move(name));
    }
    // Directory iteration has no defined order, so sorting is what gives "previous" and "next" a
    // meaning. The comparison is by bytes: "part-10" comes before "part-2".
    std::ranges::sort(names);
    const auto self = std::ranges::find(names, slug);
    // Without the article's own folder in the list there is no position to count from, so there
    // are no cards.
    if (self == names.end()) return cards;
    // The pointers refer to elements of `names`, which must not change from here on. A null marks
    // an end of the list: for a, b, c and the slug "a" only the next card, "b", is made.
    const std::array<std::pair<const SiblingKind*, const std::string*>, 2> neighbours{{
        {&kPrevious, self == names.begin() ? nullptr : &*std::prev(self)},
        {&kNext, std::next(self) == names.end() ? nullptr : &*std::next(self)},
    }};
    for (const auto& [kind, name] : neighbours) {
        if (!name) continue;
        auto docs = read_sibling(site_dir, parent_route + "/" + *name);
        // The files are read a second time here, so a sibling that has gone since the scan just
        // loses its card.
        if (!docs) continue;
        std::string fallback = *name;
        // A folder "getting-started" without a title in its front matter is shown as "getting
        // started".
        std::ranges::replace(fallback, '-', ' ');
        const auto en_title = meta_str(docs->en.meta, {"name", "title", "seo-title"});
        std::string en(en_title ? *en_title : std::string_view(fallback));
        std::optional<std::string_view> zh_title;
        if (docs->zh) zh_title = meta_str(docs->zh->meta, {"name", "title", "seo-title"});
        // The Chinese title falls back to the resolved English one. It is copied from `en` here,
        // before `en` is moved into the tables below.
        std::string zh(zh_title ? *zh_title : std::string_view(en));
        texts.add_own("sibLbl_" + std::string(kind->word), kind->label);
        texts.add("sibTitle_" + std::string(kind->word), std::move(en), std::move(zh));
        cards.push_back(sibling_card(*kind, parent_route, *name, texts));
    }
    return cards;
}

}  // namespace site_reader
