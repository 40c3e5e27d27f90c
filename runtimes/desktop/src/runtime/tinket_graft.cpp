/*
 * Turns an app's page, held as JSON, into a subtree that can sit in another app's page without its
 * ids or translation keys clashing with the host's. The page's ids are collected first, then the
 * embed's settings are laid over the root, then one recursive walk puts the label in front of ids
 * and of what refers to them, and compact headers come last. The walk has two tools:
 * StringRewriter changes "$" references inside longer texts, while Grafter's id mapping changes
 * members that hold a bare id. Both rely on the ids as they were before renaming, so the
 * collecting must stay first.
 */
#include "runtime/tinket_graft.hpp"

#include <optional>

#include "runtime/auth_caps_strip.hpp"
#include "core/unicode_text.hpp"

namespace runtime {

namespace {

using core::JsonArray;
using core::JsonObject;
using core::JsonValue;

// Gives null both for a missing member and for one that is not text. The pointer reaches into the
// value, so copy the text before replacing that member.
const std::string* string_member(const JsonValue& object, std::string_view key) {
    const JsonValue* v = object.find(key);
    return v ? v->if_string() : nullptr;
}

JsonObject* object_member(JsonValue& object, std::string_view key) {
    JsonObject* o = object.if_object();
    if (!o) return nullptr;
    JsonValue* v = o->find(key);
    return v ? v->if_object() : nullptr;
}

JsonArray* array_member(JsonValue& object, std::string_view key) {
    JsonObject* o = object.if_object();
    if (!o) return nullptr;
    JsonValue* v = o->find(key);
    return v ? v->if_array() : nullptr;
}

// A dot is not a name character, so in "$args.user.city" the name read after the prefix is "user".
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
}

std::size_t name_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_name_char(text[n])) ++n;
    return n;
}

// Puts the label into the references found in texts, leaving names that the page does not own as
// they are. It holds only views and references, so the label and both sets must outlive it.
// `in_events` also turns on "$input." references, which stay unchanged elsewhere.
struct StringRewriter {
    std::string_view label;
    const IdSet& embedded;
    const IdSet& mirrored;
    bool in_events;

    // The label itself is excluded because a node whose id already equals the label keeps that id
    // during the walk.
    bool is_namespaced(std::string_view name) const {
        return embedded.contains(std::string(name)) && name != label;
    }

    // One reference prefix followed by a name: rewritten when `accept` takes the name.
    template <class Accept>
    bool try_name(std::string_view text, std::size_t& pos, std::string_view prefix,
                  std::string& out, Accept accept) const {
        // With label "notes-wm", "$args.city" becomes "$args.notes-wm-city". The whole run of name
        // characters is compared, so "$args.city2" is not taken for "city". On false neither `pos`
        // nor `out` has changed, which lets the caller try the next form at the same place.
        if (text.substr(pos, prefix.size()) != prefix) return false;
        const std::size_t len = name_length(text.substr(pos + prefix.size()));
        const std::string_view name = text.substr(pos + prefix.size(), len);
        if (len == 0 || !accept(name)) return false;
        out.append(prefix).append(label).append("-").append(name);
        pos += prefix.size() + len;
        return true;
    }

    bool try_translation(std::string_view text, std::size_t& pos, std::string& out) const {
        if (text.substr(pos, 3) != "$t(") return false;
        const std::size_t close = text.find(')', pos + 3);
        if (close == std::string_view::npos) return false;
        // Blanks around the key are dropped: "$t( title )" becomes "$t(notes-wm.title)". An
        // unclosed or empty reference is copied as it stands.
        const std::string_view key = core::trim_unicode_space(text.substr(pos + 3, close - pos - 3));
        if (key.empty()) return false;
        // A key that already starts with the label and a dot is left alone, so it does not get the
        // prefix twice. The length test comes first and keeps the index of the dot within the key.
        if (key.size() > label.size() && key.substr(0, label.size()) == label &&
            key[label.size()] == '.') {
            return false;
        }
        out.append("$t(").append(label).append(".").append(key).append(")");
        pos = close + 1;
        return true;
    }

