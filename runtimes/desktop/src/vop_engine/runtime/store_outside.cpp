#include "vop_engine/runtime/store_outside.hpp"

#include "vop_engine/runtime/unicode_text.hpp"

namespace runtime {

std::string expand_template(std::string_view text, std::string_view, const VopLocaleTables&,
                            const core::JsonObject&, const core::JsonObject&,
                            const core::JsonObject&) {
    return std::string(text);
}

bool eval_condition(std::string_view, const core::JsonObject&, const core::JsonObject&,
                    const core::JsonObject&) {
    return true;
}

VopJsonNode build_sign_in_card(std::string_view, const std::string*,
                               const std::vector<std::string>&, bool) {
    VopJsonNode node;
    node.type = "page";
    return node;
}

bool is_valid_voice_target(const VopRuntimeStore&, std::string_view, std::string_view) {
    return false;
}

}  // namespace runtime
