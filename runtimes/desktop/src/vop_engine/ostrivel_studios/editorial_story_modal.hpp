#pragma once

// The life-story studio's editorial story, laid over a whole app shell while the shell's state
// opens it for a city with photos.

#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace ostrivel_studios {

// The story over the shell `shell_id`, or nothing. Neutral answer until the life-story studios
// are built: nothing.
std::optional<ui::Element> render_editorial_story_modal(std::string_view shell_id,
                                                        const VopRuntimeStore& store,
                                                        const VopTheme& theme,
                                                        const core::JsonObject& scope,
                                                        const renderer::UiCx& cx);

}  // namespace ostrivel_studios
