/*
 * Evaluates small text conditions against three JSON objects: state, session and scope.
 * eval_expr_str splits on "||", then on "&&", strips leading "!" and hands each remaining piece to
 * eval_term, which compares two operands or tests one for truthiness. Operands are looked up by
 * lookup_expr_json, and one that is not found stands for its own text. Nothing is stored between
 * calls, and bad input yields a result instead of an error.
 */
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/decimal_text.hpp"
#include "core/expr.hpp"
#include "core/unicode_text.hpp"

namespace core {

namespace {

std::string_view trim_matches(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

// Strips whole runs of quotes, double ones first and then single ones, without checking that they
// pair up. "'a'" in double quotes becomes a, but a double-quoted text inside single quotes keeps
// its double quotes.
std::string_view unquote(std::string_view s) { return trim_matches(trim_matches(s, '"'), '\''); }

// Returns at least one part, and a separator at either end gives an empty part. The parts are
// views into s.
std::vector<std::string_view> split_all(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

// Decimal text such as "-1.5e3", ".5" or "7." as a finite number. A value too small to hold
// is still a number (zero); only one too large, an infinity or NaN is refused.
std::optional<double> read_finite_number(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        // Refuses a doubled sign such as "+-5", which would otherwise reach read_decimal as "-5".
        if (s.starts_with('-')) return std::nullopt;
    }
    const auto value = read_decimal(s);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

bool truthy(const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Null: return false;
        case JsonKind::Bool: return v.as_bool();
        case JsonKind::UInt:
        case JsonKind::Int:
        case JsonKind::Float: return v.as_f64() != 0.0;
        // The text "false" counts as false, but other non-empty text, even "0", counts as true.
        case JsonKind::String: return !v.as_string().empty() && v.as_string() != "false";
        case JsonKind::Array: return !v.as_array().empty();
        case JsonKind::Object: return !v.as_object().empty();
    }
    return false;
}

// Comparison, literal or truthiness of a text without "||", "&&" or leading "!".
bool eval_term(std::string_view text, const JsonObject& state, const JsonObject& session,
               const JsonObject& scope) {
    // The order matters: operators are tried in turn over the whole text, so "<=" must come before
    // "<". Otherwise "a <= 3" would split at "<" and leave "= 3" as the right side.
    static constexpr std::array<std::string_view, 6> kOperators = {"==", "!=", "<=", ">=", "<", ">"};
    for (std::string_view op : kOperators) {
        const std::size_t at = text.find(op);
        if (at == std::string_view::npos) continue;
        const std::string_view left = trim_unicode_space(text.substr(0, at));
        const std::string_view right = trim_unicode_space(text.substr(at + op.size()));
        if (op == "==" || op == "!=") {
            // The right side is always a literal.
            const bool equal = resolve_expr_value(left, state, session, scope) == unquote(right);
            return op == "==" ? equal : !equal;
        }
        const auto l = read_finite_number(
            trim_unicode_space(resolve_expr_value(left, state, session, scope)));
        const auto r = read_finite_number(
            trim_unicode_space(resolve_expr_value(right, state, session, scope)));
        // If either side is not a finite number, every ordering is false, so "a < 3" and "a >= 3"
        // can both fail.
        if (!l || !r) return false;
        if (op == "<=") return *l <= *r;
        if (op == ">=") return *l >= *r;
        if (op == "<") return *l < *r;
        return *l > *r;
    }
    if (text == "true") return true;
    if (text == "false") return false;
    // A name that is not found counts as false.
    const JsonValue* v = lookup_expr_json(text, state, session, scope);
    return v != nullptr && truthy(*v);
}

}  // namespace

std::string resolve_expr_value(std::string_view operand, const JsonObject& state,
                               const JsonObject& session, const JsonObject& scope) {
    // A found value wins over the literal reading, so an unquoted word means itself only when the
    // lookup has no entry for it.
    if (const JsonValue* v = lookup_expr_json(operand, state, session, scope)) return scalar_to_string(*v);
    return std::string(unquote(operand));
}

bool eval_expr_str(std::string_view condition, const JsonObject& state, const JsonObject& session,
                   const JsonObject& scope) {
    std::string_view text = trim_unicode_space(condition);
    // A blank condition holds, and this also applies to each piece in the recursive calls below.
    if (text.empty()) return true;
    // Splitting on "||" first makes "&&" bind tighter: "a || b && c" becomes "a" and "b && c", and
    // the second piece is split by its own call.
    if (text.find("||") != std::string_view::npos) {
        for (std::string_view piece : split_all(text, "||")) {
            if (eval_expr_str(piece, state, session, scope)) return true;
        }
        return false;
    }
    if (text.find("&&") != std::string_view::npos) {
        for (std::string_view piece : split_all(text, "&&")) {
            if (!eval_expr_str(piece, state, session, scope)) return false;
        }
        return true;
    }
    // Each "!" flips the result of the whole remaining term, so "!a == 1" means not (a == 1), and
    // "!!a" has the truthiness of a.
    bool negate = false;
    // "!=" opens a comparison with an empty left side, not a negation.
    while (text.starts_with('!') && !(text.size() > 1 && text[1] == '=')) {
        text = trim_unicode_space(text.substr(1));
        negate = !negate;
        if (text.empty()) break;
    }
    return eval_term(text, state, session, scope) != negate;
}

}  // namespace core
