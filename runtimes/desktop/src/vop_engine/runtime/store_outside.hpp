#pragma once

// The store's calls into modules that are not in this library yet: the page language's template
// and condition evaluation, the synthesized sign-in card and the voice controller's target check.
// Each is one function here so that wiring the real one in later touches one place; until then
// each answers a neutral value.

#include <string>
#include <string_view>
#include <vector>

#include "vop_engine/core/json.hpp"
#include "vop_engine/runtime/app_bundle.hpp"

class VopRuntimeStore;

namespace runtime {

// A template expanded against the scopes. Neutral answer: the text unchanged, which is also
// what the page language gives for a text without template syntax.
std::string expand_template(std::string_view text, std::string_view locale,
                            const VopLocaleTables& tables, const core::JsonObject& state,
                            const core::JsonObject& session, const core::JsonObject& scope);

// A `visible` or `when` condition. A blank condition is true; until the condition language is
// wired in, every other condition is true too (the node is shown).
bool eval_condition(std::string_view condition, const core::JsonObject& state,
                    const core::JsonObject& session, const core::JsonObject& args);

// The sign-in card shown in place of a page that needs a signed-in user. Neutral answer: an
// empty page node of type "page".
VopJsonNode build_sign_in_card(std::string_view locale, const std::string* app_title,
                               const std::vector<std::string>& locales, bool in_wrapper);

// Whether the voice controller accepts `target_id` as the field that a voice input with
// `source_id` writes into. Neutral answer: false (no mirroring).
bool is_valid_voice_target(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view target_id);

}  // namespace runtime
