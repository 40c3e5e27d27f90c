#pragma once

// The internal node-state keys the renderers write for their own controls, and the keys of the
// call context an exec click hands the page window. Keys the store reads too are in
// runtime/state_keys.hpp, with the helper that builds a key of a family.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/state_keys.hpp"

namespace renderer::state_key {

// Whether a DID text's QR code shows, by the DID node's key.
inline constexpr std::string_view kDidQrOpenPrefix = "__did_qr_open:";
inline std::string did_qr_open_key(std::string_view did_key) {
    return runtime::state_key::family_key(kDidQrOpenPrefix, did_key);
}

// Menus and panels that open on click: whether each is open.
inline constexpr std::string_view kBarMenuOpen = "__bar_menu_open";
inline constexpr std::string_view kUtilLocaleOpen = "__util_loc_open";
inline constexpr std::string_view kUserMenuOpen = "__user_menu_open";
inline constexpr std::string_view kAboutOpen = "__about_open";
// The key of the header's open navigation group; empty when none is.
inline constexpr std::string_view kNavGroupOpen = "__nav_group_open";

// The lightbox: its viewer mode, its zoom in percent, and whether its video plays.
inline constexpr std::string_view kViewerMode = "__viewer_mode";
inline constexpr std::string_view kZoomPercent = "__zoom_pct";
inline constexpr std::string_view kLightboxPlaying = "__lb_playing";

// Marks the copy of a node a variant's box style was merged into, so it is not merged twice.
inline constexpr std::string_view kVariantBoxStyle = "__variant_box_style";

// The call context of an exec click: the key its progress is kept under, the text input to clear
// when it succeeds, and the toasts to show (false: none on failure).
inline constexpr std::string_view kExecStateKey = "__exec_state_key";
inline constexpr std::string_view kClearInputOnSuccess = "__clear_input_on_success";
inline constexpr std::string_view kOnSuccessToast = "__on_success_toast";
inline constexpr std::string_view kOnErrorToast = "__on_error_toast";

// Families of the header's actions, by the action's index: a selector's chosen value and its open
// flag, and a locale switcher's open flag.
inline constexpr std::string_view kSelectorValuePrefix = "__selector_val_";
inline constexpr std::string_view kSelectorOpenPrefix = "__selector_open_";
inline constexpr std::string_view kHeaderLocaleOpenPrefix = "__hdr_loc_open_";
inline std::string header_action_key(std::string_view prefix, std::size_t index) {
    return runtime::state_key::family_key(prefix, std::to_string(index));
}

}  // namespace renderer::state_key
