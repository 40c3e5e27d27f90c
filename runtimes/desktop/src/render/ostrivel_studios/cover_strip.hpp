#pragma once

// The strip of collection covers drawn over an item of a photo library's list.

#include <optional>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"

struct HoxEntry;

namespace ostrivel_studios {

// The cover strip of one entry of a list with a `coverCorpus`, in its `style` ("hero",
// "camera-grid", else the mosaic); nothing when the entry has no covers.
std::optional<ui::Element> render_collection_cover_strip(const VopJsonNode& list,
                                                         const HoxEntry& entry,
                                                         runtime::PageView store,
                                                         const VopTheme& theme);

}  // namespace ostrivel_studios
