/*
 * Translates between the ids an embedded page uses for itself and those it has in its host, and
 * applies such a renaming throughout event steps. Steps come in a JSON form and a read form;
 * nested steps stay JSON in both, so the read form's overload hands them to the JSON one, which
 * recurses. For steps built at run time, the innermost namespace holding the origin node supplies
 * the renaming.
 */
#include "runtime/embed_namespace.hpp"

namespace runtime {

namespace {

void rename_id(core::JsonValue* value, const IdRename& rename) {
    const std::string* id = value ? value->if_string() : nullptr;
    if (!id) return;
    if (auto renamed = rename(*id)) *value = core::JsonValue(std::move(*renamed));
}

void rename_step_list(core::JsonValue* steps, const IdRename& rename) {
    if (!steps || !steps->is_array()) return;
    for (auto& step : steps->as_array()) rename_step_ids(step, rename);
}

// A follow-up is one step or a list of them.
void rename_follow_up(core::JsonValue* after, const IdRename& rename) {
    if (!after) return;
    if (after->is_object())
        rename_step_ids(*after, rename);
    else
        rename_step_list(after, rename);
}

}  // namespace

std::optional<std::string> EmbedNamespace::host_id(std::string_view id) const {
    if (!ids.contains(std::string(id))) return std::nullopt;
    if (id == root_id || id == label) return label;
    std::string out;
    out.reserve(label.size() + 1 + id.size());
    return out.append(label).append("-").append(id);
}

bool EmbedNamespace::holds(std::string_view id) const {
    if (id == label) return true;
    // The length test comes first, so the character after the label exists and something follows
    // the "-".
    if (id.size() <= label.size() + 1 || !id.starts_with(label) || id[label.size()] != '-')
        return false;
    const std::string_view own = id.substr(label.size() + 1);
    // The root is known in the host by the label alone. With label "chat", root "main" and ids
    // "main" and "send", "chat" and "chat-send" are held but "chat-main" is not.
    return own != root_id && ids.contains(std::string(own));
}

void rename_step_ids(core::JsonValue& step, const IdRename& rename) {
    core::JsonObject* o = step.if_object();
    if (!o) return;
    rename_id(o->find("target"), rename);
    rename_follow_up(o->find("afterSuccess"), rename);
    rename_step_list(o->find("applyResult"), rename);
    if (core::JsonValue* reload = o->find("reloadOnSuccess"); reload && reload->is_array())
        for (auto& id : reload->as_array()) rename_id(&id, rename);
}

// Same traversal as for the JSON form; ids for which the rename gives nothing keep their text.
void rename_step_ids(VopEventStep& step, const IdRename& rename) {
    if (step.target)
        if (auto renamed = rename(*step.target)) step.target = std::move(*renamed);
    if (step.after_success) rename_follow_up(&*step.after_success, rename);
    if (step.apply_result) rename_step_list(&*step.apply_result, rename);
    if (step.reload_on_success)
        for (auto& id : *step.reload_on_success)
            if (auto renamed = rename(id)) id = std::move(*renamed);
}

const EmbedNamespace* enclosing_embed(std::span<const EmbedNamespace> embeds,
                                      std::string_view node_id) {
    // A nested embed's label extends its host's, so the innermost is the longest.
    const EmbedNamespace* inner = nullptr;
    for (const auto& names : embeds)
        if (names.holds(node_id) && (!inner || names.label.size() > inner->label.size()))
            inner = &names;
    return inner;
}

void resolve_embedded_step_targets(std::span<const EmbedNamespace> embeds, std::string_view origin,
                                   std::vector<VopEventStep>& steps) {
    const EmbedNamespace* names = enclosing_embed(embeds, origin);
    if (!names) return;
    const IdRename rename = [names](std::string_view id) -> std::optional<std::string> {
        // Ids already in host form are left, so a step is not prefixed twice: "chat-send" must not
        // become "chat-chat-send".
        if (names->holds(id)) return std::nullopt;
        return names->host_id(id);
    };
    for (auto& step : steps) rename_step_ids(step, rename);
}

}  // namespace runtime
