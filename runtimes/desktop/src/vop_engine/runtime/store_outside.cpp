/*
 * Holds the one table of installed function pointers and forwards each call through it, answering
 * an empty page node or false while a pointer is null.
 */
#include "vop_engine/runtime/store_outside.hpp"

namespace runtime {

OutsideLinks& outside_links() {
    // Built on first use, so start-up code can install a function whatever the order of static
    // initialization.
    static OutsideLinks links;
    return links;
}

VopJsonNode build_sign_in_card(std::string_view locale, const std::string* app_title,
                               const std::vector<std::string>& locales, bool in_wrapper) {
    if (auto* build = outside_links().sign_in_card) {
        return build(locale, app_title, locales, in_wrapper);
    }
    VopJsonNode node;
    node.type = "page";
    return node;
}

bool is_valid_voice_target(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view target_id) {
    if (auto* check = outside_links().voice_target) return check(store, source_id, target_id);
    return false;
}

}  // namespace runtime
