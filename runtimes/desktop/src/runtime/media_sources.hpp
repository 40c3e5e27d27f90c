#pragma once

// The one text under which a picture is fetched by the store's media walk and looked up by the
// renderers, so both sides agree on templated, padded and overridden sources.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "runtime/page_view.hpp"

struct VopJsonNode;

namespace runtime {

// A media node's source: the prop override `src`, else the node's own `src`, else its prop
// `src`; expanded with the state and arguments, trimmed. None when the node names no source.
std::optional<std::string> media_node_source(PageView store, const VopJsonNode& node,
                                             const core::JsonObject& state,
                                             const core::JsonObject& args);

// A brand logo of a header or footer: expanded with the state, trimmed.
std::string brand_logo_source(PageView store, std::string_view logo, const core::JsonObject& state);

}  // namespace runtime
