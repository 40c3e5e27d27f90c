// What the compiles hand to and read from their driver scripts: the output records, locale
// tables, the route map argument, and the texts the compile messages are built from.

#include <array>
#include <cstdio>
#include <map>
#include <system_error>

#include "core/json_reader.hpp"
#include "core/piece_runner.hpp"
#include "core/unicode_text.hpp"
#include "runtime/file_text.hpp"
#include "runtime/path_confinement.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/vop_compile.hpp"
#include "runtime/worker_pool.hpp"

namespace runtime {

namespace fs = std::filesystem;
using core::JsonReader;
using core::JsonToken;

namespace {

// The order of these names is a contract: a name's index is the case number in read_app_out_field
// and its place in the array form of the record. Moving or inserting a name means changing the
// switch and kAppOutPagesField with it.
constexpr std::array<std::string_view, 5> kAppOutKeys = {"manifest", "wrapper", "pages",
                                                         "inlineLocales", "errors"};
constexpr std::array<std::string_view, 2> kPageKeys = {"tree", "inlineLocales"};
// The index of "pages" in kAppOutKeys, the one field read_record insists on for this record.
constexpr std::size_t kAppOutPagesField = 2;

// Gives the position of the key in the list, or -1 for a name that is not listed. "pages" gives 2
// in kAppOutKeys, which read_record uses both as the field number and as the bit 1u << 2 in its
// seen mask.
template <std::size_t N>
int field_index(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// Locale to table; null reads as no tables.
VopLocaleTables read_locale_tables(JsonReader& r) {
    VopLocaleTables tables;
    // Null has to be taken before take_object, which is asked for a map.
    if (r.take_null()) return tables;
    r.take_object("a map", [&](std::string_view locale) {
        // The key is copied before the reader moves on to the value, so the name does not depend
        // on the view outliving that read. A locale given twice is not refused as a record's field
        // is: the later table replaces the earlier one whole, without merging.
        std::string name(locale);
        tables.insert_or_assign(std::move(name), read_locale_table(r));
    });
    return tables;
}

// Reads one value into the member with that index. read_record calls it for both forms of the
// record, so a member whose field never comes keeps its default.
void read_app_out_field(JsonReader& r, CompiledAppOut& out, int field) {
    switch (field) {
        case 0:
            out.manifest = core::read_optional_manifest(r);
            return;
        case 1:
            out.wrapper = core::read_optional_node(r);
            return;
        case 2:
            out.pages = core::read_node_map(r);
            return;
        case 3:
            out.inline_locales = read_locale_tables(r);
            return;
        case 4:
            // A null list leaves errors empty, the same result as leaving the field out.
            if (r.take_null()) return;
            r.take_array("a sequence",
                         [&](std::size_t) { out.errors.push_back(r.take_string("a string")); });
            return;
    }
}

// kPageKeys has just one name besides "tree", so the else branch stands for "inlineLocales". A
// third key would need a branch of its own.
void read_page_field(JsonReader& r, CompiledVopPage& out, int field) {
    if (field == 0) {
        out.tree = VopJsonNode::read(r);
    } else {
        out.inline_locales = read_locale_tables(r);
    }
}

// Reads a record in object form (unknown keys dropped, a key given twice refused, the required
// field checked at the end) or in array form (members in declaration order).
template <class Record, std::size_t N, class ReadField>
Record read_record(JsonReader& r, std::string_view expectation,
                   const std::array<std::string_view, N>& keys, std::size_t required,
                   ReadField read_field) {
    Record record;
    switch (r.peek()) {
        case JsonToken::Object: {
            // One bit for each index in keys, so the mask has room for 32 fields. It serves the
            // duplicate check during the read and the required check once the object ends.
            std::uint32_t seen = 0;
            r.take_object(
                expectation,
                [&](std::string_view key) {
                    const int field = field_index(keys, key);
                    // This has to come before the shifts below, since shifting by -1 is undefined.
                    // The value of an unknown key must still be skipped, or the reader would stand
                    // in the middle of the object.
                    if (field < 0) {
                        r.skip_value();
                        return;
                    }
                    if (seen & (1u << field)) r.fail_duplicate_field(key);
                    seen |= 1u << field;
                    read_field(r, record, field);
                },
                [&] {
                    if (!(seen & (1u << required))) r.fail_missing_field(keys[required]);
                });
            break;
        }
        case JsonToken::Array:
            r.take_array(
                expectation, N, [&](std::size_t i) { read_field(r, record, static_cast<int>(i)); },
                [&](std::size_t count) {
                    // Members come by position, so the required one was reached only if count is
                    // greater than its index. With pages at 2, an array of two elements fails and
                    // one of three passes, leaving the locales and errors at their defaults.
                    if (count <= required) {
                        r.fail_invalid_length(count, std::string(expectation) + " with " +
                                                         std::to_string(N) + " elements");
                    }
                });
            break;
        default:
            r.fail_invalid_type(expectation);
    }
    return record;
}

// The stem becomes the locale's name, so it has to be text without path separators or "..".
// "zh-CN" passes, while "a..b" is refused although it is no path.
bool is_safe_locale_stem(std::string_view stem) {
    return !stem.empty() && is_valid_utf8(stem) && stem.find('/') == std::string_view::npos &&
           stem.find('\\') == std::string_view::npos && stem.find("..") == std::string_view::npos;
}

// A route path as the driver may be handed it: trimmed, leading "./" pairs dropped, and only
// plain relative segments.
std::optional<std::string> route_tree_path(std::string_view tree) {
    // Trimming and dropping "./" come first so that the checks see what is left: "
    // ././pages/home.vop" becomes "pages/home.vop", and ".//etc" becomes "/etc", which the leading
    // slash check refuses.
    tree = core::trim_unicode_space(tree);
    while (tree.starts_with("./")) tree.remove_prefix(2);
    if (tree.empty() || tree.front() == '/' || tree.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    // Walks the segments between slashes. The bound is <= so that the empty segment after a
    // trailing slash is looked at too: for "a/" the second round starts at 2, the size, finds an
    // empty part and refuses the path. For "a" the start moves to 2, past the size of 1, and the
    // loop ends.
    std::size_t start = 0;
    while (start <= tree.size()) {
        const std::size_t slash = std::min(tree.find('/', start), tree.size());
        const std::string_view part = tree.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = slash + 1;
    }
    return std::string(tree);
}

}  // namespace

// A key given twice keeps its last text.
VopLocaleTable read_locale_table(JsonReader& reader) {
    VopLocaleTable table;
    reader.take_object("a map", [&](std::string_view key) {
        std::string name(key);
        table.insert_or_assign(std::move(name), reader.take_string("a string"));
    });
    return table;
}

// A long record's long lists of nodes are read on the pool's threads as well.
std::expected<CompiledAppOut, std::string> decode_compiled_app_out(std::string_view text) {
    // The scope has to stay alive until the read below has returned, which is why it is a named
    // local and not a temporary.
    core::PieceRunnerScope pieces(record_read_pool());
    return core::read_json_text<CompiledAppOut>(text, [](JsonReader& r) {
        return read_record<CompiledAppOut>(r, "struct CompiledAppOut", kAppOutKeys,
                                           kAppOutPagesField, read_app_out_field);
    });
}

std::expected<CompiledVopPage, std::string> decode_compiled_vop_page(std::string_view text) {
    core::PieceRunnerScope pieces(record_read_pool());
    return core::read_json_text<CompiledVopPage>(text, [](JsonReader& r) {
        return read_record<CompiledVopPage>(r, "struct CompiledVopPage", kPageKeys, 0,
                                            read_page_field);
    });
}

VopLocaleTables read_locale_files(const fs::path& dir) {
    VopLocaleTables tables;
    std::error_code ec;
    // The folder itself is resolved first, because the check on each entry compares real paths. If
    // "locales" is a symbolic link, both sides of is_same_or_below are then under its target.
    const fs::path folder = fs::canonical(dir / "locales", ec);
    if (ec || !fs::is_directory(folder, ec)) return tables;
    fs::directory_iterator it(folder, ec);
    if (ec) return tables;
    // Only the folder's own entries are visited, not those of subfolders.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        if (entry.extension() != ".json") continue;
        const std::string stem = entry.stem().string();
        if (!is_safe_locale_stem(stem)) continue;
        // A separate error code keeps a bad entry, such as a dangling link, from looking like a
        // failure of the directory walk, which would end the loop.
        std::error_code entry_ec;
        const fs::path real = fs::canonical(entry, entry_ec);
        if (entry_ec || !is_same_or_below(real, folder) || !fs::is_regular_file(real, entry_ec)) {
            continue;
        }
        auto text = read_utf8_file(real);
        if (!text) continue;
        auto table = core::read_json_text<VopLocaleTable>(*text, read_locale_table);
        if (!table) continue;
        // The locale is named by the entry and not by what it resolves to: an "en.json" that links
        // to "base.json" in the same folder gives the table "en".
        tables.insert_or_assign(stem, std::move(*table));
    }
    return tables;
}

std::string vop_route_map_json(const VopManifest& manifest) {
    // Collecting into a sorted map first makes the text independent of the order in which
    // manifest.pages is walked. A page whose path route_tree_path refuses is left out, and the
    // others still go in.
    std::map<std::string, std::string> routes;
    for (const auto& [id, page] : manifest.pages) {
        if (auto tree = route_tree_path(page.tree)) routes.emplace(id, std::move(*tree));
    }
    core::JsonObject object;
    object.reserve(routes.size());
    for (auto& [id, tree] : routes) object.insert_or_assign(id, core::JsonValue(std::move(tree)));
    return core::JsonValue(std::move(object)).to_string();
}

std::string debug_text_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        const std::string& text = texts[i];
        // The loop has no step of its own: decode_utf8_at moves pos, and it must do so for a
        // malformed byte as well, or the loop would not end. The bytes from start to pos are the
        // character just read.
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t start = pos;
            const std::optional<char32_t> c = decode_utf8_at(text, pos);
            if (!c) {
                out += "\\u{fffd}";
                continue;
            }
            switch (*c) {
                case U'"':
                    out += "\\\"";
                    break;
                case U'\\':
                    out += "\\\\";
                    break;
                case U'\n':
                    out += "\\n";
                    break;
                case U'\r':
                    out += "\\r";
                    break;
                case U'\t':
                    out += "\\t";
                    break;
                case U'\0':
                    out += "\\0";
                    break;
                default:
                    if (is_control_char(*c)) {
                        char escape[16];
                        std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(*c));
                        out += escape;
                    } else {
                        out.append(text, start, pos - start);
                    }
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

// Only the last extension goes: "home.vop" gives "home" and "home.layout.vop" gives "home.layout".
// An empty stem, as from a path that ends in a slash, gives "page" too.
std::string vop_page_id_for_file(const fs::path& page_file) {
    std::string stem = page_file.stem().string();
    if (stem.empty() || !is_valid_utf8(stem)) return "page";
    return stem;
}

}  // namespace runtime
