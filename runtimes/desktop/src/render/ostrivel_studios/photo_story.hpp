#pragma once

// The "photo-story" node: its children as a scrolling column or as a slideshow with previous
// and next buttons; a childless node stands for a life-story studio.

#include <functional>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {

// Draws one child with the dispatcher's store, state scope and context.
using ChildRenderer =
    std::function<ui::Element(const VopJsonNode& child, const renderer::UiCx& cx)>;

ui::Element render_photo_story_view(const VopJsonNode& node, runtime::PageView store,
                                    const VopTheme& theme, const renderer::UiCx& cx,
                                    const ChildRenderer& render_child);

// Registers the photo-story renderer, the studios' variants of generic nodes (map studios, the
// library's banner, covers and tiles, the shell of toggles, the story over the shell) and
// their texts, and installs the store hooks; called at start-up by the app modules' registration.
void register_photo_studios();

}  // namespace ostrivel_studios
