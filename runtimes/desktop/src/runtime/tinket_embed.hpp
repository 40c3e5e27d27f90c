#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/embed_namespace.hpp"

struct VopAppBundle;
namespace runtime {
struct Locations;
}
struct VopJsonNode;

// Tinket embeds: a "tinket-embed" node in a page shows a page of a sibling app package. At load
// time each one is replaced by the grafted page or, when that cannot be shown, by a small error
// card. Embeds nest two package levels deep at most and never follow a cycle.
namespace runtime {

// Replaces the embed nodes in the bundle's page trees (not its wrapper), merges the embedded
// apps' translations under the embeds' labels and lists the embeds' namespaces in the bundle.
// Never fails: what cannot be shown degrades.
void expand_tinket_embeds_in_bundle(VopAppBundle& bundle, const Locations& where,
                                    std::uint32_t depth,
                                    const std::vector<std::string>& embed_chain);

bool tree_has_tinket_embed(const VopJsonNode& node);

// The embedded page grafted in place of the embed node, or nothing when it cannot be built; the
// namespace its ids were renamed by goes to `names` when given.
std::optional<VopJsonNode> apply_tinket_embed_expansion_node(const VopJsonNode& embed,
                                                             const VopJsonNode& page_tree,
                                                             std::string_view label,
                                                             EmbedNamespace* names = nullptr);

// The error card shown in place of an embed; `name` (when not blank) is named in its message.
VopJsonNode build_tinket_embed_degrade_node(std::string_view label,
                                            const std::optional<std::string>& name);

}  // namespace runtime
