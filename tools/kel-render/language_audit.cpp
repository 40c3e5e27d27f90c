#include "language_audit.hpp"

#include <iostream>
#include <set>
#include <string>

#include "render/renderer/ui_text.hpp"

namespace kel_render {
namespace {

// Arrows, bullets and punctuation around a text are decoration: "← Prev" is "Prev" to a reader.
std::string_view bare(std::string_view text) {
    constexpr std::string_view kDecoration[] = {"←", "→", "‹", "›", "•", "·", "…", "▣", "✓"};
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        const unsigned char front = text.front(), back = text.back();
        if (front < 0x80 && !std::isalnum(front)) text.remove_prefix(1), trimmed = true;
        if (!text.empty() && back < 0x80 && !std::isalnum(back)) text.remove_suffix(1), trimmed = true;
        for (std::string_view d : kDecoration) {
            if (text.starts_with(d)) text.remove_prefix(d.size()), trimmed = true;
            if (text.ends_with(d)) text.remove_suffix(d.size()), trimmed = true;
        }
    }
    return text;
}

bool has_latin_word(std::string_view text) {
    int run = 0;
    for (const unsigned char c : text)
        if ((run = std::isalpha(c) ? run + 1 : 0) >= 2) return true;
    return false;
}

// The English a page in `locale` must not show.
std::set<std::string, std::less<>> english_texts(const VopAppBundle& bundle,
                                                 std::string_view locale) {
    std::set<std::string, std::less<>> out;
    auto add = [&](std::string_view english) {
        if (has_latin_word(english)) out.emplace(bare(english));
    };
    const auto en = bundle.locales.find("en");
    const auto own = bundle.locales.find(std::string(locale));
    if (en != bundle.locales.end())
        for (const auto& [key, english] : en->second) {
            const std::string* translated = nullptr;
            if (own != bundle.locales.end())
                if (auto it = own->second.find(key); it != own->second.end())
                    translated = &it->second;
            // A text the same in both tables is the same word in both languages ("English",
            // a product's name).
            if (!translated || *translated != english) add(english);
        }
    for (const auto table : renderer::ui_text_tables())
        for (const auto& pair : table)
            if (pair.chinese != pair.english) add(pair.english);
    return out;
}

struct LanguageWalk {
    const std::set<std::string, std::less<>>& english;
    const std::set<std::string, std::less<>>& data;
    int faults = 0;

    void report(std::string_view what, const ui::Element& e, std::string_view text) {
        if (!english.contains(bare(text)) || data.contains(bare(text))) return;
        std::cerr << "kel-render: language: " << what << " \"" << text << "\" of "
                  << (e.id.empty() ? std::string("an element without id") : e.id)
                  << " is English\n";
        ++faults;
    }

    void visit(const ui::Element& e) {
        if (e.style.display == ui::Display::None) return;
        if (e.has_text()) report("text", e, e.text());
        if (e.semantics && !e.semantics->name.empty()) report("name", e, e.semantics->name);
        for (const auto& c : e.children) visit(c);
    }
};

}  // namespace

void collect_data_texts(const core::JsonValue& value, std::set<std::string, std::less<>>& out) {
    if (const auto* s = value.if_string()) out.emplace(bare(*s));
    if (const auto* a = value.if_array())
        for (const auto& v : *a) collect_data_texts(v, out);
    if (const auto* o = value.if_object())
        for (const auto& [key, v] : *o) collect_data_texts(v, out);
}

int audit_language(const ui::Element& root, const VopAppBundle& bundle, std::string_view locale,
                   const std::set<std::string, std::less<>>& data) {
    const auto english = english_texts(bundle, locale);
    LanguageWalk walk{english, data};
    walk.visit(root);
    std::cout << "language audit: " << walk.faults << " faults\n";
    return walk.faults;
}

}  // namespace kel_render
