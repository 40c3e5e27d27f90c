/*
 * Finds the text fields of the active page, reads their current values and writes edits back. Two
 * collectors are handed to walk_visible_page, while the value maps use a plain tree walk that also
 * covers hidden inputs. An input's value is looked up in one order: the node's own state in the
 * store, then the state written on the node, then its value prop. Edits and clears write the own
 * state, so they win over the other two from then on.
 */
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "runtime/password_reveal.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/runtime_texts.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/store_walk.hpp"

namespace {

bool is_input_type(std::string_view type) {
    return type == "input" || type == "textarea" || type == "voice-input";
}

// A missing prop, or one that is not a boolean, matches neither true nor false.
bool prop_is(const runtime::PropReader& node, std::string_view key, bool expected) {
    const auto* v = node.json(key);
    return v && v->if_bool() && v->as_bool() == expected;
}

// Either source is enough: a state of disabled false does not lift a disabled true prop.
bool input_disabled(const VopRuntimeStore& store, const VopJsonNode& node) {
    if (prop_is(runtime::PropReader(node, store), "disabled", true)) return true;
    const auto state = store.effective_state(node);
    const auto* v = state.find("disabled");
    return v && v->if_bool() && v->as_bool();
}

class VoiceFieldCollector final : public runtime::VisibleCollector {
public:
    VoiceFieldCollector(const VopRuntimeStore& store) : store_(store) {}
    void on_input(const VopJsonNode& node, const core::JsonObject&) override {
        if (!node.id.empty() && !input_disabled(store_, node)) ids.insert(node.id);
    }
    std::unordered_set<std::string> ids;

private:
    const VopRuntimeStore& store_;
};

std::string value_text(const core::JsonValue* value) {
    if (!value) return {};
    if (const auto* s = value->if_string()) return *s;
    if (value->is_number()) return value->to_string();
    return {};
}

std::string node_state_value(const VopRuntimeStore& store, const std::string& id) {
    const core::JsonObject* own = store.node_states().own_state(id);
    if (!own) return {};
    const auto* v = own->find("value");
    return v && v->is_string() ? v->as_string() : std::string();
}

class InputSpecCollector final : public runtime::VisibleCollector {
public:
    InputSpecCollector(const VopRuntimeStore& store) : store_(store) {}
    bool full() const override { return specs.size() >= kMaxInputSpecs; }

    void on_input(const VopJsonNode& node, const core::JsonObject& scope) override {
        const bool voice = node.type == "voice-input";
        const runtime::PropReader read(node, store_);
        // A voice input without props or overrides has nothing that could hide or shape it, so it
        // takes fixed settings: no placeholder, three rows, one line.
        if (voice && !node.props && !read.overridden()) {
            if (!node.id.empty()) {
                specs.push_back(
                    {node.id, {}, value_text(store_.input_current_value(node)), 3, false});
            }
            return;
        }
        if (voice && (prop_is(read, "showTranscript", false) || prop_is(read, "disabled", true))) {
            return;
        }
        if (node.id.empty()) return;
        // A boolean editable decides alone: with editable true, readOnly true is not even looked
        // at. readOnly counts only when editable is missing or not a boolean.
        const auto* editable = read.json("editable");
        if (editable && editable->if_bool()) {
            if (!editable->as_bool()) return;
        } else if (prop_is(read, "readOnly", true)) {
            return;
        }
        bool multiline = false;
        bool masked = false;
        if (node.type == "textarea") {
            multiline = true;
        } else if (voice) {
            multiline = prop_is(read, "multiline", true);
        } else {
            std::string_view kind = "text";
            // The first key with text wins, so type "password" with inputType "text" is a password
            // field. A kind outside the known ones, such as "checkbox", gets no text field at all.
            for (std::string_view key : {"type", "inputType", "kind"}) {
                if (auto k = read.raw_text(key)) {
                    kind = *k;
                    break;
                }
            }
            static constexpr std::string_view kOneLine[] = {"text",  "url",    "tel",
                                                            "email", "search", "number"};
            if (kind == "textarea") {
                multiline = true;
            } else if (kind == "password") {
                // Typed into like any one-line field, shown as dots until its Show toggle is on.
                masked = !runtime::is_password_revealed(store_, node);
            } else if (std::ranges::find(kOneLine, kind) == std::end(kOneLine)) {
                return;
            }
        }
        std::string placeholder;
        if (auto p = read.raw_text("placeholder")) {
            placeholder = store_.resolve_str_with_args(*p, scope, core::JsonObject{});
        }
        std::uint64_t rows = voice ? 3 : 4;
        // A rows prop of 1 becomes 2 and one of 100 becomes 24.
        if (auto r = read.index("rows"))
            rows = std::clamp<std::uint64_t>(*r, 2, 24);
        specs.push_back({node.id, std::move(placeholder),
                         value_text(store_.input_current_value(node)), rows, multiline, masked});
    }

