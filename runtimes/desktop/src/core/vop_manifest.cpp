/*
 * Reads an app manifest from JSON text and decides whether a page entry needs a signed-in user.
 * Each known key is turned into an index, and a switch on that index reads the value, so the
 * object and array forms of a manifest share one field reader. Page entries keep their unknown
 * keys, because the login decision depends on them, while unknown manifest keys are skipped.
 */
#include "core/vop_manifest.hpp"

#include <array>

#include "core/json_reader.hpp"
#include "core/unicode_text.hpp"

using core::JsonObject;
using core::JsonReader;
using core::JsonToken;
using core::JsonValue;

namespace {

// The position of a key is both its case number in read_manifest_field and its place in the array
// form. "defaultPage" has to stay first, since the check for a missing key tests bit 0.
constexpr std::array<std::string_view, 10> kManifestKeys = {
    "defaultPage", "title", "tone", "palette", "fontPair", "mode", "locales", "pages", "wrapper",
    "contextChat"};
// The order matches the cases in read_page_ref. A key not listed here lands in `extra`, where
// requires_login may close the page because of it.
constexpr std::array<std::string_view, 8> kPageKeys = {
    "tree", "title", "tone", "palette", "fontPair", "wrapper", "access", "configDir"};

template <std::size_t N>
int field_index(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// Null leaves the member unset, so a null key and a missing key read the same.
void read_optional_text(JsonReader& r, std::optional<std::string>& out) {
    if (!r.take_null()) out = r.take_string("a string");
}

VopPageRef read_page_ref(JsonReader& r) {
    VopPageRef page;
    std::uint32_t seen = 0;
    r.take_object("struct VopPageRef", [&](std::string_view key) {
        const int field = field_index(kPageKeys, key);
        if (field < 0) {
            std::string name(key);
            // A repeated unknown key keeps the later value, whereas a repeated known key is an
            // error.
            page.extra.insert_or_assign(std::move(name), r.take_value());
            return;
        }
        // One bit per key: "title" has index 1 and mask 2, so a second "title" finds that bit set
        // and fails.
        if (seen & (1u << field)) r.fail_duplicate_field(key);
        seen |= 1u << field;
        switch (field) {
            case 0: page.tree = r.take_string("a string"); break;
            case 1: read_optional_text(r, page.title); break;
            case 2: read_optional_text(r, page.tone); break;
            case 3: read_optional_text(r, page.palette); break;
            case 4: read_optional_text(r, page.font_pair); break;
            case 5:
                if (!r.take_null()) page.wrapper = r.take_bool("a boolean");
                break;
            // Null is not filtered out here: it is stored as a value that is no object, which
            // makes requires_login return true.
            case 6: page.access = r.take_value(); break;
            case 7: read_optional_text(r, page.config_dir); break;
        }
    });
    return page;
}

void read_manifest_field(JsonReader& r, VopManifest& m, int field) {
    switch (field) {
        case 0: m.default_page = r.take_string("a string"); return;
        case 1: m.title = r.take_string("a string"); return;
        case 2: read_optional_text(r, m.tone); return;
        case 3: read_optional_text(r, m.palette); return;
        case 4: read_optional_text(r, m.font_pair); return;
        case 5: read_optional_text(r, m.mode); return;
        case 6:
            r.take_array("a sequence", [&](std::size_t) { m.locales.push_back(r.take_string("a string")); });
            return;
        case 7:
            r.take_object("a map", [&](std::string_view key) {
                std::string id(key);
                m.pages.insert_or_assign(std::move(id), read_page_ref(r));
            });
            return;
        case 8: read_optional_text(r, m.wrapper); return;
        case 9: {
            // Read as a whole first: the setting is either a flag or a record.
            auto chat = core::deserialize_context_chat(r.take_buffered_value());
            // The dereference that follows relies on this call not returning.
            if (!chat) r.fail(std::move(chat.error()));
            m.context_chat = std::move(*chat);
            return;
        }
    }
}

VopManifest read_manifest(JsonReader& r) {
    VopManifest m;
    switch (r.peek()) {
        case JsonToken::Object: {
            std::uint32_t seen = 0;
            r.take_object(
                "struct VopManifest",
                [&](std::string_view key) {
                    const int field = field_index(kManifestKeys, key);
                    if (field < 0) {
                        r.skip_value();
                        return;
                    }
                    if (seen & (1u << field)) r.fail_duplicate_field(key);
                    seen |= 1u << field;
                    read_manifest_field(r, m, field);
                },
                [&] {
                    // Bit 0 stands for "defaultPage", the one key that must be given.
                    if (!(seen & 1u)) r.fail_missing_field("defaultPage");
                });
            break;
        }
        case JsonToken::Array:
            r.take_array(
                "struct VopManifest", kManifestKeys.size(),
                [&](std::size_t i) { read_manifest_field(r, m, static_cast<int>(i)); },
                [&](std::size_t count) {
                    if (count == 0) r.fail_invalid_length(0, "struct VopManifest with 10 elements");
                });
            break;
        default: r.fail_invalid_type("struct VopManifest");
    }
    return m;
}

}  // namespace

std::expected<VopManifest, std::string> VopManifest::deserialize(std::string_view text) {
    return core::read_json_text<VopManifest>(text, read_manifest);
}

VopManifest VopManifest::read(JsonReader& reader) { return read_manifest(reader); }

bool VopPageRef::requires_login() const {
    // A configDir of white space alone counts as not given.
    const bool settings_default =
        config_dir.has_value() && !core::trim_unicode_space(*config_dir).empty();
    // At page level this key closes the page whatever its value, even false; it is understood only
    // inside `access`.
    if (extra.contains("requireLogin")) return true;
    for (const auto& [key, value] : extra) {
        if (key != "mode" && key != "explorer" && key != "scaffoldDir" && key != "scaffoldPattern") {
            return true;
        }
    }
    if (!access) return settings_default;
    const JsonObject* rule = access->if_object();
    if (rule == nullptr) return true;
    for (const auto& [key, value] : *rule) {
        // One unknown key closes the page even beside "requireLogin": false.
        if (key != "requireLogin") return true;
    }
    const JsonValue* require = rule->find("requireLogin");
    // An empty `access` object decides nothing, so the answer is the same as with no `access`.
    if (require == nullptr) return settings_default;
    // An explicit flag wins over configDir: false opens a page that has a settings directory. A
    // value that is no boolean, such as the string "false", closes it.
    if (const bool* b = require->if_bool()) return *b;
    return true;
}

namespace core {

std::optional<VopManifest> read_optional_manifest(JsonReader& reader) {
    if (reader.take_null()) return std::nullopt;
    return read_manifest(reader);
}

// There are three outcomes: an error, a success holding nothing for null, and a success holding a
// manifest.
std::expected<std::optional<VopManifest>, std::string> parse_optional_manifest(std::string_view text) {
    return read_json_text<std::optional<VopManifest>>(text, read_optional_manifest);
}

}  // namespace core
