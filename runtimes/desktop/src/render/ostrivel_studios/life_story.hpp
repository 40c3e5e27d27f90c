#pragma once

// The life-story studios a childless photo-story or a `map` variant hands over to.

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {

// The people and sharing hub of a photo-story node: the space's photos by year, a share and a
// browse button for each of the six newest years, a drop-box button, and the paths the last
// share and drop-box returned (kept in the node's own state).
ui::Element render_people_social_hub(const VopJsonNode& node, runtime::PageView store,
                                     const VopTheme& theme, const renderer::UiCx& cx);

// The virtual binders studio of a photo-story node: the binder cards of the cached corpus (see
// virtual_binders.hpp), "+ Create Binder", and per card "📖 Read Story" (the editorial story over
// the workspace shell) and "Browse Photos →" (the library drilled to the binder).
ui::Element render_virtual_binders_studio(const VopJsonNode& node, runtime::PageView store,
                                          const VopTheme& theme, const renderer::UiCx& cx);

// The time capsule of a "time-capsule" map: up to four memory cards that drill into the library;
// an empty element while the corpus is empty.
ui::Element render_memories_time_capsule(const VopJsonNode& node, runtime::PageView store,
                                         VopTheme theme, const renderer::UiCx& cx);

// The local impression panel of a "local-ai-impression" map (impression_panel.cpp): one photo
// named by the node's props, its impression and tags composed from those props alone, and marks
// kept per photo path in the node's prop overrides; "📖 Story" opens the editorial story.
ui::Element render_local_ai_impression_panel(const VopJsonNode& node, runtime::PageView store,
                                             VopTheme theme, const core::JsonObject& scope,
                                             const core::JsonObject& ctx, const renderer::UiCx& cx);

}  // namespace ostrivel_studios
