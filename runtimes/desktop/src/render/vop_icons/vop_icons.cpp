/*
 * Turns an icon name and a colour into SVG text, using string tables parsed out of the icon source
 * module. The first lookup scans that source line by line, splitting each entry into a key and a
 * quoted value, and keeps the results in process-wide tables that later lookups share. A name is
 * tried as a direct key first and then through an alias, and the stored value is either recoloured
 * as a complete document or wrapped in a standard stroke-style frame.
 */
#include "render/vop_icons/vop_icons.hpp"

#include <cstdio>
#include <mutex>

#include "runtime/unicode_text.hpp"
#include "render/vop_icons/icon_source.hpp"

namespace vop_icons {
namespace {

// Accepts ASCII letters, digits and underscores only, so a key with a hyphen or a space has to be
// quoted in the source. An empty key is refused, which keeps a line starting with a colon from
// becoming an entry.
bool is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The key of an entry line and the text after its colon, or nothing when the line has neither
// shape ("quoted": value or bare_name: value).
std::optional<std::pair<std::string_view, std::string_view>> split_entry(std::string_view line) {
    if (line.starts_with('"')) {
        auto close = line.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        auto key = line.substr(1, close - 1);
        // For `"arrow-left": 'M1'` the key is arrow-left and the remainder starts at the colon;
        // blanks between the closing quote and the colon are tolerated.
        auto rest = line.substr(close + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (!rest.starts_with(':')) return std::nullopt;
        return std::pair{key, rest.substr(1)};
    }
    // The first colon splits the line, so later colons stay in the value.
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_bare_key(line.substr(0, colon))) return std::nullopt;
    return std::pair{line.substr(0, colon), line.substr(colon + 1)};
}

// A value part: a quoted text, commas after it allowed; anything else (a trailing comment, an
// expression) is not a value.
std::optional<std::string_view> quoted_value(std::string_view part) {
    while (part.ends_with(',')) part.remove_suffix(1);
    // Trimming comes after the commas are dropped, so a space left between the closing quote and a
    // comma does not hide the quote.
    part = runtime::trim_unicode_whitespace(part);
    // Two characters are the minimum, or a lone quote would count as both the opening and the
    // closing one. A pair of quotes with nothing between them is a valid empty value.
    if (part.size() < 2) return std::nullopt;
    char q = part.front();
    if ((q != '\'' && q != '"') || part.back() != q) return std::nullopt;
    return part.substr(1, part.size() - 2);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement containing `from` is not
    // replaced again. `from` must not be empty, or the loop would never end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

}  // namespace

TextMap parse_string_record(std::string_view source, std::string_view record) {
    TextMap out;
    auto head = source.find("export const " + std::string(record));
    if (head == std::string_view::npos) return out;
    // Whatever stands between the record name and `= {`, such as a type annotation, is skipped.
    auto open = source.find("= {", head);
    if (open == std::string_view::npos) return out;
    std::string_view rest = source.substr(open + 3);

    // Holds a key whose value is expected on a later line. Blank and comment lines in between
    // leave it waiting.
    std::optional<std::string> pending;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto raw = rest.substr(0, nl);
        // A last line without a newline is still handled: it is taken whole and the empty
        // remainder ends the loop.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        auto line = runtime::trim_unicode_whitespace(raw);
        if (line.empty()) continue;
        // Tested before the pending key is used, so a key with no value before the end of the
        // record is dropped.
        if (line == "};") break;
        if (line.size() >= 2 && line.starts_with("//")) continue;

        std::string key;
        std::string_view part;
        if (pending) {
            key = std::move(*pending);
            // Moving the string out leaves the optional engaged, so without this reset the next
            // line would also be taken as a value.
            pending.reset();
            part = line;
        } else if (auto entry = split_entry(line)) {
            key = std::string(entry->first);
            part = entry->second;
        } else {
            continue;
        }
        part = runtime::trim_unicode_whitespace(part);
        if (part.empty()) {
            pending = std::move(key);
            continue;
        }
        // A repeated key keeps its last well-formed value; a value that is not quoted leaves any
        // earlier entry alone.
        if (auto value = quoted_value(part))
            out.insert_or_assign(std::move(key), std::string(*value));
    }
    return out;
}

const IconTables& tables() {
    static std::once_flag once;
    static IconTables built;
    // Threads racing on the first call wait here until all three tables are filled. Nothing
    // changes them afterwards, so readers need no lock and pointers into them stay valid.
    std::call_once(once, [] {
        built.paths = parse_string_record(kIconSource, "ICON_PATHS");
        built.brands = parse_string_record(kIconSource, "BRAND_ICON_PATHS");
        built.aliases = parse_string_record(kIconSource, "ICON_ALIASES");
    });
    return built;
}

std::optional<std::string> icon_svg(std::string_view name, std::uint32_t color) {
    const auto& t = tables();
    auto lookup = [&](std::string_view key) -> const std::string* {
        // Paths are searched before brands, so a key present in both yields the path.
        if (auto it = t.paths.find(key); it != t.paths.end()) return &it->second;
        if (auto it = t.brands.find(key); it != t.brands.end()) return &it->second;
        return nullptr;
    };
    const std::string* value = lookup(name);
    if (!value) {
        auto alias = t.aliases.find(name);
        if (alias == t.aliases.end()) return std::nullopt;
        // Aliases are followed one step only: an alias that names another alias finds nothing.
        value = lookup(alias->second);
        if (!value) return std::nullopt;
    }

    char colour[16];
    // Zero padding keeps small values at six digits, so 0x00ff00 becomes #00ff00.
    std::snprintf(colour, sizeof colour, "#%06x", unsigned(color));

    auto start = value->find_first_not_of(" \t\r\n\f\v");
    std::string_view body =
        start == std::string::npos ? std::string_view{} : std::string_view(*value).substr(start);
    // A complete document keeps its own view box and stroke settings; it gains only the namespace,
    // which a standalone SVG needs, and the colour in place of currentColor.
    if (body.size() >= 4 && body.starts_with("<svg")) {
        std::string doc = *value;
        if (auto tag = doc.find("<svg "); tag != std::string::npos)
            doc.insert(tag + 5, "xmlns=\"" + std::string(kSvgNamespace) + "\" ");
        replace_all(doc, "currentColor", colour);
        return doc;
    }
    // Bare markup inherits its stroke from the frame built below, and any explicit currentColor
    // inside it gets the same colour.
    std::string inner = *value;
    replace_all(inner, "currentColor", colour);
    std::string svg = "<svg xmlns=\"";
    svg += kSvgNamespace;
    svg += "\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"";
    svg += colour;
    svg += "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    svg += inner;
    svg += "</svg>";
    return svg;
}

}  // namespace vop_icons
