/*
 * Resolves a textual reference to a pointer at the JSON value it names, and turns scalar values
 * into text. lookup_expr_json strips an optional "${...}" wrapper, lets the first matching prefix
 * choose a map, and hands the rest to lookup_dotted, which walks nested objects. Generated values
 * skip that walk. The pointers returned lead into the maps passed in, so they hold only while
 * those maps stay unchanged.
 */
#include <array>

#include "core/expr.hpp"
#include "core/unicode_text.hpp"

namespace core {

namespace {

// State and Session are maps of their own. The others read the call's scope: Args its top-level
// keys, the rest an object under a reserved key.
enum class Source { Session, State, Args, Params, Result, Inputs, Generate };

// The text includes its final dot, so "stateful.x" does not match "state.".
struct Prefix {
    std::string_view text;
    Source source;
};

// Tested in this order; the first match decides.
constexpr std::array<Prefix, 15> kPrefixes = {{
    {"$session.", Source::Session},
    {"session.", Source::Session},
    {"$state.", Source::State},
    {"state.", Source::State},
    {"$args.", Source::Args},
    {"args.", Source::Args},
    {"$params.", Source::Params},
    {"params.", Source::Params},
    {"$urlParams.", Source::Params},
    {"urlParams.", Source::Params},
    {"$result.", Source::Result},
    {"result.", Source::Result},
    {"$input.", Source::Inputs},
    {"input.", Source::Inputs},
    {"generate.", Source::Generate},
}};

const JsonObject* reserved_object(const JsonObject& scope, std::string_view key) {
    const JsonValue* v = scope.find(key);
    return v == nullptr ? nullptr : v->if_object();
}

}  // namespace

// An empty segment is looked up as the key "", not skipped: "a..b" asks for "a", then "", then
// "b".
const JsonValue* lookup_dotted(const JsonObject& object, std::string_view path) {
    const JsonObject* current = &object;
    const JsonValue* found = nullptr;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        const std::string_view segment =
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The path goes on but the value before was no object, as for "a.b" when a is 5.
        if (current == nullptr) return nullptr;
        found = current->find(segment);
        if (found == nullptr) return nullptr;
        if (dot == std::string_view::npos) return found;
        current = found->if_object();
        start = dot + 1;
    }
}

const JsonValue* lookup_expr_json(std::string_view expr, const JsonObject& state,
                                  const JsonObject& session, const JsonObject& scope) {
    std::string_view text = trim_unicode_space(expr);
    if (text.size() >= 3 && text.starts_with("${") && text.ends_with('}')) {
        text = trim_unicode_space(text.substr(2, text.size() - 3));
    }
    // The shortest prefix, "args.", and the bare "entry" both have five characters, so shorter
    // text can name nothing.
    if (text.size() < 5) return nullptr;
    for (const auto& prefix : kPrefixes) {
        if (!text.starts_with(prefix.text)) continue;
        const std::string_view rest = text.substr(prefix.text.size());
        switch (prefix.source) {
            case Source::Session: return lookup_dotted(session, rest);
            case Source::State: return lookup_dotted(state, rest);
            case Source::Args: return lookup_dotted(scope, rest);
            case Source::Params:
            case Source::Result:
            case Source::Inputs: {
                std::string_view key = scope_key::kInputs;
                if (prefix.source == Source::Params) key = scope_key::kParams;
                if (prefix.source == Source::Result) key = scope_key::kResult;
                const JsonObject* o = reserved_object(scope, key);
                return o == nullptr ? nullptr : lookup_dotted(*o, rest);
            }
            case Source::Generate: {
                // Generated values are keyed by whole names, dots included.
                const JsonObject* o = reserved_object(scope, scope_key::kGenerate);
                return o == nullptr ? nullptr : o->find(rest);
            }
        }
    }
    // "entry" is itself a key of the scope, so it stays in the path; "$entry.name" loses only its
    // dollar sign. A bare "$entry" yields null.
    if (text == "entry" || text.starts_with("entry.")) return lookup_dotted(scope, text);
    if (text.starts_with("$entry.")) return lookup_dotted(scope, text.substr(1));
    return nullptr;
}

std::string scalar_to_string(const JsonValue& value) {
    switch (value.kind()) {
        case JsonKind::String: return value.as_string();
        case JsonKind::Bool: return value.as_bool() ? "true" : "false";
        case JsonKind::UInt:
        case JsonKind::Int:
        case JsonKind::Float: return value.to_string();
        default: return {};
    }
}

}  // namespace core
