#pragma once

// The store's calls into modules built above this library: the synthesized sign-in card and the
// voice controller's target check. Those modules install their function once at start-up; until
// one is installed its call answers a neutral value.

#include <string>
#include <string_view>
#include <vector>

#include "vop_engine/core/vop_node.hpp"

class VopRuntimeStore;

namespace runtime {

struct OutsideLinks {
    VopJsonNode (*sign_in_card)(std::string_view locale, const std::string* app_title,
                                const std::vector<std::string>& locales, bool in_wrapper) = nullptr;
    bool (*voice_target)(const VopRuntimeStore& store, std::string_view source_id,
                         std::string_view target_id) = nullptr;
};

// Set before the first window opens; read on the UI thread.
OutsideLinks& outside_links();

// The sign-in card shown in place of a page that needs a signed-in user. Neutral answer: an
// empty node of type "page".
VopJsonNode build_sign_in_card(std::string_view locale, const std::string* app_title,
                               const std::vector<std::string>& locales, bool in_wrapper);

// Whether the voice controller accepts `target_id` as the field that a voice input with
// `source_id` writes into. Neutral answer: false (no mirroring).
bool is_valid_voice_target(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view target_id);

}  // namespace runtime
