#include "language_audit.hpp"

#include <iostream>
#include <set>
#include <string>
#include <vector>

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

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The runs of ASCII letters of a text that make a word: three letters or more, not part of a
// longer run of letters and digits ("v2", "x86" and "0xff" are no words) nor of a lower-case
// name joined by hyphens or underscores ("places-hero", "mode_card").
std::vector<std::string_view> latin_words(std::string_view text) {
    std::vector<std::string_view> out;
    auto joiner = [](char c) { return c == '-' || c == '_'; };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!ascii_letter(c) && !std::isdigit(c)) {
            ++i;
            continue;
        }
        // The whole run of letters, digits and joiners around this word.
        std::size_t end = i;
        bool lower_only = true, joined = false;
        while (end < text.size()) {
            const auto d = static_cast<unsigned char>(text[end]);
            if (joiner(char(d)) && end + 1 < text.size() &&
                std::isalnum(static_cast<unsigned char>(text[end + 1]))) {
                joined = true;
                ++end;
                continue;
            }
            if (!ascii_letter(d) && !std::isdigit(d)) break;
            lower_only = lower_only && !(d >= 'A' && d <= 'Z');
            ++end;
        }
        if (joined && lower_only) {
            i = end;
            continue;
        }
        // Each word of a run joined in English ("Auto-Curated") counts on its own.
        for (std::size_t w = i; w < end;) {
            std::size_t stop = w;
            bool letters = true;
            while (stop < end && !joiner(text[stop])) {
                letters = letters && ascii_letter(static_cast<unsigned char>(text[stop]));
                ++stop;
            }
            if (letters && stop - w >= 3) out.push_back(text.substr(w, stop - w));
            w = stop + 1;
        }
        i = end;
    }
    return out;
}

// A face for code and machine text: what it shows is code's words, a key or a machine line.
bool monospace(std::string_view family) {
    std::string lower;
    for (const char c : family) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("mono") != std::string::npos || lower.find("menlo") != std::string::npos ||
           lower.find("courier") != std::string::npos || lower.find("consolas") != std::string::npos;
}

// One word in lower case, such as a mode's keyword or a value ("card", "light"): a page's
// value, unless the catalogue holds it whole.
bool lone_lower_word(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!(c >= 'a' && c <= 'z')) return false;
    return true;
}

bool has_latin_word(std::string_view text) {
    int run = 0;
    for (const unsigned char c : text)
        if ((run = std::isalpha(c) ? run + 1 : 0) >= 2) return true;
    return false;
}

// A path, an address or a file name: what a page shows of the file service or the web, not of
// its own words.
bool names_a_place(std::string_view text) {
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
        text.find('@') != std::string_view::npos)
        return true;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() || text.size() - dot > 6)
        return false;
    for (const char c : text)
        if (c == ' ') return false;
    for (const char c : text.substr(dot + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Words of the catalogue that are names in both languages, the same in English and Chinese.
constexpr std::string_view kNames[] = {
    // The program's and its parts' names: the desktop, the file service and the mesh.
    "KEL", "HOX", "DID", "TLS",
};

}  // namespace

namespace {

// Code a page shows in an editor or a terminal is code's text, as a listing's is data: each of
// its lines counts as data.
void add_code_lines(const VopJsonNode& node, std::set<std::string, std::less<>>& out) {
    if ((node.type == "editor" || node.type == "terminal") && node.props)
        for (const auto& [key, value] : *node.props) {
            std::vector<const core::JsonValue*> texts{&value};
            if (const auto* list = value.if_array())
                for (const auto& v : *list) texts.push_back(&v);
            for (const core::JsonValue* text : texts)
                if (const auto* s = text->if_string())
                    for (std::size_t at = 0; at <= s->size();) {
                        const std::size_t end = std::min(s->find('\n', at), s->size());
                        out.emplace(bare(std::string_view(*s).substr(at, end - at)));
                        at = end + 1;
                    }
        }
    if (node.children)
        for (const auto& child : *node.children) add_code_lines(child, out);
}

}  // namespace

LanguageAudit::LanguageAudit(const VopAppBundle& bundle, std::string_view locale,
                             const std::set<std::string, std::less<>>& data)
    : data_(data) {
    for (const auto& [id, page] : bundle.pages) add_code_lines(page, data_);
    if (bundle.wrapper) add_code_lines(*bundle.wrapper, data_);
    std::set<std::string, std::less<>> kept;  // Latin words a translation keeps
    auto add = [&](std::string_view english, std::string_view translated) {
        for (std::string_view word : latin_words(translated)) kept.emplace(word);
        if (translated == english || !has_latin_word(english)) return;
        english_.emplace(bare(english));
        for (std::string_view word : latin_words(english)) words_.emplace(word);
    };
    const auto en = bundle.locales.find("en");
    const auto own = bundle.locales.find(std::string(locale));
    if (en != bundle.locales.end())
        for (const auto& [key, english] : en->second) {
            std::string_view translated;
            if (own != bundle.locales.end())
                if (auto it = own->second.find(key); it != own->second.end()) translated = it->second;
            // A text the same in both tables is the same word in both languages ("English",
            // a product's name).
            add(english, translated);
        }
    if (own != bundle.locales.end())
        for (const auto& [key, translated] : own->second)
            for (std::string_view word : latin_words(translated)) kept.emplace(word);
    for (const auto table : renderer::ui_text_tables())
        for (const auto& pair : table) add(pair.english, pair.chinese);
    for (const auto& word : kept) words_.erase(word);
    for (std::string_view name : kNames)
        if (auto it = words_.find(name); it != words_.end()) words_.erase(it);
}

void LanguageAudit::report(std::string_view what, const ui::Element& e, std::string_view text,
                           bool code, std::string_view after) {
    const std::string_view shown = bare(text);
    if (shown.empty() || data_.contains(shown) || data_.contains(text)) return;
    std::string why;
    if (english_.contains(shown)) {
        why = "is English";
    } else if (!code && !names_a_place(shown) && !lone_lower_word(shown)) {
        for (std::string_view word : latin_words(shown))
            if (words_.contains(word)) {
                why = "has the English word \"" + std::string(word) + "\"";
                break;
            }
    }
    if (why.empty()) return;
    const std::string id = e.id.empty() ? std::string("an element without id") : e.id;
    if (!reported_.insert(id + '\n' + std::string(text)).second) return;
    std::cerr << "kel-render: language: ";
    if (!after.empty()) std::cerr << "after a click on " << after << ": ";
    std::cerr << what << " \"" << text << "\" of " << id << " " << why << "\n";
    ++faults_;
}

void LanguageAudit::visit(const ui::Element& e, ui::TextStyle text, std::string_view after) {
    if (e.style.display == ui::Display::None) return;
    e.style.text.apply_to(text);
    const bool code = monospace(text.family);
    if (e.has_text()) report("text", e, e.text(), code, after);
    if (e.semantics && !e.semantics->name.empty())
        report("name", e, e.semantics->name, false, after);
    for (const auto& c : e.children) visit(c, text, after);
}

void LanguageAudit::check(const ui::Element& root, std::string_view after) {
    visit(root, ui::TextStyle{}, after);
}

void collect_data_texts(const core::JsonValue& value, std::set<std::string, std::less<>>& out) {
    if (const auto* s = value.if_string()) out.emplace(bare(*s));
    if (const auto* a = value.if_array())
        for (const auto& v : *a) collect_data_texts(v, out);
    if (const auto* o = value.if_object())
        for (const auto& [key, v] : *o) collect_data_texts(v, out);
}

}  // namespace kel_render
