#pragma once

// What the explorer and the media nodes both draw of the file service: a picture the store has
// decoded, the bordered box of fields and buttons, and the words for a fetch that failed.

#include <functional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/page_view.hpp"
#include "runtime/ui_handles.hpp"

namespace renderer {

// The explorer's bordered box (fields, buttons, chips): small radius, padding py/px, a 1 px
// border; surface, border and text colours, or accent and on-accent text when `accent`.
ui::Element hox_field_box(const VopTheme& theme, float py, float px, float text_size,
                          bool accent = false);
// Why a fetch of the node's path failed, in words, with the daemon's message or the command that
// helps, a Sign in button when signing in is what is missing, and Retry running `retry`. Ids:
// "hox-failure-" + node id (the headline), "hox-sign-in-" and "hox-retry-" + node id. The
// buttons speak the page's language, as `describe_load_failure` gave the text in it.
ui::Element hox_load_failure(const VopTheme& theme, const UiCx& cx, const std::string& node_id,
                             const runtime::LoadFailureText& text, std::string_view locale,
                             std::function<void(VopHost&)> retry);
// The decoded image the store holds under exactly this key, or none.
ui::ImageRef hox_image(runtime::PageView store, const std::string& key);

}  // namespace renderer
