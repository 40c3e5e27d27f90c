#pragma once

// The links of a site reader page: markdown images pointed at site media, reference buttons to
// related product and glossary articles, and the previous and next cards of the articles that
// share the article's folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"

namespace site_reader {

// A reader page's texts in its two languages, each registered under the page's reader key.
struct ReaderTexts {
    std::string key;  // the reader key
    std::unordered_map<std::string, std::string> en;
    std::unordered_map<std::string, std::string> zh;

    // "{key}.{name}"
    std::string text_key(std::string_view name) const;
    // "$t({key}.{name})", what nodes show.
    std::string ref(std::string_view name) const;
    void add(std::string_view name, std::string en_text, std::string zh_text);
    // The reader's own words (a back link, a sibling's label): `english` and its Chinese from the
    // catalogues' [site_reader] section, both written into the page's tables.
    void add_own(std::string_view name, std::string_view english);
};

// Every markdown image target made a site media URL relative to `route` where one can be made,
// else kept as its cleaned first word; image titles are dropped, everything else is kept.
std::string rewrite_relative_markdown_media(std::string_view body, std::string_view route);

// Action nodes for the first six entries of the "products" and "glossary" lists of `refs`.
core::JsonArray reference_links(const std::unordered_map<std::string, core::JsonValue>& meta,
                                std::string_view key);

// The previous and next articles of the article's folder, by folder name, as card views; each
// card registers its label and its title.
core::JsonArray sibling_cards(const std::filesystem::path& site_dir,
                              const std::filesystem::path& folder, std::string_view route,
                              std::string_view slug, ReaderTexts& texts);

}  // namespace site_reader