    void on_list(const VopJsonNode& node, const core::JsonObject& scope) override {
        if (node.id.empty()) return;
        // The explorer's own words, in the page's language as the renderers write them.
        const core::Language language = store_.page_session().language();
        const runtime::PropReader read(node, store_);
        auto searchable = read.raw_text("searchable");
        if (searchable == "auto" || searchable == "filter") {
            // The search field's id is derived from the list's id, and its typed text is kept as
            // state under that derived id, not under the list's own.
            std::string id = runtime::state_key::list_search_key(node.id);
            std::string_view placeholder =
                read.raw_text("searchPlaceholder")
                    .value_or(runtime::runtime_texts()("Filter\u2026", language));
            specs.push_back({id,
                             store_.resolve_str_with_args(placeholder, scope, core::JsonObject{}),
                             node_state_value(store_, id), 1, false});
        }
        if (store_.is_list_mkdir_open(node.id)) {
            std::string id = runtime::state_key::list_mkdir_key(node.id);
            specs.push_back({id, std::string(runtime::runtime_texts()("Folder name", language)),
                             node_state_value(store_, id), 1, false});
        }
    }

    std::vector<ActiveTextInputSpec> specs;

private:
    const VopRuntimeStore& store_;
};

// Every input node of a tree, a node before its children, with no visibility rule.
void for_each_input(const VopJsonNode& node, const auto& f) {
    if (is_input_type(node.type) && !node.id.empty()) f(node);
    if (node.children) {
        for (const auto& child : *node.children) for_each_input(child, f);
    }
}

}  // namespace

// Any value in own state ends the search, an empty string included, so a field the user has
// cleared does not fall back to its initial text. Null means that no source has a value. The
// pointer refers to stored data, so copy the value before writing state.
const core::JsonValue* VopRuntimeStore::input_current_value(const VopJsonNode& node) const {
    if (const core::JsonObject* own = node_states_.own_state(node.id)) {
        if (const auto* v = own->find("value")) return v;
    }
    if (node.state) {
        if (const auto* v = node.state->find("value")) return v;
    }
    return runtime::PropReader(node, *this).json("value");
}

std::unordered_set<std::string> VopRuntimeStore::collect_visible_voice_field_ids() const {
    if (!active_page_node_types().holds_any({"input", "textarea", "voice-input"})) return {};
    VoiceFieldCollector collector(*this);
    runtime::walk_visible_page(*this, collector);
    return std::move(collector.ids);
}

std::vector<ActiveTextInputSpec> VopRuntimeStore::collect_active_input_specs() const {
    // Lists count too, since on_list can add fields on a page without any inputs.
    if (!active_page_node_types().holds_any({"input", "textarea", "voice-input", "hox-list"}))
        return {};
    InputSpecCollector collector(*this);
    runtime::walk_visible_page(*this, collector);
    std::vector<ActiveTextInputSpec> out;
    std::unordered_set<std::string> seen;
    for (auto& spec : collector.specs) {
        // The first spec for an id wins. Repeats are dropped only after the walk, so they still
        // use up room under the collector's cap.
        if (seen.insert(spec.id).second) out.push_back(std::move(spec));
    }
    return out;
}

core::JsonObject VopRuntimeStore::collect_input_values_map() const {
    core::JsonObject values;
    const auto* root = active_page_root();
    if (!root) return values;
    for_each_input(*root, [&](const VopJsonNode& node) {
        const auto* current = input_current_value(node);
        core::JsonValue value = current ? *current : core::JsonValue("");
        values.insert_or_assign(node.id, value);
        if (auto name = runtime::PropReader(node, *this).raw_text("name"); name && !name->empty()) {
            // Each value is filed under both id and name, and a later write replaces an earlier
            // one: of two inputs named "city", the last in tree order supplies it. The copy under
            // the id comes first because the value is moved here.
            values.insert_or_assign(std::string(*name), std::move(value));
        }
    });
    return values;
}