    // One pass from left to right: replaced text goes to `out` and is not scanned again, so an
    // inserted label cannot be rewritten in turn. When no form matches, one character is copied,
    // so the loop always advances.
    std::string rewrite(std::string_view text) const {
        std::string out;
        out.reserve(text.size());
        std::size_t pos = 0;
        while (pos < text.size()) {
            if (text[pos] == '$') {
                if (try_translation(text, pos, out)) continue;
                if (try_name(text, pos, "$args.", out,
                             [&](std::string_view n) { return mirrored.contains(std::string(n)); })) {
                    continue;
                }
                if (in_events &&
                    try_name(text, pos, "$input.", out,
                             [&](std::string_view n) { return is_namespaced(n); })) {
                    continue;
                }
                if (try_name(text, pos, "$session.statePath/", out,
                             [&](std::string_view n) { return is_namespaced(n); })) {
                    continue;
                }
            }
            out += text[pos++];
        }
        return out;
    }

    // Goes through arrays and objects at any depth, changing values but not object keys. The new
    // text is complete before it is assigned, which matters because `s` points into the value
    // being replaced.
    void apply(JsonValue& value) const {
        if (const std::string* s = value.if_string()) {
            if (s->find('$') != std::string::npos) value = JsonValue(rewrite(*s));
        } else if (JsonArray* a = value.if_array()) {
            for (auto& element : *a) apply(element);
        } else if (JsonObject* o = value.if_object()) {
            for (std::size_t i = 0; i < o->size(); ++i) apply(o->value_at(i));
        }
    }
};

// Every id reached from the root through `children` lists, and the ids of form fields whose
// `name` follows their id.
void collect_ids_and_mirrored(const JsonValue& node, std::string_view label, IdSet& embedded,
                              IdSet& mirrored) {
    if (!node.is_object()) return;
    if (const std::string* id = string_member(node, "id")) {
        embedded.insert(*id);
        const JsonValue* props = node.find("props");
        const std::string* name = props ? string_member(*props, "name") : nullptr;
        // Such a field has its name changed along with its id, so "$args." references to it must
        // follow. A field with id "f1" and name "city" keeps its name, and "$args.city" then stays
        // as it is.
        if (*id != label && name && *name == *id) mirrored.insert(*id);
    }
    if (const JsonValue* children = node.find("children")) {
        if (const JsonArray* list = children->if_array()) {
            for (const auto& child : *list) collect_ids_and_mirrored(child, label, embedded, mirrored);
        }
    }
}

// Explorer lists of the embedded page that show the whole tree start at the embed's folder.
void seed_embedded_primary_list_src(JsonValue& node, const std::string& seed) {
    JsonObject* o = node.if_object();
    if (!o) return;
    const std::string* type = string_member(node, "type");
    const std::string* id = string_member(node, "id");
    const std::string* src = string_member(node, "src");
    // Compares the id as the page wrote it, so the seeding has to run before the walk puts the
    // label in front of ids. A list with any other `src` keeps it.
    if (type && *type == "hox-list" && id && *id == "primary-list" && src && *src == "/") {
        o->insert_or_assign("src", seed);
    }
    if (JsonArray* children = array_member(node, "children")) {
        for (auto& child : *children) seed_embedded_primary_list_src(child, seed);
    }
}

// Applies the renaming to every node reached through `children`. It refers to the caller's
// EmbedNamespace, which must not be moved away while a Grafter is in use.
class Grafter {
public:
    Grafter(const EmbedNamespace& names, IdSet mirrored)
        : names_(names), mirrored_(std::move(mirrored)) {}

