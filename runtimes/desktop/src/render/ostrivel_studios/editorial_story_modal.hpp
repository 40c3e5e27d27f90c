#pragma once

// The life-story studio's editorial story: a full-window reading view of up to twelve photos of
// one city, laid over a whole app shell while the shell's state opens it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

struct KelPhotoItem;

namespace ostrivel_studios {

// The story over the shell `shell_id` while `state` (the shell's effective state) opens it and
// the cached corpus has a photo of its city; nothing otherwise. Its buttons write the shell's
// state back through the host.
std::optional<ui::Element> render_editorial_story_modal(std::string_view shell_id,
                                                        runtime::PageView store,
                                                        const VopTheme& theme,
                                                        const core::JsonObject& state,
                                                        const renderer::UiCx& cx);

// One photo of the story: its cached thumbnail `height` pixels high over its caption line in
// `caption_color`.
ui::Element render_story_photo_block(bool safe_share, runtime::PageView store,
                                     const VopTheme& theme, std::uint32_t caption_color,
                                     const KelPhotoItem& photo, float height);

// The caption under a story photo: place, then camera, lens and date. With `safe_share` the
// place is only the country, marked (in `locale`'s language) as stripped of its position. Empty
// when nothing is known.
std::string editorial_story_caption(const KelPhotoItem& photo, bool safe_share,
                                    std::string_view locale = {});

}  // namespace ostrivel_studios
