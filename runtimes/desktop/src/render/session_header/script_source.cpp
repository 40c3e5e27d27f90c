/*
 * Pulls string constants and a table of texts by language out of script source by plain text
 * search. The table reader walks line by line, remembers the language block it is in and skips
 * lines it does not recognise, so text in another layout yields fewer entries, not an error.
 */
#include "render/session_header/script_source.hpp"

#include <optional>

#include "runtime/unicode_text.hpp"

namespace session_header {

namespace {

std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

// The quoted text of a `key: "text",` value part, or nothing.
std::optional<std::string_view> quoted_value(std::string_view value) {
    value = runtime::trim_unicode_whitespace(value);
    while (!value.empty() && value.back() == ',') value.remove_suffix(1);
    value = runtime::trim_unicode_whitespace(value);
    // The length test is needed because a lone quote is both first and last character. Backslash
    // escapes inside the text are kept as written.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    return value.substr(1, value.size() - 2);
}

}  // namespace

std::string quoted_after(std::string_view source, std::string_view needle) {
    const auto at = source.find(needle);
    if (at == std::string_view::npos) return {};
    const auto start = at + needle.size();
    const auto end = source.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(source.substr(start, end - start));
}

TextTable parse_text_table(std::string_view source, std::string_view marker) {
    TextTable table;
    const auto decl = source.find(marker);
    if (decl == std::string_view::npos) return table;
    const auto open = source.find("= {", decl + marker.size());
    if (open == std::string_view::npos) return table;
    std::string_view rest = source.substr(open + 3);
    std::optional<std::string> language;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = runtime::trim_unicode_whitespace(line);
        // Must come before the test for a leading "}", which this line would pass too, and reading
        // would go on past the table.
        if (line == "};") break;
        if (line.size() > 2 && line.ends_with(": {")) {
            language = std::string(
                trim_quotes(runtime::trim_unicode_whitespace(line.substr(0, line.size() - 3))));
            continue;
        }
        if (line.starts_with('}')) {
            language.reset();
            continue;
        }
        // The first colon ends the key, so later ones stay in the text: body: "Note: x" gives
        // "Note: x".
        const auto colon = line.find(':');
        if (!language || colon == std::string_view::npos) continue;
        auto text = quoted_value(line.substr(colon + 1));
        if (!text) continue;
        auto key = trim_quotes(runtime::trim_unicode_whitespace(line.substr(0, colon)));
        // A repeated key keeps its last text. A language gets a table entry only with its first
        // readable text, so an empty block leaves none.
        table[*language].insert_or_assign(std::string(key), std::string(*text));
    }
    return table;
}

}  // namespace session_header