    void prefix_node_rec(JsonValue& node, bool is_root) const {
        JsonObject* o = node.if_object();
        if (!o) return;
        const std::string_view label = names_.label;
        std::optional<std::string> old_id;
        // Copied, not pointed to: the insert below overwrites the member, and the old id is needed
        // again to recognise a `name` that followed it. The root is skipped because it has already
        // been given the label as its id.
        if (const std::string* id = string_member(node, "id")) old_id = *id;
        if (!is_root && old_id && *old_id != label) {
            o->insert_or_assign("id", std::string(label) + "-" + *old_id);
        }
        std::optional<std::string> new_id;
        if (const std::string* id = string_member(node, "id")) new_id = *id;

        const StringRewriter plain{label, names_.ids, mirrored_, false};
        for (const char* key : {"visible", "propBind", "props"}) {
            if (JsonValue* v = o->find(key)) plain.apply(*v);
        }
        if (JsonObject* props = object_member(node, "props")) {
            // The embed's own props were laid over the root before this walk, so they pass through
            // this call as well.
            strip_auth_capability_props_map(*props);
            if (old_id && new_id) {
                const JsonValue* name = props->find("name");
                // The same equality that fills the mirrored set, so a field's name and the
                // "$args." references to it change together: "city" becomes "notes-wm-city" in
                // both. A name that differs from the id is left alone.
                if (name && name->is_string() && name->as_string() == *old_id) {
                    props->insert_or_assign("name", *new_id);
                }
            }
            // These two hold lists of ids, the members below a single one. Absent members come
            // through as null, which the mapping functions accept.
            for (const char* key : {"validates", "reloadOnSuccess"}) map_id_list(props->find(key));
            // The last three name the list an overlay shows.
            for (const char* key : {"applyResultToEditor", "clearDraftOnSuccess", "expandTarget",
                                    "targetInputId", "source", "listTarget", "target"}) {
                map_id(props->find(key));
            }
            prefix_steps_in_list(props->find("applyResult"));
        }
        if (JsonValue* events = o->find("events")) {
            // Texts in the whole events object are rewritten first, now including "$input."; the
            // loop below then renames the bare ids that steps hold.
            const StringRewriter in_events{label, names_.ids, mirrored_, true};
            in_events.apply(*events);
            if (JsonObject* bindings = events->if_object()) {
                for (std::size_t i = 0; i < bindings->size(); ++i) {
                    JsonValue& binding = bindings->value_at(i);
                    // An event may be bound to a list of steps or to a single one, which is then
                    // renamed directly.
                    if (binding.is_array()) {
                        prefix_steps_in_list(&binding);
                    } else {
                        rename_step_ids(binding, rename_);
                    }
                }
            }
        }
        if (JsonArray* children = array_member(node, "children")) {
            for (auto& child : *children) prefix_node_rec(child, false);
        }
    }

private:
    // Replaces a string that names an embedded id by its grafted id.
    void map_id(JsonValue* value) const {
        // An absent member, a value that is not text and a name without a host id all stay
        // unchanged, so results of find() can be passed in directly.
        if (!value) return;
        const std::string* s = value->if_string();
        if (!s) return;
        if (auto grafted = names_.host_id(*s)) *value = JsonValue(std::move(*grafted));
    }

    void map_id_list(JsonValue* value) const {
        if (!value || !value->is_array()) return;
        for (auto& element : value->as_array()) map_id(&element);
    }

    void prefix_steps_in_list(JsonValue* value) const {
        if (!value || !value->is_array()) return;
        for (auto& step : value->as_array()) rename_step_ids(step, rename_);
    }

    // Must stay declared before `rename_`, whose initialiser binds to it; members are initialised
    // in the order of declaration.
    const EmbedNamespace& names_;
    IdSet mirrored_;
    // The page's own steps name nothing of the host yet: every id of the page is renamed.
    IdRename rename_ = [&names = names_](std::string_view id) { return names.host_id(id); };
};

bool string_is(const JsonValue* value, std::string_view expected) {
    return value && value->is_string() && value->as_string() == expected;
}

bool is_non_empty_list(const JsonValue* value) {
    return value && value->is_array() && !value->as_array().empty();
}

// Header pieces that belong to the host window rather than to an embedded page.
bool is_host_chrome(const JsonValue& child) {
    if (string_is(child.find("type"), "locale-switcher")) return true;
    const JsonValue* props = child.find("props");
    if (!props || !props->is_object()) return false;
    return string_is(props->find("actionKind"), "theme-toggle") ||
           string_is(props->find("variant"), "app-shell-locale-btn") ||
           string_is(props->find("variant"), "app-shell-bar-brand");
}

// Compacts an app header in place; false when nothing is left to show.
bool compact_app_header(JsonValue& header) {
    JsonObject* props = object_member(header, "props");
    // A header without props is kept as it is and does not get the compact variant.
    if (!props) return true;
    props->erase("brand");
    if (JsonValue* actions = props->find("actions"); actions && actions->is_array()) {
        JsonArray kept;
        for (auto& action : actions->as_array()) {
            const JsonValue* kind = action.find("kind");
            const bool menu_like = string_is(kind, "menu") || string_is(kind, "user-menu") ||
                                   string_is(kind, "theme-toggle") ||
                                   string_is(kind, "locale-switcher");
            // Actions of these four kinds are dropped and the rest keep their order. The survivors
            // are moved out, and the old list is then replaced whole.
            if (!menu_like) kept.push_back(std::move(action));
        }
        *actions = JsonValue(std::move(kept));
    }
    const JsonValue* search = props->find("search");
    // Search counts as present unless it is missing, null or false, so an empty text or an empty
    // object still keeps the header.
    const bool has_search = search && !search->is_null() && !(search->is_bool() && !search->as_bool());
    // Tested after the filtering above: a header whose only content was a "menu" action has
    // nothing left and is removed.
    if (!is_non_empty_list(props->find("nav")) && !has_search &&
        !is_non_empty_list(props->find("actions"))) {
        return false;
    }
    props->insert_or_assign("variant", "compact");
    return true;
}