// Gathers values from the nearest ancestor whose subtree holds an input. Unlike in
// collect_input_values_map, the first input to claim a key keeps it.
core::JsonObject VopRuntimeStore::form_scope_input_values(std::string_view node_id) const {
    core::JsonObject values;
    const auto* root = active_page_root();
    if (!root) return values;
    std::vector<const VopJsonNode*> path;
    if (!runtime::path_to_pred(
            *root, [&](const VopJsonNode& n) { return n.id == node_id; }, path) ||
        path.size() < 2)
        return values;
    // The last path entry is the node itself, so with four entries the loop starts at index 2, the
    // parent, and may go on to 0, the root. It stops as soon as a level has given a value, which
    // keeps inputs further out from mixing in.
    for (std::size_t i = path.size() - 1; i-- > 0 && values.empty();) {
        for_each_input(*path[i], [&](const VopJsonNode& node) {
            const auto* current = input_current_value(node);
            core::JsonValue value = current ? *current : core::JsonValue("");
            if (auto name = runtime::PropReader(node, *this).raw_text("name");
                name && !name->empty()) {
                if (!values.contains(*name)) values.insert_or_assign(std::string(*name), value);
            }
            if (!values.contains(node.id)) values.insert_or_assign(node.id, std::move(value));
        });
    }
    return values;
}

// Clears a field after a send only if it still holds exactly what was sent. If "hi" was sent and
// the user has typed on to "hi there", the result is false and the text stays. A current_text from
// the caller takes precedence over stored values.
bool VopRuntimeStore::settle_input_send_clear(std::string_view node_id, std::string_view sent,
                                              bool succeeded, bool clear_requested,
                                              std::optional<std::string_view> current_text) {
    if (!succeeded || !clear_requested) return false;
    std::string text;
    if (current_text) {
        text = std::string(*current_text);
    } else {
        const core::JsonValue* value = nullptr;
        if (const core::JsonObject* own = node_states_.own_state(std::string(node_id))) {
            value = own->find("value");
        }
        if (!value) {
            if (const auto* node = find_node_by_id(node_id)) {
                if (node->state) value = node->state->find("value");
                if (!value) value = runtime::PropReader(*node, *this).json("value");
            }
        }
        if (!value || !value->is_string()) return false;
        text = value->as_string();
    }
    if (text != sent) return false;
    // Writes an empty string rather than removing the value, because without an own value the
    // lookup would return to the node's initial text.
    node_states_.apply_state_write(node_id, "value", "");
    text_fields_.settle_sent(node_id, sent);
    return true;
}

// Stores typed text for a field and, for a voice input with a valid visible target, copies it into
// that target too. The target's id is returned only when it was written, so the caller learns of
// the second changed field.
std::optional<std::string> VopRuntimeStore::record_manual_field_edit(std::string_view node_id,
                                                                     std::string_view text) {
    node_states_.apply_state_write(node_id, "value", std::string(text));
    text_fields_.mark_edited(node_id);
    // Relies on the value write above, which gives this id the own state that is dereferenced here
    // without a check.
    const core::JsonValue* dictation =
        node_states_.own_state(std::string(node_id))->find("voiceDictation");
    if (dictation && dictation->if_object()) {
        core::JsonObject edited = *dictation->if_object();
        edited.insert_or_assign("editedByUser", true);
        node_states_.apply_state_write(node_id, "voiceDictation", std::move(edited));
    }
    const auto* node = find_node_by_id(node_id);
    if (!node) return std::nullopt;
    auto target = runtime::PropReader(*node, *this).raw_text("targetInputId");
    if (!target || node->type != "voice-input") return std::nullopt;
    std::string target_id(*target);
    if (!runtime::is_valid_voice_target(*this, node_id, target_id)) return std::nullopt;
    // This walks the visible page, so it comes after the cheaper tests. It also turns down a
    // target that is hidden or disabled.
    if (!collect_visible_voice_field_ids().contains(target_id)) return std::nullopt;
    node_states_.apply_state_write(target_id, "value", std::string(text));
    text_fields_.mark_edited(target_id);
    return target_id;
}
