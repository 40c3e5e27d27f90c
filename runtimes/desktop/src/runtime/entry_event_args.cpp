/*
 * Turns a file-service entry into the argument object for event steps, and resolves named fields
 * of it to text. The base arguments hold the serialized entry beside a flattened item; derive
 * rules are then evaluated against the entry itself and their results stored inside the serialized
 * copy. Both kinds of rule read fields through the same lookup, which walks dotted paths in
 * content or meta.
 */
#include "runtime/entry_event_args.hpp"

#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

using core::JsonObject;
using core::JsonValue;

// Nothing is returned for null and for strings that are blank after trimming, which lets callers
// go on to their next source. Other values become JSON text, so false and 0 do count as found.
std::optional<std::string> field_text(const JsonValue& value) {
    if (value.is_null()) return std::nullopt;
    if (const std::string* text = value.if_string()) {
        const std::string_view trimmed = trim_unicode_whitespace(*text);
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    return value.to_string();
}

JsonObject build_item(const HoxEntry& entry) {
    JsonObject item;
    // Content goes in first and the later sources fill gaps only, so a content key "name" wins
    // over the same key in meta and over the display title.
    if (entry.content) {
        for (const auto& [key, value] : *entry.content) item.insert_or_assign(key, value);
    }
    if (entry.meta) {
        for (const auto& [key, value] : *entry.meta) {
            if (!item.contains(key)) item.insert_or_assign(key, value);
        }
    }
    if (!item.contains("id")) item.insert_or_assign("id", entry.id);
    if (!item.contains("path")) item.insert_or_assign("path", entry.path);
    if (!item.contains("name")) item.insert_or_assign("name", entry.display_title());
    return item;
}

// Takes the first listed field with non-blank text; list items that are not strings are passed
// over. The default is used only when it is a string, otherwise the result is an empty string.
JsonValue first_of_rule(const HoxEntry& entry, const core::JsonArray& names,
                        const JsonObject& rule) {
    for (const JsonValue& name : names) {
        const std::string* text = name.if_string();
        if (text == nullptr) continue;
        // "id" and "path" come back untrimmed, so blankness is judged here once more.
        auto found = resolve_entry_field_str(entry, *text);
        if (found && !is_blank(*found)) return std::move(*found);
    }
    const JsonValue* fallback = rule.find("default");
    if (fallback != nullptr && fallback->is_string()) return *fallback;
    return JsonValue(std::string());
}

JsonValue map_rule(const HoxEntry& entry, const JsonObject& rule) {
    const JsonValue* field = rule.find("field");
    const std::string* name = field != nullptr ? field->if_string() : nullptr;
    // A field that is missing or blank is looked up in the map as "", so a map may hold an entry
    // for that case.
    const std::string text = name != nullptr ? resolve_entry_field_str(entry, *name).value_or("")
                                             : std::string();
    // With the map {"done": "green"} and the default "grey", a field " done " is trimmed and gives
    // "green", while "open" gives "grey". Mapped values and defaults may be of any JSON type.
    if (const JsonValue* map = rule.find("map"); map != nullptr && map->is_object()) {
        if (const JsonValue* mapped = map->as_object().find(text)) return *mapped;
    }
    if (const JsonValue* fallback = rule.find("default")) return *fallback;
    return JsonValue("muted");
}

}  // namespace

std::optional<std::string> lookup_nested_map_value(const JsonObject& object,
                                                   std::string_view path) {
    const JsonObject* current = &object;
    while (true) {
        const std::size_t dot = path.find('.');
        // For "a.b", this finds "a", steps into its object and then finds "b". At the last segment
        // there is no dot, and the whole remaining path is the key.
        const JsonValue* value = current->find(path.substr(0, dot));
        if (value == nullptr) return std::nullopt;
        if (dot == std::string_view::npos) return field_text(*value);
        current = value->if_object();
        if (current == nullptr) return std::nullopt;
        path.remove_prefix(dot + 1);
    }
}

std::optional<std::string> resolve_entry_field_str(const HoxEntry& entry, std::string_view name) {
    name = trim_unicode_whitespace(name);
    if (name.empty()) return std::nullopt;
    if (name == "id") return entry.id;
    if (name == "path") return entry.path;
    constexpr std::string_view kContent = "content.";
    constexpr std::string_view kMeta = "meta.";
    if (name.starts_with(kContent)) {
        if (!entry.content) return std::nullopt;
        return lookup_nested_map_value(*entry.content, name.substr(kContent.size()));
    }
    if (name.starts_with(kMeta)) {
        if (!entry.meta) return std::nullopt;
        return lookup_nested_map_value(*entry.meta, name.substr(kMeta.size()));
    }
    // A content value that is null or blank counts as not found here, so meta can still supply the
    // field.
    if (entry.content) {
        if (auto found = lookup_nested_map_value(*entry.content, name)) return found;
    }
    if (entry.meta) return lookup_nested_map_value(*entry.meta, name);
    return std::nullopt;
}

JsonObject build_entry_event_args(const HoxEntry& entry) {
    JsonObject args;
    args.reserve(4);
    args.insert_or_assign("path", entry.path);
    args.insert_or_assign("id", entry.id);
    args.insert_or_assign("entry", entry.serialize());
    args.insert_or_assign("item", build_item(entry));
    return args;
}

JsonObject build_entry_event_args_with_derive(const HoxEntry& entry, const JsonObject* derive) {
    JsonObject args = build_entry_event_args(entry);
    if (derive == nullptr) return args;
    JsonObject derived;
    for (const auto& [name, rule] : *derive) {
        const JsonObject* rule_object = rule.if_object();
        if (rule_object == nullptr) continue;
        const JsonValue* first_of = rule_object->find("firstOf");
        // A rule whose "firstOf" is absent or not an array is evaluated as a map rule, so each
        // rule that is an object gets a result.
        if (first_of != nullptr && first_of->is_array()) {
            derived.insert_or_assign(name, first_of_rule(entry, first_of->as_array(), *rule_object));
        } else {
            derived.insert_or_assign(name, map_rule(entry, *rule_object));
        }
    }
    // The results go into the serialized copy within the arguments; the entry passed in is
    // unchanged.
    if (JsonValue* serialized = args.find("entry"); serialized != nullptr) {
        if (JsonObject* entry_object = serialized->if_object()) {
            entry_object->insert_or_assign("_derived", std::move(derived));
        }
    }
    return args;
}

}  // namespace runtime
