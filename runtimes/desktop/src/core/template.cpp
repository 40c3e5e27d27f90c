/*
 * Turns a template string into its final text by editing one working copy in passes: translations,
 * then the locale, then embedded references. Only when no embedded reference was replaced is the
 * whole text tried as a single bare reference. Each pass works on what the one before left, and
 * nothing is kept between calls: all values come from the tables and JSON objects the caller hands
 * in.
 */
#include <optional>

#include "core/expr.hpp"
#include "core/unicode_text.hpp"

namespace core {

namespace {

// Tries the exact locale, then "en", then falls back to the key itself. An entry that exists but
// is empty counts as found. The view returned points into `tables` or into the caller's `key`, so
// both must outlive its use.
std::string_view translate(std::string_view key, std::string_view locale, const LocaleTables& tables) {
    auto lookup = [&](std::string_view code) -> const std::string* {
        auto table = tables.find(std::string(code));
        if (table == tables.end()) return nullptr;
        auto entry = table->second.find(std::string(key));
        return entry == table->second.end() ? nullptr : &entry->second;
    };
    if (!tables.empty()) {
        if (const std::string* text = lookup(locale)) return *text;
    }
    if (const std::string* text = lookup("en")) return *text;
    return key;
}

void expand_translations(std::string& text, std::string_view locale, const LocaleTables& tables) {
    for (std::size_t pos = 0;;) {
        const std::size_t open = text.find("$t(", pos);
        if (open == std::string::npos) return;
        const std::size_t close = text.find(')', open + 3);
        if (close == std::string::npos) return;
        // A copy rather than a view into `text`: translate() may return this very key, which has
        // to survive the replace below.
        const std::string key = text.substr(open + 3, close - open - 3);
        const std::string_view translation = translate(key, locale, tables);
        text.replace(open, close + 1 - open, translation);
        // Inserted text is not searched again.
        pos = open + translation.size();
    }
}

void expand_locale(std::string& text, std::string_view locale) {
    constexpr std::string_view kLocale = "$locale";
    for (std::size_t pos = 0;;) {
        const std::size_t at = text.find(kLocale, pos);
        if (at == std::string::npos) return;
        text.replace(at, kLocale.size(), locale);
        // Stepping past the inserted locale keeps the loop finite whatever the locale holds.
        pos = at + locale.size();
    }
}

// Returns whether any "${...}" was replaced.
bool expand_references(std::string& text, const JsonObject& state, const JsonObject& session,
                       const JsonObject& scope) {
    bool replaced = false;
    for (std::size_t pos = 0;;) {
        const std::size_t open = text.find("${", pos);
        if (open == std::string::npos) return replaced;
        const std::size_t close = text.find('}', open + 2);
        if (close == std::string::npos) return replaced;
        // The first '}' ends the expression, so it cannot contain one. In "a${ x }b", open is 1
        // and close 6, the three characters from 3 trim to "x", and a value of 42 gives "a42b"
        // with the search resuming at 3.
        const std::string expr(trim_unicode_space(std::string_view(text).substr(open + 2, close - open - 2)));
        const JsonValue* value = lookup_expr_json(expr, state, session, scope);
        const std::string inserted = value == nullptr ? std::string() : scalar_to_string(*value);
        text.replace(open, close + 1 - open, inserted);
        pos = open + inserted.size();
        // Set even when the lookup found nothing and empty text went in.
        replaced = true;
    }
}

// A template that is one bare reference. Result, input and params references always resolve
// (to empty text when the path finds nothing); args, state and session ones only when found.
std::string resolve_whole_reference(std::string text, const JsonObject& state,
                                    const JsonObject& session, const JsonObject& scope) {
    // No value means "not this form", as opposed to an empty result. Without an object under `key`
    // in the scope, the text falls through to the checks below.
    auto in_reserved = [&](std::string_view prefix, std::string_view key) -> std::optional<std::string> {
        if (!text.starts_with(prefix)) return std::nullopt;
        const JsonValue* holder = scope.find(key);
        if (holder == nullptr || !holder->is_object()) return std::nullopt;
        const JsonValue* v = lookup_dotted(holder->as_object(), std::string_view(text).substr(prefix.size()));
        return v == nullptr ? std::string() : scalar_to_string(*v);
    };
    if (auto r = in_reserved("$result.", scope_key::kResult)) return *r;
    if (auto r = in_reserved("$input.", scope_key::kInputs)) return *r;
    if (auto r = in_reserved("$params.", scope_key::kParams)) return *r;
    if (auto r = in_reserved("$urlParams.", scope_key::kParams)) return *r;

    auto in_map = [&](std::string_view prefix, const JsonObject& map) -> std::optional<std::string> {
        if (!text.starts_with(prefix)) return std::nullopt;
        const JsonValue* v = lookup_dotted(map, std::string_view(text).substr(prefix.size()));
        if (v == nullptr) return std::nullopt;
        return scalar_to_string(*v);
    };
    // Looks in the scope itself, not in an object nested under a key of it.
    if (auto r = in_map("$args.", scope)) return *r;
    if (auto r = in_map("$state.", state)) return *r;
    if (auto r = in_map("$session.", session)) return *r;
    return text;
}

}  // namespace

std::string resolve_vop_string(std::string_view text, std::string_view locale,
                               const LocaleTables& tables, const JsonObject& state,
                               const JsonObject& session, const JsonObject& scope) {
    // Every form a template takes begins with '$'; most texts hold none.
    if (text.find('$') == std::string_view::npos) return std::string(text);
    std::string out(text);
    expand_translations(out, locale, tables);
    // Done before references, so "$locale" inside "${...}" becomes part of the expression, while
    // one inside an inserted value stays as it is.
    expand_locale(out, locale);
    // Returning here keeps an inserted value that happens to read like "$state.x" from being
    // looked up in turn.
    if (expand_references(out, state, session, scope)) return out;
    return resolve_whole_reference(std::move(out), state, session, scope);
}

}  // namespace core
