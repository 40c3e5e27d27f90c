/*
 * Refuses step by step: first when voice is not asked for, then when the field's state rules it
 * out, then when its kind is not text.
 */
#include "vop_engine/runtime/input_voice.hpp"

#include <array>
#include <string_view>

namespace voice {

bool input_voice_enabled(const core::JsonObject& props) {
    const auto* v = props.find("voice");
    if (!v) return false;
    bool wanted = (v->is_bool() && v->as_bool()) || v->is_object() ||
                  (v->is_string() && (v->as_string() == "server" || v->as_string() == "browser"));
    if (!wanted) return false;
    // Only a real boolean counts: `disabled` given as the string "true" does not turn voice off.
    if (const auto* d = props.find("disabled"); d && d->is_bool() && d->as_bool()) return false;
    if (const auto* e = props.find("editable"); e && e->is_bool() && !e->as_bool()) return false;
    if (const auto* f = props.find("format"); f && f->is_string() && f->as_string() == "json")
        return false;
    // The first key present settles the answer: `type` "number" gives false even when `kind` is
    // "text", and a value that is not a string is refused too.
    for (std::string_view key : {"type", "inputType", "kind"}) {
        const auto* k = props.find(key);
        if (!k) continue;
        if (!k->is_string()) return false;
        constexpr std::array<std::string_view, 6> kTextKinds{"text",  "textarea", "search",
                                                             "email", "url",      "tel"};
        for (auto kind : kTextKinds)
            if (k->as_string() == kind) return true;
        return false;
    }
    return true;
}

}  // namespace voice
