#pragma once

// The template and condition language through which page data is read: references into the
// state, session and scope maps, string templates and boolean conditions. Pure functions; none
// of them fails.

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"

namespace core {

// Locale code to (translation key to text).
using LocaleTables = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// The reserved keys of a call's scope, beside its plain keys (the call's arguments). References
// read each only when it holds an object.
namespace scope_key {
// The page's URL parameters ("$params." and "$urlParams." references).
inline constexpr std::string_view kParams = "__params";
// The answer of the call before ("$result." references).
inline constexpr std::string_view kResult = "__result";
// The page's input values by id ("$input." references).
inline constexpr std::string_view kInputs = "__inputs";
// The call's generated values, keyed by whole names, dots included ("generate." references).
inline constexpr std::string_view kGenerate = "__generate";
}  // namespace scope_key

// Follows a dot-separated path through nested objects (no array indexing). Null when a key is
// missing or a value on the way is no object.
const JsonValue* lookup_dotted(const JsonObject& object, std::string_view path);

// The raw value a reference names ("$state.a.b", "session.x", "${$args.id}", "entry.name", ...),
// or null. The scope's plain keys are the call's arguments, its reserved keys those of
// `scope_key` above, and "entry" is the row's list entry.
const JsonValue* lookup_expr_json(std::string_view expr, const JsonObject& state,
                                  const JsonObject& session, const JsonObject& scope);

// The value text of a JSON value: strings as they are, numbers as written, true and false; empty
// for null, arrays and objects.
std::string scalar_to_string(const JsonValue& value);

// An operand's text: the value text of what it names, else the operand with surrounding double
// and then single quotes removed.
std::string resolve_expr_value(std::string_view operand, const JsonObject& state,
                               const JsonObject& session, const JsonObject& scope);

// Evaluates "||", "&&", leading "!", ==, !=, <=, >=, <, >, true, false and truthiness. An empty
// condition is true.
bool eval_expr_str(std::string_view condition, const JsonObject& state, const JsonObject& session,
                   const JsonObject& scope);

// Expands "$t(key)", "$locale" and "${reference}", then a whole-text reference.
std::string resolve_vop_string(std::string_view text, std::string_view locale,
                               const LocaleTables& tables, const JsonObject& state,
                               const JsonObject& session, const JsonObject& scope);

}  // namespace core