// Looks at children only, so the root of the graft is neither removed nor compacted, even when it
// is an app header itself. The children of an app header are not searched.
void compact_headers(JsonValue& node) {
    JsonArray* children = array_member(node, "children");
    if (!children) return;
    JsonArray kept;
    for (auto& child : *children) {
        if (is_host_chrome(child)) continue;
        if (string_is(child.find("type"), "app-header")) {
            if (compact_app_header(child)) kept.push_back(std::move(child));
            continue;
        }
        compact_headers(child);
        kept.push_back(std::move(child));
    }
    *children = std::move(kept);
}

// The embed's folder, when it names one: its `src` member, else its `src` prop.
std::optional<std::string> source_seed(const JsonValue& embed) {
    // A `src` member decides alone once it is text: if it is blank or unusable, the prop is not
    // tried.
    const std::string* src = string_member(embed, "src");
    if (!src) {
        if (const JsonValue* props = embed.find("props")) src = string_member(*props, "src");
    }
    if (!src) return std::nullopt;
    const std::string_view seed = core::trim_unicode_space(*src);
    // " /docs " gives "/docs". A lone "/" and a relative "docs" give nothing, and the page's lists
    // then keep their own start.
    if (seed.size() <= 1 || seed.front() != '/') return std::nullopt;
    return std::string(seed);
}

// The root must be an object, which the caller checks. Where both set a prop the embed wins, key
// by key and without merging deeper: a `style` on the embed replaces the page's `style` whole.
void adopt_embed_settings(JsonValue& root, const JsonValue& embed, std::string_view label) {
    JsonObject& o = root.as_object();
    o.insert_or_assign("id", std::string(label));
    if (const JsonValue* embed_props = embed.find("props"); embed_props && !embed_props->is_null()) {
        JsonValue* props = o.find("props");
        if (!props || !props->is_object()) props = &o.insert_or_assign("props", JsonObject{});
        if (const JsonObject* from = embed_props->if_object()) {
            for (const auto& [key, value] : *from) {
                // These two only choose what to embed and mean nothing on the grafted root.
                if (key == "page" || key == "tinket") continue;
                props->as_object().insert_or_assign(key, value);
            }
        }
    }
    // Absent or null leaves the page root's own rule in force.
    if (const JsonValue* visible = embed.find("visible"); visible && !visible->is_null()) {
        o.insert_or_assign("visible", *visible);
    }
    if (auto seed = source_seed(embed)) {
        o.insert_or_assign("src", *seed);
        if (JsonArray* children = array_member(root, "children")) {
            for (auto& child : *children) seed_embedded_primary_list_src(child, *seed);
        }
    }
}

}  // namespace

// Changes the value in place by the same rules as the graft, for callers that bring their own id
// sets; `in_events` decides whether "$input." is covered.
void rewrite_value_strings(JsonValue& value, std::string_view label, const IdSet& embedded_ids,
                           const IdSet& mirrored_ids, bool in_events) {
    StringRewriter{label, embedded_ids, mirrored_ids, in_events}.apply(value);
}

JsonValue graft_embedded_page_json(const JsonValue& embed, JsonValue page_tree,
                                   std::string_view label, EmbedNamespace* names_out) {
    EmbedNamespace names{.label = std::string(label)};
    // Saved now because adopt_embed_settings overwrites the root's id with the label.
    if (const std::string* id = string_member(page_tree, "id")) names.root_id = *id;
    IdSet mirrored;
    collect_ids_and_mirrored(page_tree, label, names.ids, mirrored);
    if (page_tree.is_object()) adopt_embed_settings(page_tree, embed, label);
    // The Grafter is a temporary that ends with this statement, so `names` is free to be moved out
    // below.
    Grafter(names, std::move(mirrored)).prefix_node_rec(page_tree, true);
    const JsonValue* embed_props = embed.find("props");
    // Asks the embed, not the grafted root. Headers go after the renaming, so ids of removed
    // pieces remain in the namespace handed back.
    if (embed_props && string_is(embed_props->find("embedHeader"), "compact")) {
        compact_headers(page_tree);
    }
    if (names_out) *names_out = std::move(names);
    return page_tree;
}

}  // namespace runtime
